#pragma once

// A serializable structure held without its static type: the value, its meta information
// and the allocator that owns the value's memory. All work on the value goes through the
// descriptor object that the meta information points to.

#include <cstddef>

#include "ura/rtl/object.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace ura {

class any_struct_t {
public:
    any_struct_t() noexcept = default;
    // An empty source gives an all-null copy; otherwise the value is cloned with the source's
    // allocator. std::bad_alloc when the source has no allocator or the clone fails.
    any_struct_t(const any_struct_t& other);
    // Takes all three members; the source becomes all null.
    any_struct_t(any_struct_t&& other) noexcept;
    ~any_struct_t();

    any_struct_t& operator=(const any_struct_t& other);
    // Takes the source's three members, then destroys what this object held.
    any_struct_t& operator=(any_struct_t&& other) noexcept;

    // Becomes a clone of source, made with `allocator` when that holds one (its reference is
    // taken over and the holder emptied), else with the source's allocator. An empty source
    // only destroys the held value, keeping meta and allocator. The clone is made before the
    // old value goes, so source may be this object or something the old value owns.
    void assign(const any_struct_t& source, objptr_t<IAllocator>&& allocator = {});
    // Becomes a clone of a bare value of the type that meta describes, made with allocator,
    // which must hold one; the object takes its own reference on it.
    void assign(const void* value, const detail::struct_meta_info* meta, const objptr_t<IAllocator>& allocator);

    // Takes ownership of a value made by meta's descriptor in memory from allocator.
    static any_struct_t adopt(void* value, const detail::struct_meta_info* meta,
                              objptr_t<IAllocator> allocator) noexcept;

    [[nodiscard]] void* value() const noexcept { return m_value; }
    [[nodiscard]] const detail::struct_meta_info* meta() const noexcept { return m_meta; }
    [[nodiscard]] IAllocator* allocator() const noexcept { return m_allocator.get(); }
    [[nodiscard]] bool empty() const noexcept { return m_value == nullptr; }

private:
    // Destroys and frees the value (when it has an allocator); meta and allocator stay.
    void destroy_value() noexcept;

    void* m_value = nullptr;
    const detail::struct_meta_info* m_meta = nullptr;
    objptr_t<IAllocator> m_allocator;

    friend struct any_struct_layout;
};

struct any_struct_layout {
    static_assert(sizeof(any_struct_t) == 24);
    static_assert(offsetof(any_struct_t, m_value) == 0);
    static_assert(offsetof(any_struct_t, m_meta) == 8);
    static_assert(offsetof(any_struct_t, m_allocator) == 16);
    static_assert(sizeof(objptr_t<IAllocator>) == sizeof(void*));
};

}  // namespace ura
