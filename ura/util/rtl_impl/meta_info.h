#pragma once

// Meta information of serializable structures and their descriptor objects. The record
// layout is shared with serializers in other components, so it must not move.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "ura/rtl/object.h"

namespace ura {

namespace types {
// Identifies a serializable structure type across components.
using serid_t = std::uint32_t;

// The serialization id of T; specialise where T cannot carry a static `serid`.
template <class T>
struct serid_traits {
    static constexpr serid_t value = T::serid;
};
}  // namespace types

// Type-erased operations on one structure type. Slot order is fixed: the object is called
// by code compiled elsewhere, so nothing may be inserted before MoveAssign.
class SerObjDescriptorHelper {
public:
    // Slot 0: copy-constructs at destination from source; a null source default-constructs.
    virtual void Construct(void* destination, const void* source) const = 0;
    // Slot 1: a copy of source (or a default value) in memory from allocator; null when Alloc fails.
    virtual void* Clone(const void* source, IAllocator* allocator) const = 0;
    // Slot 2: runs the destructor in place; the memory stays.
    virtual void Destroy(void* value) const = 0;
    // Slot 3: destination = source.
    virtual void CopyAssign(const void* source, void* destination) const = 0;
    // Slot 4: moves source into destination and leaves source empty; returns 1.
    virtual int MoveAssign(void* source, void* destination) const = 0;

protected:
    ~SerObjDescriptorHelper() = default;
};

// Construct, Clone, Destroy and CopyAssign of T; a descriptor adds how a move leaves the source.
template <class T>
class SerObjDescriptorBase : public SerObjDescriptorHelper {
public:
    constexpr SerObjDescriptorBase() noexcept = default;

    void Construct(void* destination, const void* source) const override {
        if (source)
            new (destination) T(*static_cast<const T*>(source));
        else
            new (destination) T();
    }

    void* Clone(const void* source, IAllocator* allocator) const override {
        if (!allocator) return nullptr;
        void* memory = allocator->Alloc(sizeof(T));
        if (!memory) return nullptr;
        try {
            Construct(memory, source);
        } catch (...) {
            allocator->Free(memory);
            throw;
        }
        return memory;
    }

    void Destroy(void* value) const override { static_cast<T*>(value)->~T(); }

    void CopyAssign(const void* source, void* destination) const override {
        *static_cast<T*>(destination) = *static_cast<const T*>(source);
    }

protected:
    ~SerObjDescriptorBase() = default;
};

template <class T>
class SerObjDescriptorImpl final : public SerObjDescriptorBase<T> {
public:
    constexpr SerObjDescriptorImpl() noexcept = default;

    int MoveAssign(void* source, void* destination) const override {
        T& from = *static_cast<T*>(source);
        T& to = *static_cast<T*>(destination);
        if (&from != &to) {
            to = std::move(from);
            from = T();
        }
        return 1;
    }
};

namespace detail {

// Field type codes used by this program's records.
constexpr std::uint32_t kFieldTypeInt32 = 18;
constexpr std::uint32_t kFieldTypeVariant = 40;
// Marker of the entry that ends a field table.
constexpr std::uint32_t kFieldTableEnd = 0xFFFFFFFF;

// One 64-byte entry of a field table.
struct struct_field_info {
    std::uint32_t type;
    std::uint32_t reserved0;
    const char* name;  // null in the end entry
    std::uint32_t marker;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint8_t reserved1[20];
    const void* extra;  // null in this program's entries
    std::uint64_t reserved2;
};

// Description of one serializable structure type; records live for the whole process.
struct struct_meta_info {
    types::serid_t id;
    std::uint32_t reserved;
    const char* name;
    std::uint64_t size;
    const struct_field_info* fields;
    const SerObjDescriptorHelper* descriptor;
};

static_assert(sizeof(void*) == 8, "the meta information layout assumes 64-bit pointers");
static_assert(sizeof(struct_field_info) == 64);
static_assert(offsetof(struct_field_info, type) == 0);
static_assert(offsetof(struct_field_info, name) == 8);
static_assert(offsetof(struct_field_info, marker) == 16);
static_assert(offsetof(struct_field_info, offset) == 20);
static_assert(offsetof(struct_field_info, size) == 24);
static_assert(offsetof(struct_field_info, reserved1) == 28);
static_assert(offsetof(struct_field_info, extra) == 48);
static_assert(offsetof(struct_field_info, reserved2) == 56);
static_assert(sizeof(struct_meta_info) == 40);
static_assert(offsetof(struct_meta_info, id) == 0);
static_assert(offsetof(struct_meta_info, name) == 8);
static_assert(offsetof(struct_meta_info, size) == 16);
static_assert(offsetof(struct_meta_info, fields) == 24);
static_assert(offsetof(struct_meta_info, descriptor) == 32);

}  // namespace detail
}  // namespace ura
