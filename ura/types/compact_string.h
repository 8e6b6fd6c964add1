#pragma once

// 24-byte strings with a 23-byte (11-unit) inline buffer and malloc'd heap blocks.
// The wiping form zeroes every character it gives up, for secrets.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace ura::detail {

// Where compact strings take their heap blocks; malloc/free unless a test swaps them.
struct compact_string_heap {
    using allocate_fn = void* (*)(std::size_t bytes);
    using release_fn = void (*)(void* block);
    static allocate_fn allocate;
    static release_fn release;
};

template <class CharT, bool Wipe>
class basic_compact_string {
    static_assert(sizeof(CharT) == 1 || sizeof(CharT) == 2, "narrow or UTF-16 only");

public:
    using value_type = CharT;
    using size_type = std::size_t;

    static constexpr size_type kInlineCapacity = 24 / sizeof(CharT) - 1;
    // Longest text the growth rule accepts.
    static constexpr size_type kMaxLength = (sizeof(CharT) == 1 ? ~std::uint64_t{0} : ~std::uint64_t{0} >> 1) - 2;

    basic_compact_string() noexcept { set_inline_size(0); }
    basic_compact_string(const CharT* text, size_type count) : basic_compact_string() { assign(text, count); }
    basic_compact_string(const basic_compact_string& other) : basic_compact_string() {
        assign(other.data(), other.size());
    }
    // Takes the heap block or copies the inline characters; the source is left empty
    // (the wiping form zeroes the inline characters it leaves behind).
    basic_compact_string(basic_compact_string&& other) noexcept {
        std::memcpy(m_raw, other.m_raw, sizeof(m_raw));
        if (Wipe && !other.is_heap()) wipe(other.inline_data(), other.size());
        other.set_inline_size(0);
    }
    basic_compact_string& operator=(const basic_compact_string& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    basic_compact_string& operator=(basic_compact_string&& other) noexcept {
        if (this != &other) {
            release_storage();
            std::memcpy(m_raw, other.m_raw, sizeof(m_raw));
            if (Wipe && !other.is_heap()) wipe(other.inline_data(), other.size());
            other.set_inline_size(0);
        }
        return *this;
    }
    ~basic_compact_string() { release_storage(); }

    [[nodiscard]] bool is_heap() const noexcept { return (m_raw[23] & 0x80) != 0; }
    [[nodiscard]] size_type size() const noexcept {
        return is_heap() ? word(1) : kInlineCapacity - static_cast<size_type>(last_inline_element());
    }
    [[nodiscard]] size_type length() const noexcept { return size(); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] size_type capacity() const noexcept {
        return is_heap() ? 2 * (word(2) & ~kHeapBit) - 1 : kInlineCapacity;
    }
    [[nodiscard]] const CharT* data() const noexcept {
        return is_heap() ? reinterpret_cast<const CharT*>(word(0)) : inline_data();
    }
    [[nodiscard]] CharT* data() noexcept {
        return is_heap() ? reinterpret_cast<CharT*>(word(0)) : inline_data();
    }
    [[nodiscard]] const CharT* c_str() const noexcept { return data(); }
    const CharT* begin() const noexcept { return data(); }
    const CharT* end() const noexcept { return data() + size(); }
    CharT* begin() noexcept { return data(); }
    CharT* end() noexcept { return data() + size(); }
    CharT& operator[](size_type i) noexcept { return data()[i]; }
    const CharT& operator[](size_type i) const noexcept { return data()[i]; }

    // The string holds exactly these characters; std::bad_alloc leaves it unchanged.
    void assign(const CharT* text, size_type count) {
        const size_type old = size();
        if (count <= capacity()) {
            CharT* d = data();
            // memmove wants valid pointers even for nothing; an empty text may come as null.
            if (count != 0) std::memmove(d, text, count * sizeof(CharT));
            if (Wipe && count < old) wipe(d + count, old - count);
            set_size(count);
            return;
        }
        size_type elements = 0;
        CharT* block = grow_block(count, elements);
        if (!block) throw std::bad_alloc();
        std::memcpy(block, text, count * sizeof(CharT));
        replace_storage(block, elements, count);
        set_size(count);
    }

    void push_back(CharT c) {
        const size_type n = size();
        if (n == capacity()) {
            size_type elements = 0;
            CharT* block = grow_block(n + 1, elements);
            if (!block) throw std::bad_alloc();
            std::memcpy(block, data(), n * sizeof(CharT));
            replace_storage(block, elements, n);
        }
        data()[n] = c;
        set_size(n + 1);
    }

    void append(const CharT* text, size_type count) {
        const size_type n = size();
        if (count > kMaxLength - n) throw std::bad_alloc();
        if (n + count > capacity()) {
            size_type elements = 0;
            CharT* block = grow_block(n + count, elements);
            if (!block) throw std::bad_alloc();
            std::memcpy(block, data(), n * sizeof(CharT));
            std::memcpy(block + n, text, count * sizeof(CharT));
            replace_storage(block, elements, n);
        } else if (count != 0) {
            std::memmove(data() + n, text, count * sizeof(CharT));
        }
        set_size(n + count);
    }

    // A block of exactly (count + 2) & ~1 elements once the inline room is too small.
    void reserve(size_type count) {
        if (count <= capacity()) return;
        if (count > kMaxLength) throw std::bad_alloc();
        const size_type elements = (count + 2) & ~size_type{1};
        CharT* block = static_cast<CharT*>(compact_string_heap::allocate(elements * sizeof(CharT)));
        if (!block) throw std::bad_alloc();
        const size_type n = size();
        std::memcpy(block, data(), n * sizeof(CharT));
        replace_storage(block, elements, n);
        set_size(n);
    }

    // Pointer to the old end, or null (string unchanged) when it cannot grow.
    CharT* resize(size_type count, CharT fill = CharT()) {
        const size_type n = size();
        if (count > capacity()) {
            size_type elements = 0;
            CharT* block = grow_block(count, elements);
            if (!block) return nullptr;
            std::memcpy(block, data(), n * sizeof(CharT));
            replace_storage(block, elements, n);
        }
        CharT* d = data();
        if (count > n) {
            for (size_type i = n; i < count; ++i) d[i] = fill;
        } else if (Wipe && count < n) {
            wipe(d + count, n - count);
        }
        set_size(count);
        return d + n;
    }

    // Replaces [pos, pos + count) by the text; returns where the text landed, or null
    // (string unchanged) when it cannot grow.
    CharT* replace(size_type pos, size_type count, const CharT* text, size_type textLength) {
        const size_type n = size();
        if (pos > n) pos = n;
        if (count > n - pos) count = n - pos;
        const size_type tail = n - pos - count;
        if (textLength > kMaxLength - (n - count)) return nullptr;
        const size_type newLength = n - count + textLength;
        if (newLength <= capacity()) {
            CharT* d = data();
            // Text taken from this string itself: copy it before the tail moves.
            if (textLength != 0 && text < d + n && text + textLength > d) {
                try {
                    basic_compact_string copy(text, textLength);
                    return replace(pos, count, copy.data(), textLength);
                } catch (const std::bad_alloc&) {
                    return nullptr;
                }
            }
            std::memmove(d + pos + textLength, d + pos + count, tail * sizeof(CharT));
            if (textLength != 0) std::memmove(d + pos, text, textLength * sizeof(CharT));
            if (Wipe && newLength < n) wipe(d + newLength, n - newLength);
            set_size(newLength);
            return d + pos;
        }
        size_type elements = 0;
        CharT* block = grow_block(newLength, elements);
        if (!block) return nullptr;
        const CharT* d = data();
        std::memcpy(block, d, pos * sizeof(CharT));
        std::memcpy(block + pos, text, textLength * sizeof(CharT));
        std::memcpy(block + pos + textLength, d + pos + count, tail * sizeof(CharT));
        replace_storage(block, elements, n);
        set_size(newLength);
        return block + pos;
    }

    void clear() noexcept {
        if (Wipe) wipe(data(), size());
        set_size(0);
    }

    void swap(basic_compact_string& other) noexcept {
        unsigned char tmp[24];
        std::memcpy(tmp, m_raw, 24);
        std::memcpy(m_raw, other.m_raw, 24);
        std::memcpy(other.m_raw, tmp, 24);
        if (Wipe) wipe(tmp, sizeof(tmp));
    }

    friend bool operator==(const basic_compact_string& a, const basic_compact_string& b) noexcept {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(CharT)) == 0;
    }
    friend bool operator!=(const basic_compact_string& a, const basic_compact_string& b) noexcept {
        return !(a == b);
    }

private:
    static constexpr std::uint64_t kHeapBit = std::uint64_t{1} << 63;

