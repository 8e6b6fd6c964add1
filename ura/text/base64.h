#pragma once

// Base64 (RFC 4648 alphabet, '=' padding) through cursors, into wiping strings or byte
// vectors. Secrets pass through here, so the string outputs wipe what they give up.

#include <string.h>

#include <boost/container/static_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "ura/rtl/object.h"
#include "ura/text/base64_error.h"
#include "ura/types/compact_string.h"
#include "ura/types/vector.h"

namespace ura::text {

namespace detail {

// "A-Za-z0-9+/" then the padding character at index 64.
extern const char kBase64Alphabet[66];
// Index of each 7-bit byte: 0-63 digits, 64 padding, 65 anything else.
extern const std::uint8_t kBase64Reverse[128];

constexpr std::uint8_t kBase64Padding = 64;
constexpr std::uint8_t kBase64Invalid = 65;

// Bytes to encode, with the alphabet indices read but not yet emitted.
class base64_encode_cursor {
public:
    base64_encode_cursor(const void* first, const void* last) noexcept
        : current(static_cast<const unsigned char*>(first)), end(static_cast<const unsigned char*>(last)) {}
    base64_encode_cursor(const void* data, std::size_t size) noexcept
        : base64_encode_cursor(data, static_cast<const unsigned char*>(data) + size) {}

    const unsigned char* current;
    const unsigned char* end;
    boost::container::static_vector<std::uint8_t, 4> pending;  // popped from the back
};

enum base64_options : std::uint8_t {
    base64_none = 0,
    skip_padding = 2,  // padding is skipped anywhere; a last group of 2 or 3 digits is accepted
    skip_invalid = 4,  // every byte that is neither a digit nor padding is skipped
};

// Base64 text (8-bit or UTF-16 units) with a one-character look-ahead. Construction
// skips everything before the first digit, whatever the options.
template <class CharT>
class base64_decode_cursor {
public:
    base64_decode_cursor(const CharT* first, const CharT* last, std::uint8_t opts = base64_none) noexcept
        : current(first), end(last), options(opts) {
        while (current != end) {
            const std::uint8_t v = Lookup(*current++);
            if (v < kBase64Padding) {
                value = v;
                has_value = true;
                return;
            }
        }
    }

    static std::uint8_t Lookup(CharT c) noexcept {
        const auto u = static_cast<std::make_unsigned_t<CharT>>(c);
        return u >= 0x80 ? kBase64Invalid : kBase64Reverse[u];
    }

    // The next character the options let through, which becomes the look-ahead; false at the end.
    bool Read(std::uint8_t& out) noexcept {
        for (;;) {
            if (current == end) {
                has_value = false;
                return false;
            }
            const std::uint8_t v = Lookup(*current++);
            if (v == kBase64Padding && (options & skip_padding)) continue;
            if (v == kBase64Invalid && (options & skip_invalid)) continue;
            value = v;
            has_value = true;
            out = v;
            return true;
        }
    }

