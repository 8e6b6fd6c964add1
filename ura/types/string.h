#pragma once

// The framework's string: allocator-aware, with a 16-byte inline buffer, so a string
// built in one component can be released by another through the same allocator.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "ura/rtl/object.h"
#include "ura/types/spaceship.h"

namespace ura {

template <class CharT>
struct char_traits : std::char_traits<CharT> {};

namespace types {

namespace detail {

// A replaced buffer kept alive until the caller has finished reading from it
// (appends and inserts whose source lies in the string itself).
struct deferred_free {
    void* buffer = nullptr;
    const abi_v1_allocator* allocator = nullptr;
    std::size_t count = 0;  // elements: old capacity + 1

    deferred_free() = default;
    deferred_free(const deferred_free&) = delete;
    deferred_free& operator=(const deferred_free&) = delete;
    ~deferred_free() { release(); }

    void release() noexcept {
        if (buffer) allocator->deallocate(buffer);
        buffer = nullptr;
        allocator = nullptr;
        count = 0;
    }
};

}  // namespace detail

template <class CharT, class Traits = ura::char_traits<CharT>, class Alloc = ura::abi_v1_allocator>
class basic_string_t : public ura::spaceship::impl<basic_string_t<CharT, Traits, Alloc>> {
public:
    using value_type = CharT;
    using traits_type = Traits;
    using allocator_type = Alloc;
    using size_type = std::size_t;
    using iterator = CharT*;
    using const_iterator = const CharT*;

    static constexpr size_type kInlineCapacity = 16 / sizeof(CharT) - 1;
    // First heap capacity of a string built from text or copied.
    static constexpr size_type kFirstHeapCapacity = 2 * kInlineCapacity;
    static constexpr size_type npos = static_cast<size_type>(-1);

    static constexpr size_type max_size() noexcept { return ~size_type{0} / sizeof(CharT) - 1; }

    basic_string_t() noexcept { reset_inline(); }
    explicit basic_string_t(const Alloc& allocator) noexcept : m_allocator(allocator) { reset_inline(); }

    // NUL-terminated text; a null pointer is the empty text.
    basic_string_t(const CharT* text, const Alloc& allocator = Alloc()) : m_allocator(allocator) {
        reset_inline();
        init_text(text, text ? Traits::length(text) : 0);
    }

    basic_string_t(const CharT* text, size_type count, const Alloc& allocator = Alloc()) : m_allocator(allocator) {
        reset_inline();
        if (count == ~size_type{0} || count > max_size()) throw std::length_error("ura::basic_string_t constructor");
        if (count > kInlineCapacity) {
            m_data = allocate_chars(count);
            m_capacity = count;
        }
        copy_chars(m_data, text, count);
        m_size = count;
        m_data[count] = CharT();
    }

    // Narrow text from the standard library; every failure is reported as std::bad_alloc.
    template <class C = CharT, std::enable_if_t<std::is_same_v<C, char>, int> = 0>
    basic_string_t(const std::string& text) : basic_string_t(std::string_view(text)) {}

    template <class C = CharT, std::enable_if_t<std::is_same_v<C, char>, int> = 0>
    explicit basic_string_t(std::string_view text) {
        reset_inline();
        try {
            init_text(text.data(), text.size());
        } catch (const std::length_error&) {
            throw std::bad_alloc();
        }
    }

    basic_string_t(const basic_string_t& other) : m_allocator(other.m_allocator) {
        reset_inline();
        init_text(other.m_data, other.m_size);
    }

    // Shares the source's allocator, takes its heap buffer or copies its inline text; never throws.
    basic_string_t(basic_string_t&& other) noexcept : m_allocator(other.m_allocator) {
        reset_inline();
        take_from(other);
    }

    ~basic_string_t() { release_heap(); }

    basic_string_t& operator=(const basic_string_t& other) {
        if (this == &other) return *this;
        if (m_allocator == other.m_allocator) {
            assign(other.m_data, other.m_size);
        } else {
            basic_string_t copy(other);
            swap(copy);
        }
        return *this;
    }

