#pragma once

// A buffer of the older component platform whose memory comes from the heap of an owning
// platform object.

#include <cstddef>
#include <cstdint>

#include "loader/legacy/iobj.h"

// The platform's plain record; the platform reads it in this layout.
struct tag_MemChunk {
    void* ptr;               // null when there is no buffer
    std::uint32_t used;      // bytes in use
    std::uint32_t allocated; // bytes allocated
    iObj* owner;             // serves the buffer from its heap; not owned
};

static_assert(offsetof(tag_MemChunk, ptr) == 0);
static_assert(offsetof(tag_MemChunk, used) == sizeof(void*));
static_assert(offsetof(tag_MemChunk, allocated) == sizeof(void*) + 4);
static_assert(offsetof(tag_MemChunk, owner) == sizeof(void*) + 8);

// Every heap call goes through owner. A null return from reserve or resize with a size
// other than 0 means the heap call failed; after a failed heap call the chunk still holds
// its previous buffer with its previous sizes, so they always describe the buffer held.
class cMemChunk : public tag_MemChunk {
public:
    // Passed as size: reserve leaves everything as it is, resize fits the buffer to used.
    static constexpr std::uint32_t kCurrentSize = 0xFFFFFFFFu;

    explicit cMemChunk(iObj* heapOwner) noexcept : tag_MemChunk{nullptr, 0, 0, heapOwner} {}
    cMemChunk(const cMemChunk&) = delete;
    cMemChunk& operator=(const cMemChunk&) = delete;

    virtual ~cMemChunk();
    // At least size bytes allocated, used set to size; keep preserves the contents on growth.
    virtual void* reserve(std::uint32_t size, bool keep);
    // Exactly size bytes allocated; 0 frees the buffer.
    virtual void* resize(std::uint32_t size, bool keep);
    virtual void clear();

private:
    void* replaceBuffer(std::uint32_t size, bool keep);
};
