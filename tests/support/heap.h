#pragma once
// The heap a process holds, for the soak's figures (scripts/soak.sh through the launcher's test
// driver).

namespace quorvane::test {

// The bytes malloc holds in use now: its own count, which neither freed memory kept by the
// allocator nor untouched pages distort as resident memory does. Blocks malloc maps on their own
// count too (glibc keeps them apart from its arenas' chunks): those of 128 KB and more at first,
// and ever larger ones as mapped blocks are freed, so that without them a buffer of the same
// size counted in one process and not in another. -1 where the C library gives no count, or a
// sanitizer's allocator stands in for it.
long long heap_in_use();

}  // namespace quorvane::test