    // Frees this heap buffer, adopts the source's allocator and takes its text.
    basic_string_t& operator=(basic_string_t&& other) noexcept {
        if (this == &other) return *this;
        release_heap();
        reset_inline();
        m_allocator = other.m_allocator;
        take_from(other);
        return *this;
    }

    basic_string_t& operator=(const CharT* text) {
        assign(text, text ? Traits::length(text) : 0);
        return *this;
    }

    [[nodiscard]] const CharT* data() const noexcept { return m_data; }
    [[nodiscard]] CharT* data() noexcept { return m_data; }
    [[nodiscard]] const CharT* c_str() const noexcept { return m_data; }
    [[nodiscard]] size_type size() const noexcept { return m_size; }
    [[nodiscard]] size_type length() const noexcept { return m_size; }
    [[nodiscard]] size_type capacity() const noexcept { return m_capacity; }
    [[nodiscard]] bool empty() const noexcept { return m_size == 0; }
    [[nodiscard]] const Alloc& get_allocator() const noexcept { return m_allocator; }
    [[nodiscard]] bool is_inline() const noexcept { return m_data == m_inline; }
    [[nodiscard]] std::basic_string_view<CharT> view() const noexcept { return {m_data, m_size}; }

    iterator begin() noexcept { return m_data; }
    iterator end() noexcept { return m_data + m_size; }
    const_iterator begin() const noexcept { return m_data; }
    const_iterator end() const noexcept { return m_data + m_size; }
    CharT& operator[](size_type i) noexcept { return m_data[i]; }
    const CharT& operator[](size_type i) const noexcept { return m_data[i]; }
    CharT& back() noexcept { return m_data[m_size - 1]; }
    const CharT& back() const noexcept { return m_data[m_size - 1]; }

    // Room for n more characters; a replaced heap buffer goes to the holder when one is
    // given (released after the caller has copied), else it is released at once.
    // Writes no terminator: the caller appends and terminates.
    void reserve_extra(detail::deferred_free* holder, size_type n) {
        if (m_capacity - m_size >= n) return;
        if (n > max_size() - m_size) throw std::length_error("ura::basic_string_t::reserve_extra()");
        const size_type newCapacity = std::max(doubled(m_capacity), m_size + n);
        CharT* buffer = allocate_chars(newCapacity);
        copy_chars(buffer, m_data, m_size);
        dispose_old(holder);
        m_data = buffer;
        m_capacity = newCapacity;
    }

    // Grows by n characters, opening a gap of n at pos + skip; the caller fills
    // [pos, pos + skip + n). On reallocation [pos, pos + skip) is not carried over.
    void resize_extra_at(detail::deferred_free* holder, size_type n, size_type pos, size_type skip) {
        const size_type tail = m_size - (pos + skip);
        if (m_capacity - m_size >= n) {
            Traits::move(m_data + pos + skip + n, m_data + pos + skip, tail);
            m_size += n;
            m_data[m_size] = CharT();
            return;
        }
        if (n > max_size() - m_size) throw std::length_error("ura::basic_string_t::resize_extra_at");
        const size_type newSize = m_size + n;
        const size_type newCapacity = std::max(doubled(m_capacity), newSize);
        CharT* buffer = allocate_chars(newCapacity);
        copy_chars(buffer, m_data, pos);
        copy_chars(buffer + pos + skip + n, m_data + pos + skip, tail);
        buffer[newSize] = CharT();
        dispose_old(holder);
        m_data = buffer;
        m_size = newSize;
        m_capacity = newCapacity;
    }

    basic_string_t& assign(const CharT* text, size_type n) {
        if (n <= m_size || n <= m_capacity) {
            m_size = n;
            Traits::move(m_data, text, n);
            m_data[n] = CharT();
            return *this;
        }
        if (n > max_size()) throw std::length_error("ura::basic_string_t::resize_extra_at");
        const size_type newCapacity = std::max(doubled(m_capacity), n);
        CharT* buffer = allocate_chars(newCapacity);
        copy_chars(buffer, text, n);
        buffer[n] = CharT();
        release_heap();
        m_data = buffer;
        m_capacity = newCapacity;
        m_size = n;
        return *this;
    }

