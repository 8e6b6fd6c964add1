/*
 * Copies, moves and destroys a value whose type is known only through its meta record. Copying
 * goes through CloneWith, and both assign overloads finish the clone before they call
 * destroy_value, so an exception leaves the held value intact. Moves hand over the pointers
 * without calling the descriptor.
 */
#include "ura/util/rtl_impl/any_struct.h"

#include <new>
#include <utility>

namespace ura {

namespace {

// Clones value through meta's descriptor; std::bad_alloc when that yields nothing.
void* CloneWith(const detail::struct_meta_info* meta, const void* value, IAllocator* allocator) {
    if (!meta || !meta->descriptor) throw std::bad_alloc();
    void* clone = meta->descriptor->Clone(value, allocator);
    if (!clone) throw std::bad_alloc();
    return clone;
}

}  // namespace

any_struct_t::any_struct_t(const any_struct_t& other) {
    if (!other.m_value) return;
    if (!other.m_allocator) throw std::bad_alloc();
    // This reference keeps the allocator alive during the clone and is then moved into the member,
    // so the copy shares the source's allocator.
    objptr_t<IAllocator> allocator = other.m_allocator;
    m_value = CloneWith(other.m_meta, other.m_value, allocator.get());
    m_meta = other.m_meta;
    m_allocator = std::move(allocator);
}

any_struct_t::any_struct_t(any_struct_t&& other) noexcept
    : m_value(other.m_value), m_meta(other.m_meta), m_allocator(std::move(other.m_allocator)) {
    other.m_value = nullptr;
    other.m_meta = nullptr;
}

any_struct_t::~any_struct_t() {
    destroy_value();
}

any_struct_t& any_struct_t::operator=(const any_struct_t& other) {
    if (this != &other) assign(other);
    return *this;
}

any_struct_t& any_struct_t::operator=(any_struct_t&& other) noexcept {
    if (this == &other) return *this;
    // The old state moves into a local that is destroyed on return, after other has been read, so
    // other may even live inside the value being replaced.
    any_struct_t old(std::move(*this));
    m_value = other.m_value;
    m_meta = other.m_meta;
    m_allocator = std::move(other.m_allocator);
    other.m_value = nullptr;
    other.m_meta = nullptr;
    return *this;
}

void any_struct_t::assign(const any_struct_t& source, objptr_t<IAllocator>&& allocator) {
    if (!source.m_value) {
        destroy_value();
        return;
    }
    objptr_t<IAllocator> chosen = allocator ? std::move(allocator) : source.m_allocator;
    if (!chosen) throw std::bad_alloc();
    void* clone = CloneWith(source.m_meta, source.m_value, chosen.get());
    // Read before destroy_value, which may destroy source itself when the old value owns it;
    // chosen likewise holds its own allocator reference by then.
    const detail::struct_meta_info* meta = source.m_meta;
    destroy_value();
    m_value = clone;
    m_meta = meta;
    m_allocator = std::move(chosen);
}

void any_struct_t::assign(const void* value, const detail::struct_meta_info* meta,
                          const objptr_t<IAllocator>& allocator) {
    if (!allocator) throw std::bad_alloc();
    void* clone = CloneWith(meta, value, allocator.get());
    destroy_value();
    m_value = clone;
    m_meta = meta;
    m_allocator = allocator;
}

any_struct_t any_struct_t::adopt(void* value, const detail::struct_meta_info* meta,
                                 objptr_t<IAllocator> allocator) noexcept {
    any_struct_t result;
    result.m_value = value;
    result.m_meta = meta;
    result.m_allocator = std::move(allocator);
    return result;
}

void any_struct_t::destroy_value() noexcept {
    if (!m_value || !m_allocator) return;
    if (m_meta && m_meta->descriptor) m_meta->descriptor->Destroy(m_value);
    // Destroy only runs the destructor, so the memory is returned separately, and in this order.
    m_allocator->Free(m_value);
    // Null makes a repeated call do nothing, such as the destructor running after an assign from
    // an empty source.
    m_value = nullptr;
}

}  // namespace ura
