#include "platform/Heap.h"

#include <cstdlib> // the C library's own header first: it says whether the library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarvolin::platform {

void tuneHeap() {
#if defined(__GLIBC__)
    // The service's output comes and goes in large buffers (the console's text, the batches of
    // lines). By default glibc raises its mapping threshold each time such a buffer is freed, so the
    // next ones come from the heap, whose holes it never gives back: a few floods of output leave the
    // launcher many megabytes larger for good. A fixed threshold maps those buffers on their own and
    // returns them whole; the small pieces the heap keeps reusing stay as they are.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
    // The reader's, the log's and Qt's own threads would each get an arena of their own, each keeping
    // its own free memory after a flood, for a few allocations of theirs: one arena serves them all.
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace tarvolin::platform