    // The source may be this string's own text.
    basic_string_t& append(const CharT* text, size_type n) {
        if (n == 0) return *this;
        detail::deferred_free holder;
        reserve_extra(&holder, n);
        Traits::move(m_data + m_size, text, n);
        m_size += n;
        m_data[m_size] = CharT();
        return *this;
    }
    basic_string_t& append(const basic_string_t& other) { return append(other.m_data, other.m_size); }
    basic_string_t& append(const CharT* text) { return append(text, Traits::length(text)); }
    basic_string_t& operator+=(const basic_string_t& other) { return append(other); }
    basic_string_t& operator+=(const CharT* text) { return append(text); }
    basic_string_t& operator+=(CharT c) {
        push_back(c);
        return *this;
    }

    void push_back(CharT c) {
        detail::deferred_free holder;
        reserve_extra(&holder, 1);
        m_data[m_size++] = c;
        m_data[m_size] = CharT();
    }

    // count copies of the character `code`; nothing (0) when the code does not fit a unit.
    size_type append_fill(size_type count, std::uint32_t code) {
        if (count == 0 || code > static_cast<std::make_unsigned_t<CharT>>(~std::make_unsigned_t<CharT>{0}))
            return 0;
        reserve_extra(nullptr, count);
        for (size_type i = 0; i < count; ++i) m_data[m_size + i] = static_cast<CharT>(code);
        m_size += count;
        m_data[m_size] = CharT();
        return count;
    }

    // Inserts [first, last) before pos; the range may lie inside this string.
    void insert(size_type pos, const CharT* first, const CharT* last) {
        const size_type len = static_cast<size_type>(last - first);
        if (len == 0) return;
        if (pos > m_size) throw std::out_of_range("ura::basic_string_t::insert");
        detail::deferred_free holder;
        if (first < m_data + m_size && last > m_data) {
            basic_string_t copy(m_allocator);
            copy.reserve_extra(nullptr, len);
            copy_chars(copy.m_data, first, len);
            copy.m_size = len;
            copy.m_data[len] = CharT();
            resize_extra_at(&holder, len, pos, 0);
            copy_chars(m_data + pos, copy.m_data, len);
        } else {
            resize_extra_at(&holder, len, pos, 0);
            copy_chars(m_data + pos, first, len);
        }
    }

    // Shortening only lowers the size; growing fills with c.
    void resize(size_type n, CharT c = CharT()) {
        if (n > m_size) {
            reserve_extra(nullptr, n - m_size);
            for (size_type i = m_size; i < n; ++i) m_data[i] = c;
        }
        m_size = n;
        m_data[n] = CharT();
    }
    void clear() noexcept {
        m_size = 0;
        m_data[0] = CharT();
    }

    // Exchanges allocators, sizes, capacities and text; each string keeps its own inline buffer.
    void swap(basic_string_t& other) noexcept {
        std::swap(m_allocator, other.m_allocator);
        CharT savedInline[kInlineCapacity + 1];
        std::memcpy(savedInline, m_inline, sizeof(m_inline));
        CharT* savedData = m_data;
        const size_type savedSize = m_size;
        const size_type savedCapacity = m_capacity;
        const bool ownHeap = owns_heap();

        if (other.owns_heap()) {
            m_data = other.m_data;
        } else {
            std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
            m_data = m_inline;
        }
        m_size = other.m_size;
        m_capacity = other.m_capacity;

        if (ownHeap) {
            other.m_data = savedData;
        } else {
            std::memcpy(other.m_inline, savedInline, sizeof(m_inline));
            other.m_data = other.m_inline;
        }
        other.m_size = savedSize;
        other.m_capacity = savedCapacity;
        m_data[m_size] = CharT();
        other.m_data[other.m_size] = CharT();
    }

