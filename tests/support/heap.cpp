#include "tests/support/heap.h"

#include <cstdlib>  // defines __GLIBC__ with glibc

// The sanitizers put their own allocator in malloc's place, which gives glibc's count as zero.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVANE_MALLOC_COUNTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVANE_MALLOC_COUNTS 0
#endif
#endif
#if !defined(QUORVANE_MALLOC_COUNTS) && defined(__GLIBC__)
#define QUORVANE_MALLOC_COUNTS 1
#endif

#if defined(QUORVANE_MALLOC_COUNTS) && QUORVANE_MALLOC_COUNTS
#include <malloc.h>
#endif

namespace quorvane::test {

long long heap_in_use() {
#if defined(QUORVANE_MALLOC_COUNTS) && QUORVANE_MALLOC_COUNTS
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

}  // namespace quorvane::test
