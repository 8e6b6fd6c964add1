#pragma once

// The framework's allocator-aware array: a vector filled by one component can be
// released by another through the same allocator.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ura/rtl/object.h"

namespace ura::types {

namespace detail {

// Destroys [*first, *last) from the back unless disarmed: unwinds a half-built range.
template <class T>
struct destroy_range_guard {
    bool armed = true;
    T** first;
    T** last;

    destroy_range_guard(T** firstVar, T** lastVar) noexcept : first(firstVar), last(lastVar) {}
    destroy_range_guard(const destroy_range_guard&) = delete;
    destroy_range_guard& operator=(const destroy_range_guard&) = delete;
    ~destroy_range_guard() {
        if (!armed) return;
        for (T* p = *last; p != *first;) (--p)->~T();
    }
};

// Copy-constructs [first, last) into raw storage at destination; all or nothing.
template <class T>
T* copy_range(const T* first, const T* last, T* destination) {
    if constexpr (std::is_trivially_copyable_v<T>) {
        const std::size_t n = static_cast<std::size_t>(last - first);
        if (n) std::memcpy(static_cast<void*>(destination), first, n * sizeof(T));
        return destination + n;
    } else {
        T* begin = destination;
        T* end = destination;
        destroy_range_guard<T> guard(&begin, &end);
        for (; first != last; ++first, ++end) new (end) T(*first);
        guard.armed = false;
        return end;
    }
}

}  // namespace detail

template <class T, class Alloc = ura::abi_v1_allocator>
class vector_t {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using allocator_type = Alloc;

    static constexpr size_type max_size() noexcept { return ~size_type{0} / sizeof(T); }

    vector_t() noexcept = default;
    explicit vector_t(const Alloc& allocator) noexcept : m_allocator(allocator) {}

    // count copies of the elements at first; exactly count slots, nothing for 0.
    vector_t(const T* first, size_type count, const Alloc& allocator = Alloc()) : m_allocator(allocator) {
        if (count > max_size()) throw std::length_error("construct");
        if (count == 0) return;
        m_begin = m_end = allocate(count);
        m_capacityEnd = m_begin + count;
        try {
            m_end = detail::copy_range(first, first + count, m_begin);
        } catch (...) {
            m_allocator.deallocate(m_begin);
            throw;
        }
    }
    vector_t(std::initializer_list<T> items, const Alloc& allocator = Alloc())
        : vector_t(items.begin(), items.size(), allocator) {}

    // Room for `bytes` bytes and no elements.
    static vector_t with_storage(const Alloc& allocator, size_type bytes) {
        vector_t v(allocator);
        if (bytes == 0) return v;
        void* block = allocator.allocate(bytes);
        if (!block) throw std::bad_alloc();
        v.m_begin = v.m_end = static_cast<T*>(block);
        v.m_capacityEnd = reinterpret_cast<T*>(static_cast<unsigned char*>(block) + bytes);
        return v;
    }

    // Exactly as many slots as the source has elements, from the source's allocator.
    vector_t(const vector_t& other) : vector_t(other.m_begin, other.size(), other.m_allocator) {}

    vector_t(vector_t&& other) noexcept
        : m_begin(other.m_begin), m_end(other.m_end), m_capacityEnd(other.m_capacityEnd),
          m_allocator(other.m_allocator) {
        other.m_begin = other.m_end = other.m_capacityEnd = nullptr;
    }

    ~vector_t() { destroy(); }

    // The target ends up with the source's allocator; its old buffer goes back to its old one.
    vector_t& operator=(const vector_t& other) {
        if (this != &other) {
            vector_t copy(other);
            swap(copy);
        }
        return *this;
    }
    // The target's old elements and buffer end up in the source, cleared.
    vector_t& operator=(vector_t&& other) noexcept {
        if (this != &other) {
            swap(other);
            other.clear();
        }
        return *this;
    }

    void swap(vector_t& other) noexcept {
        std::swap(m_begin, other.m_begin);
        std::swap(m_end, other.m_end);
        std::swap(m_capacityEnd, other.m_capacityEnd);
        std::swap(m_allocator, other.m_allocator);
    }

    [[nodiscard]] size_type size() const noexcept { return static_cast<size_type>(m_end - m_begin); }
    [[nodiscard]] size_type capacity() const noexcept { return static_cast<size_type>(m_capacityEnd - m_begin); }
    [[nodiscard]] bool empty() const noexcept { return m_begin == m_end; }
    [[nodiscard]] const Alloc& get_allocator() const noexcept { return m_allocator; }

    T* data() noexcept { return m_begin; }
    const T* data() const noexcept { return m_begin; }
    iterator begin() noexcept { return m_begin; }
    iterator end() noexcept { return m_end; }
    const_iterator begin() const noexcept { return m_begin; }
    const_iterator end() const noexcept { return m_end; }
    T& operator[](size_type i) noexcept { return m_begin[i]; }
    const T& operator[](size_type i) const noexcept { return m_begin[i]; }
    T& front() noexcept { return *m_begin; }
    const T& front() const noexcept { return *m_begin; }
    T& back() noexcept { return m_end[-1]; }
    const T& back() const noexcept { return m_end[-1]; }