    // Lexicographic over the units taken as unsigned; a proper prefix orders first.
    int compare(const CharT* text, size_type n) const noexcept {
        using U = std::make_unsigned_t<CharT>;
        const size_type common = std::min(m_size, n);
        for (size_type i = 0; i < common; ++i) {
            const U a = static_cast<U>(m_data[i]);
            const U b = static_cast<U>(text[i]);
            if (a != b) return a < b ? -1 : 1;
        }
        if (m_size == n) return 0;
        return m_size < n ? -1 : 1;
    }
    int compare(const basic_string_t& other) const noexcept { return compare(other.m_data, other.m_size); }
    int compare(const CharT* text) const noexcept { return compare(text, Traits::length(text)); }

    friend bool operator==(const basic_string_t& a, const CharT* b) noexcept { return a.compare(b) == 0; }
    friend bool operator!=(const basic_string_t& a, const CharT* b) noexcept { return a.compare(b) != 0; }

private:
    static size_type doubled(size_type capacity) noexcept {
        return capacity > max_size() / 2 ? max_size() : 2 * capacity;
    }
    static void copy_chars(CharT* to, const CharT* from, size_type n) noexcept {
        if (n) std::memcpy(to, from, n * sizeof(CharT));
    }

    bool owns_heap() const noexcept { return m_capacity != 0 && m_data != m_inline; }

    void reset_inline() noexcept {
        std::memset(m_inline, 0, sizeof(m_inline));
        m_data = m_inline;
        m_size = 0;
        m_capacity = kInlineCapacity;
    }

    // Room for capacity characters and the terminator.
    CharT* allocate_chars(size_type capacity) const {
        if (capacity > max_size()) throw std::bad_alloc();
        void* block = m_allocator.allocate((capacity + 1) * sizeof(CharT));
        if (!block) throw std::bad_alloc();
        return static_cast<CharT*>(block);
    }

    // Text of a new string: inline when it fits, else the larger of its length and the first heap capacity.
    void init_text(const CharT* text, size_type n) {
        if (n > kInlineCapacity) {
            if (n > max_size()) throw std::length_error("ura::basic_string_t::reserve_extra()");
            const size_type capacity = std::max(n, kFirstHeapCapacity);
            m_data = allocate_chars(capacity);
            m_capacity = capacity;
        }
        copy_chars(m_data, text, n);
        m_size = n;
        m_data[n] = CharT();
    }

    void dispose_old(detail::deferred_free* holder) noexcept {
        if (!owns_heap()) return;
        if (holder) {
            holder->release();
            holder->buffer = m_data;
            holder->allocator = &m_allocator;
            holder->count = m_capacity + 1;
        } else {
            m_allocator.deallocate(m_data);
        }
    }

    void release_heap() noexcept {
        if (owns_heap()) m_allocator.deallocate(m_data);
    }

    // This string is inline and empty; takes other's heap buffer or inline text and empties it.
    void take_from(basic_string_t& other) noexcept {
        if (other.owns_heap()) {
            m_data = other.m_data;
            m_capacity = other.m_capacity;
        } else {
            copy_chars(m_inline, other.m_data, other.m_size + 1);
        }
        m_size = other.m_size;
        other.m_data = other.m_inline;
        other.m_size = 0;
        other.m_capacity = kInlineCapacity;
        other.m_inline[0] = CharT();
    }

    CharT* m_data;
    size_type m_size;
    size_type m_capacity;
    Alloc m_allocator;
    CharT m_inline[kInlineCapacity + 1];
};

using string8_t = basic_string_t<char>;
using string16_t = basic_string_t<char16_t>;
using string32_t = basic_string_t<char32_t>;

static_assert(sizeof(string8_t) == 48 && sizeof(string16_t) == 48 && sizeof(string32_t) == 48,
              "data, size, capacity, allocator, 16-byte inline buffer");

// left, a "/" unless left is empty or ends in one, then right; the result uses the C heap.
string16_t JoinPath(const string16_t& left, const string16_t& right);

// Bytes as they are.
std::ostream& operator<<(std::ostream& out, const string8_t& text);

}  // namespace types

using types::string16_t;
using types::string32_t;
using types::string8_t;

}  // namespace ura
