#pragma once

// Code point helpers shared by the text conversions.

#include <cstddef>
#include <cstdint>

namespace ura::text::unicode {

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint32_t kReplacementCharacter = 0xFFFD;
// ConvertUtf8ToUtf16 writes a byte b that starts no valid sequence as kByteEscapeBase + b.
constexpr std::uint32_t kByteEscapeBase = 0xD800;

constexpr bool IsSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
constexpr bool IsHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsByteEscape(std::uint32_t u) { return u >= 0xD880 && u <= 0xD8FF; }
constexpr std::uint32_t CombineSurrogates(std::uint32_t high, std::uint32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

constexpr std::size_t Utf16Length(std::uint32_t cp) { return cp > 0xFFFF ? 2 : 1; }
constexpr std::size_t Utf8Length(std::uint32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Values up to 0xFFFF (surrogates included) as one unit, the rest as a pair.
inline std::size_t WriteUtf16(std::uint32_t cp, char16_t* out) {
    if (cp <= 0xFFFF) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

inline std::size_t WriteUtf8(std::uint32_t cp, char* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// One well-formed UTF-8 sequence at p: its length, or 0 when the byte starts none
// (stray continuation, cut off, overlong, surrogate, above 0x10FFFF).
inline std::size_t DecodeUtf8(const unsigned char* p, std::size_t left, std::uint32_t& cp) {
    const unsigned char b = p[0];
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    if ((b & 0xE0) == 0xC0) {
        if (!cont(1)) return 0;
        cp = (std::uint32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
        return cp >= 0x80 ? 2 : 0;
    }
    if ((b & 0xF0) == 0xE0) {
        if (!cont(1) || !cont(2)) return 0;
        cp = (std::uint32_t(b & 0x0F) << 12) | (std::uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return cp >= 0x800 && !IsSurrogate(cp) ? 3 : 0;
    }
    if ((b & 0xF8) == 0xF0) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        cp = (std::uint32_t(b & 0x07) << 18) | (std::uint32_t(p[1] & 0x3F) << 12) |
             (std::uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return cp >= 0x10000 && cp <= kMaxCodePoint ? 4 : 0;
    }
    return 0;
}

// Calls fn with each code point of UTF-16 text: a valid surrogate pair joined, any other unit
// (a lone surrogate included) as it is.
template <class Fn>
void ForEachCodePoint(const char16_t* text, std::size_t length, Fn fn) {
    for (std::size_t i = 0; i < length;) {
        const std::uint32_t u = text[i];
        if (IsHighSurrogate(u) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            fn(CombineSurrogates(u, text[i + 1]));
            i += 2;
        } else {
            fn(u);
            i += 1;
        }
    }
}

}  // namespace ura::text::unicode
