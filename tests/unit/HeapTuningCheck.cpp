// glibc's heap as the launcher tunes it first thing: a large buffer is mapped on its own however
// many came and went before it, and another thread's allocations come from the one arena. A program
// of its own, built without the sanitizers, whose allocator would stand in for glibc's; it must run
// the tuning before any thread exists, as the launcher does.
#include "platform/Heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main() {
#if !defined(__GLIBC__)
    std::puts("not glibc: nothing is tuned");
    return 77; // skipped
#else
    tarvolin::platform::tuneHeap();
    int failures = 0;

    // By default glibc raises its mapping threshold past a mapped buffer freed, so that the next of
    // that size comes from the heap.
    constexpr std::size_t size = 600 * 1024;
    void* first = std::malloc(size);
    std::memset(first, 1, size);
    std::free(first);
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    void* second = std::malloc(size);
    std::memset(second, 2, size);
    if (mallinfo2().hblkhd < mappedBefore + size) {
        std::puts("FAIL: a 600 KB buffer after another came from the heap, not a mapping of its own");
        ++failures;
    }
    std::free(second);

    std::thread([] {
        void* piece = std::malloc(100);
        std::memset(piece, 3, 100);
        std::free(piece);
    }).join();
    char* report = nullptr;
    std::size_t length = 0;
    FILE* stream = open_memstream(&report, &length);
    malloc_info(0, stream);
    std::fclose(stream);
    int heaps = 0;
    for (const char* at = report; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++heaps;
    std::free(report);
    if (heaps != 1) {
        std::printf("FAIL: %d arenas after a second thread allocated, not 1\n", heaps);
        ++failures;
    }
    if (failures == 0)
        std::puts("the heap is tuned");
    return failures == 0 ? 0 : 1;
#endif
}