    static void wipe(void* p, size_type elements) noexcept {
        // volatile so the zeroing of memory about to be freed is not dropped.
        volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
        for (size_type i = 0; i < elements * sizeof(CharT); ++i) bytes[i] = 0;
    }

    std::uint64_t word(int i) const noexcept {
        std::uint64_t w;
        std::memcpy(&w, m_raw + 8 * i, 8);
        return w;
    }
    void set_word(int i, std::uint64_t w) noexcept { std::memcpy(m_raw + 8 * i, &w, 8); }

    CharT* inline_data() noexcept { return reinterpret_cast<CharT*>(m_raw); }
    const CharT* inline_data() const noexcept { return reinterpret_cast<const CharT*>(m_raw); }
    CharT last_inline_element() const noexcept { return inline_data()[kInlineCapacity]; }

    void set_inline_size(size_type n) noexcept {
        inline_data()[n] = 0;
        inline_data()[kInlineCapacity] = static_cast<CharT>(kInlineCapacity - n);
    }
    // Writes the terminator and the length for either form.
    void set_size(size_type n) noexcept {
        if (is_heap()) {
            reinterpret_cast<CharT*>(word(0))[n] = 0;
            set_word(1, n);
        } else {
            set_inline_size(n);
        }
    }

    // Block for n elements by the growth rule (its size in elements in `elements`), or null.
    CharT* grow_block(size_type n, size_type& elements) const noexcept {
        const size_type c = capacity();
        const size_type length = size();
        const size_type extra = n - length;
        // c + extra must not wrap: refuse before adding when extra exceeds the room left.
        if (n > kMaxLength || extra > kMaxLength - length || extra > kMaxLength - c) return nullptr;
        elements = extra < c ? 2 * c : c + extra;
        if (elements > kMaxLength) elements = kMaxLength;
        elements = (elements + 2) & ~size_type{1};
        if (elements > ~size_type{0} / sizeof(CharT)) return nullptr;
        return static_cast<CharT*>(compact_string_heap::allocate(elements * sizeof(CharT)));
    }
    // Releases the old storage (wiping it in the wiping form) and switches to the block;
    // the caller writes the terminator.
    void replace_storage(CharT* block, size_type elements, size_type length) noexcept {
        release_storage();
        set_word(0, reinterpret_cast<std::uint64_t>(block));
        set_word(2, (elements / 2) | kHeapBit);
        set_word(1, length);
    }
    void release_storage() noexcept {
        if (is_heap()) {
            CharT* block = reinterpret_cast<CharT*>(word(0));
            if (Wipe) wipe(block, word(1));
            compact_string_heap::release(block);
        } else if (Wipe) {
            wipe(inline_data(), size());
        }
    }

    alignas(8) unsigned char m_raw[24];
};

template <class CharT>
using compact_string = basic_compact_string<CharT, false>;
template <class CharT>
using secure_compact_string = basic_compact_string<CharT, true>;

}  // namespace ura::detail