    const CharT* current;
    const CharT* end;
    std::uint8_t value = 0;
    bool has_value = false;
    std::uint8_t options;
    boost::container::static_vector<std::uint8_t, 3> pending;  // popped from the back
};

// Throws the invalid-character exception found at the given line of the decoder.
[[noreturn]] void ThrowBadBase64Character(std::uint32_t line);

// Decodes one group into the cursor's pending bytes.
template <class CharT>
void DecodeBase64Group(base64_decode_cursor<CharT>& cursor) {
    const bool padding = (cursor.options & skip_padding) != 0;
    auto push = [&](std::initializer_list<std::uint8_t> bytes) {
        for (auto it = bytes.end(); it != bytes.begin();) cursor.pending.push_back(*--it);
    };
    const std::uint8_t c0 = cursor.value;
    std::uint8_t c1 = 0, c2 = 0, c3 = 0, next = 0;
    const bool has1 = cursor.Read(c1);
    if (c0 >= kBase64Padding) ThrowBadBase64Character(287);
    if (!has1) throw std::out_of_range("Base64 encoded sequence unexpectedly ended after byte 0");
    if (c1 >= kBase64Padding) ThrowBadBase64Character(300);
    const auto first = static_cast<std::uint8_t>((c0 << 2) | (c1 >> 4));
    if (!cursor.Read(c2)) {
        if (!padding) throw std::out_of_range("Base64 encoded sequence unexpectedly ended after byte 1");
        push({first});
        return;
    }
    if (c2 == kBase64Invalid) ThrowBadBase64Character(321);
    const auto second = static_cast<std::uint8_t>(((c1 & 0x0F) << 4) | (c2 >> 2));
    if (!cursor.Read(c3)) {
        if (!padding) throw std::out_of_range("Base64 encoded sequence unexpectedly ended after byte 2");
        push({first, second});
        return;
    }
    const bool hasNext = cursor.Read(next);
    if (c3 == kBase64Invalid) ThrowBadBase64Character(342);
    if (c2 == kBase64Padding && c3 != kBase64Padding) ThrowBadBase64Character(346);
    if (c3 == kBase64Padding && hasNext)
        throw std::out_of_range("Base64 encoded sequence unexpectedly continues after padding characters!");
    if (c3 == kBase64Padding) {
        if (c2 == kBase64Padding)
            push({first});
        else
            push({first, second});
        return;
    }
    push({first, second, static_cast<std::uint8_t>(((c2 & 3) << 6) | c3)});
}

template <class Output>
struct base64_output;

template <class CharT>
struct base64_output<ura::detail::secure_compact_string<CharT>> {
    using type = ura::detail::secure_compact_string<CharT>;
    static type Make(const abi_v1_allocator&) { return type(); }
    static void Reserve(type& out, std::size_t n) { out.reserve(n); }
    static void Append(type& out, std::uint8_t c) { out.push_back(static_cast<CharT>(c)); }
    static void Wipe(type&) noexcept {}  // the string wipes itself
};

template <>
struct base64_output<ura::types::vector_t<std::uint8_t>> {
    using type = ura::types::vector_t<std::uint8_t>;
    static type Make(const abi_v1_allocator& allocator) { return type(allocator); }
    static void Reserve(type& out, std::size_t n) { out.reserve(n); }
    static void Append(type& out, std::uint8_t c) { out.push_back(c); }
    static void Wipe(type& out) noexcept {
        if (!out.empty()) explicit_bzero(out.data(), out.size());
    }
};

}  // namespace detail

// Output: secure_compact_string<char16_t> or secure_compact_string<char>.
template <class Output>
Output Base64Encode(detail::base64_encode_cursor cursor) {
    using Out = detail::base64_output<Output>;
    const std::size_t bytes = static_cast<std::size_t>(cursor.end - cursor.current);
    const std::size_t groups = bytes / 3 + (bytes % 3 ? 1 : 0);
    if (groups > (~std::size_t{0} - cursor.pending.size()) / 4) throw std::bad_alloc();
    Output out = Out::Make(abi_v1_allocator());
    Out::Reserve(out, cursor.pending.size() + groups * 4);
    for (;;) {
        if (!cursor.pending.empty()) {
            Out::Append(out, static_cast<std::uint8_t>(detail::kBase64Alphabet[cursor.pending.back()]));
            cursor.pending.pop_back();
            continue;
        }
        const std::size_t left = static_cast<std::size_t>(cursor.end - cursor.current);
        if (left == 0) break;
        const unsigned char* g = cursor.current;
        std::uint8_t idx[4];
        idx[0] = g[0] >> 2;
        if (left >= 3) {
            idx[1] = static_cast<std::uint8_t>(((g[0] & 3) << 4) | (g[1] >> 4));
            idx[2] = static_cast<std::uint8_t>(((g[1] & 0x0F) << 2) | (g[2] >> 6));
            idx[3] = g[2] & 0x3F;
            cursor.current += 3;
        } else if (left == 2) {
            idx[1] = static_cast<std::uint8_t>(((g[0] & 3) << 4) | (g[1] >> 4));
            idx[2] = static_cast<std::uint8_t>((g[1] & 0x0F) << 2);
            idx[3] = detail::kBase64Padding;
            cursor.current += 2;
        } else {
            idx[1] = static_cast<std::uint8_t>((g[0] & 3) << 4);
            idx[2] = idx[3] = detail::kBase64Padding;
            cursor.current += 1;
        }
        for (int i = 3; i >= 0; --i) cursor.pending.push_back(idx[i]);
    }
    return out;
}

template <class Output>
Output Base64Encode(const void* data, std::size_t size) {
    return Base64Encode<Output>(detail::base64_encode_cursor(data, size));
}

// Output: vector_t<uint8_t> (its buffer from allocator, the C heap when null) or
// secure_compact_string<char>. Malformed text throws bad_base64_character_exception
// or std::out_of_range; the partial output is wiped before it is released, since what a
// failed decode holds may be most of a secret.
template <class Output, class CharT>
Output Base64Decode(detail::base64_decode_cursor<CharT> cursor, const abi_v1_allocator& allocator = abi_v1_allocator()) {
    using Out = detail::base64_output<Output>;
    Output out = Out::Make(allocator);
    const std::size_t units = static_cast<std::size_t>(cursor.end - cursor.current) + (cursor.has_value ? 1 : 0);
    // Reserved in full, so appending never moves the bytes and leaves a copy behind.
    Out::Reserve(out, cursor.pending.size() + (units / 4 + (units % 4 + 3) / 4) * 3);
    try {
        for (;;) {
            if (!cursor.pending.empty()) {
                Out::Append(out, cursor.pending.back());
                cursor.pending.pop_back();
                continue;
            }
            if (!cursor.has_value) break;
            detail::DecodeBase64Group(cursor);
        }
    } catch (...) {
        Out::Wipe(out);
        throw;
    }
    return out;
}

template <class Output, class CharT>
Output Base64Decode(const CharT* text, std::size_t length, std::uint8_t options,
                    const abi_v1_allocator& allocator = abi_v1_allocator()) {
    return Base64Decode<Output>(detail::base64_decode_cursor<CharT>(text, text + length, options), allocator);
}

}  // namespace ura::text
