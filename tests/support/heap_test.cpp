// The soak's heap figure counts what a process allocates, whichever way malloc serves it.

#include "tests/support/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace quorvane::test {
namespace {

void* volatile kept = nullptr;  // so that the compiler keeps each block

TEST(HeapInUse, CountsEveryBlockFromTheArenasOrMappedOnItsOwn) {
    if (heap_in_use() < 0) {
        GTEST_SKIP() << "this C library gives no count of its heap";
    }
    // A small chunk, one above malloc's first threshold for a mapping of its own (128 KB), and
    // one above the highest it ever takes (32 MB), which is always mapped.
    for (const std::size_t size :
         {std::size_t{4000}, std::size_t{512} << 10, std::size_t{64} << 20}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const long long before = heap_in_use();
        kept = std::malloc(size);
        ASSERT_NE(kept, nullptr);
        std::memset(kept, 1, size);
        const long long held = heap_in_use();
        std::free(kept);
        kept = nullptr;
        const long long after = heap_in_use();
        EXPECT_GE(held - before, static_cast<long long>(size));
        EXPECT_LE(held - before, static_cast<long long>(size + 4096));
        EXPECT_LE(after, held - static_cast<long long>(size));
    }
}

}  // namespace
}  // namespace quorvane::test
