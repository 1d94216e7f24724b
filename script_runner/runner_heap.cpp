/*
 * Serves the engine's allocations from the C library, charging each block's usable size plus a
 * fixed overhead to the runtime's count. A request that the limit or the C library turns down
 * returns null and sets the heap's refused mark, which nothing here clears again.
 */
#include "runner_heap.h"

#include <malloc.h>

#include <cstdlib>

namespace runner {
namespace {

constexpr size_t kAllocationOverhead = 8; // counted per block, as the engine's default allocator does

RunnerHeap& heapOf(JSMallocState* s) {
    return *static_cast<RunnerHeap*>(s->opaque);
}

void* heapMalloc(JSMallocState* s, size_t size) {
    heapOf(s).state = s;
    void* p = s->malloc_size + size > s->malloc_limit ? nullptr : std::malloc(size);
    if (!p) {
        heapOf(s).refused = true;
        return nullptr;
    }
    s->malloc_count++;
    s->malloc_size += malloc_usable_size(p) + kAllocationOverhead;
    return p;
}

void heapFree(JSMallocState* s, void* p) {
    if (!p) return;
    s->malloc_count--;
    s->malloc_size -= malloc_usable_size(p) + kAllocationOverhead;
    std::free(p);
}

void* heapRealloc(JSMallocState* s, void* p, size_t size) {
    heapOf(s).state = s;
    if (!p) return size == 0 ? nullptr : heapMalloc(s, size);
    const size_t old = malloc_usable_size(p);
    if (size == 0) {
        heapFree(s, p);
        return nullptr;
    }
    // The old size comes off because that block is already counted: with 1000 held, growing 100 to
    // 150 tests 1050. On refusal the old block stays valid and counted.
    void* q = s->malloc_size + size - old > s->malloc_limit ? nullptr : std::realloc(p, size);
    if (!q) {
        heapOf(s).refused = true;
        return nullptr;
    }
    s->malloc_size += malloc_usable_size(q) - old;
    return q;
}

size_t heapUsableSize(const void* p) {
    return malloc_usable_size(const_cast<void*>(p));
}

} // namespace

const JSMallocFunctions kRunnerHeap = {heapMalloc, heapFree, heapRealloc, heapUsableSize};

} // namespace runner
