#include "loader/legacy/mem_chunk.h"

cMemChunk::~cMemChunk() {
    if (ptr) owner->heapFree(ptr);
}

void* cMemChunk::reserve(std::uint32_t size, bool keep) {
    if (size == kCurrentSize) return ptr;
    if (allocated >= size) {
        used = size;
        return ptr;
    }
    return replaceBuffer(size, keep);
}

void* cMemChunk::resize(std::uint32_t size, bool keep) {
    if (size == 0) {
        clear();
        return nullptr;
    }
    if (size == kCurrentSize) size = used;
    if (size == allocated) return ptr;
    if (size > allocated) return reserve(size, keep);
    return replaceBuffer(size, keep);
}

void cMemChunk::clear() {
    if (ptr) owner->heapFree(ptr);
    ptr = nullptr;
    used = 0;
    allocated = 0;
}

// The new buffer is taken before the old one is given up, so a failed heap call leaves the
// chunk exactly as it was; otherwise it could keep a freed pointer, or a smaller buffer
// recorded with the larger size.
void* cMemChunk::replaceBuffer(std::uint32_t size, bool keep) {
    void* fresh = nullptr;
    if (keep) {
        // A reallocation in place may leave the out-pointer as it found it.
        fresh = ptr;
        if (ura::Failed(owner->heapRealloc(&fresh, ptr, size))) return nullptr;
    } else {
        if (ura::Failed(owner->heapAlloc(&fresh, size))) return nullptr;
        if (ptr && ptr != fresh) owner->heapFree(ptr);
    }
    ptr = fresh;
    used = allocated = ptr ? size : 0;
    return ptr;
}