    T& at(size_type i) {
        if (i >= size()) throw std::out_of_range("ura::vector_t::at()");
        return m_begin[i];
    }
    const T& at(size_type i) const {
        if (i >= size()) throw std::out_of_range("ura::vector_t::at() const");
        return m_begin[i];
    }

    // Appends copies of n elements (which may be this vector's own); unchanged on failure.
    void append(const T* first, size_type n) {
        if (n <= static_cast<size_type>(m_capacityEnd - m_end)) {
            m_end = detail::copy_range(first, first + n, m_end);
            return;
        }
        grow_and_construct(n, [&](T* at) { detail::copy_range(first, first + n, at); });
    }
    void push_back(const T& value) { append(&value, 1); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (m_end != m_capacityEnd) {
            new (m_end) T(std::forward<Args>(args)...);
            return *m_end++;
        }
        grow_and_construct(1, [&](T* at) { new (at) T(std::forward<Args>(args)...); });
        return m_end[-1];
    }

    // Growing value-initialises the new elements (bytes read zero); shrinking destroys the tail.
    void resize(size_type n) {
        const size_type current = size();
        if (n <= current) {
            destroy_tail(m_begin + n);
            return;
        }
        const size_type extra = n - current;
        if (extra <= static_cast<size_type>(m_capacityEnd - m_end)) {
            construct_default(m_end, extra);
            m_end += extra;
            return;
        }
        grow_and_construct(extra, [&](T* at) { construct_default(at, extra); });
    }

    // Exactly n slots when there are fewer.
    void reserve(size_type n) {
        if (n <= capacity()) return;
        if (n > max_size()) throw std::length_error("vector::append");
        relocate(allocate(n), n, 0);
    }

    void pop_back() noexcept { (--m_end)->~T(); }
    void clear() noexcept { destroy_tail(m_begin); }

    friend bool operator==(const vector_t& a, const vector_t& b) {
        if (a.size() != b.size()) return false;
        for (size_type i = 0; i < a.size(); ++i)
            if (!(a.m_begin[i] == b.m_begin[i])) return false;
        return true;
    }
    friend bool operator!=(const vector_t& a, const vector_t& b) { return !(a == b); }

private:
    T* allocate(size_type count) const {
        void* block = m_allocator.allocate(count * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    static void construct_default(T* at, size_type n) {
        T* begin = at;
        T* end = at;
        detail::destroy_range_guard<T> guard(&begin, &end);
        for (; end != at + n; ++end) new (end) T();
        guard.armed = false;
    }

    void destroy_tail(T* newEnd) noexcept {
        for (T* p = m_end; p != newEnd;) (--p)->~T();
        m_end = newEnd;
    }

    // Capacity size + max(size, n), at least 4; the n new elements are built in the new
    // buffer first, so a failing copy leaves this vector as it was.
    template <class Construct>
    void grow_and_construct(size_type n, Construct construct) {
        const size_type current = size();
        if (n > max_size() - current) throw std::length_error("vector::append");
        size_type newCapacity = current + std::max(current, n);
        if (newCapacity < current || newCapacity > max_size()) newCapacity = max_size();
        newCapacity = std::max<size_type>(newCapacity, 4);
        T* buffer = allocate(newCapacity);
        try {
            construct(buffer + current);
        } catch (...) {
            m_allocator.deallocate(buffer);
            throw;
        }
        relocate(buffer, newCapacity, n);
    }

    // Moves the elements into buffer, which already holds `added` new ones after them.
    void relocate(T* buffer, size_type newCapacity, size_type added) noexcept {
        const size_type current = size();
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (current) std::memcpy(static_cast<void*>(buffer), m_begin, current * sizeof(T));
        } else {
            static_assert(std::is_nothrow_move_constructible_v<T>, "elements move without throwing");
            for (size_type i = 0; i < current; ++i) {
                new (buffer + i) T(std::move(m_begin[i]));
                m_begin[i].~T();
            }
        }
        if (m_begin) m_allocator.deallocate(m_begin);
        m_begin = buffer;
        m_end = buffer + current + added;
        m_capacityEnd = buffer + newCapacity;
    }

    // Elements go from first to last, unlike a shortening, which takes them off the end.
    void destroy() noexcept {
        for (T* p = m_begin; p != m_end; ++p) p->~T();
        m_end = m_begin;
        if (m_begin) m_allocator.deallocate(m_begin);
        m_begin = m_end = m_capacityEnd = nullptr;
    }

    T* m_begin = nullptr;
    T* m_end = nullptr;
    T* m_capacityEnd = nullptr;
    Alloc m_allocator;
};

static_assert(sizeof(vector_t<int>) == 32, "begin, end, capacity end, allocator");

}  // namespace ura::types
