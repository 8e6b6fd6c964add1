#pragma once

// Conversions between the framework's UTF-16 strings and UTF-8, the locale's multibyte
// text and UTF-32. Each is a pure function; the multibyte ones depend on LC_CTYPE.
// Content that cannot be converted throws std::bad_cast, memory std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "ura/result.h"
#include "ura/types/string.h"

namespace ura::text {

using types::string16_t;
using types::string8_t;

// A code point above 0x10FFFF throws std::bad_cast.
string16_t ConvertUtf32ToUtf16(const wchar_t* text, std::size_t length);
string16_t ConvertUtf32ToUtf16(const std::wstring& text);
// A wide literal; its terminating zero is not converted.
template <std::size_t N>
string16_t ConvertUtf32ToUtf16(const wchar_t (&literal)[N]) {
    return ConvertUtf32ToUtf16(literal, N - 1);
}

// Locale multibyte to UTF-16; an invalid or incomplete sequence throws std::bad_cast.
// A null pointer is the empty text.
string16_t ConvertMultibyteToUtf16(const char* text);
string16_t ConvertMultibyteToUtf16(const std::string& text);
// Writes the converted units into target from position on and sets its size to
// position + count (zeros between its old end and position). Returns 0,
// errors::eInvalidArgument for content or errors::eOutOfMemory; target is untouched on failure.
result_t ConvertMultibyteToUtf16(const char* first, const char* last, string16_t& target, std::size_t position);

// UTF-8 decoded without the locale; every byte that starts no valid sequence becomes the
// unit 0xD800 + byte, so ConvertUtf16ToStdString gives the same bytes back.
string16_t ConvertUtf8ToUtf16(const std::string& text);

// Lone surrogates are written as 3-byte sequences.
std::string ConvertUtf16ToUtf8(const char16_t* text, std::size_t length);
std::string ConvertUtf16ToUtf8(const string16_t& text);

// The inverse of ConvertUtf8ToUtf16: the escape units 0xD880-0xD8FF become their bytes
// again; any other lone surrogate becomes U+FFFD, so outside text cannot smuggle in
// arbitrary bytes ('/', '.', NUL) through it.
std::string ConvertUtf16ToStdString(const char16_t* text, std::size_t length);
std::string ConvertUtf16ToStdString(const string16_t& text);

// A character that wcrtomb rejects throws std::bad_cast.
std::string ConvertUtf16ToMultibyte(const char16_t* text, std::size_t length);
std::string ConvertUtf16ToMultibyte(const string16_t& text);
// Rejected characters become '?'; never throws (empty on failure).
std::string ConvertUtf16ToMultibyteLossy(const char16_t* text, std::size_t length) noexcept;
std::string ConvertUtf16ToMultibyteLossy(const string16_t& text) noexcept;

// Bytes that start no character, and code points above 0x10FFFF, become '?'.
std::string ConvertMultibyteToUtf8(const std::string& text);

std::string ToStdString(const string8_t& text);
// The copy uses the C heap whatever the source used.
string16_t CopyUtf16(const char16_t* text, std::size_t length);

namespace detail {
template <class To>
struct caster;
template <>
struct caster<string16_t> {
    static string16_t cast(const std::string& from) { return ConvertMultibyteToUtf16(from); }
};
template <>
struct caster<std::string> {
    static std::string cast(const string16_t& from) { return ConvertUtf16ToMultibyte(from); }
};
}  // namespace detail

// Cast<string16_t>(narrow text) is ConvertMultibyteToUtf16; Cast<std::string>(string16_t)
// is ConvertUtf16ToMultibyte.
template <class To, class From>
To Cast(const From& from) {
    return detail::caster<To>::cast(from);
}

namespace detail {

// Settings of the number-to-text helpers.
struct format_spec {
    std::uint32_t width = 0;   // 0: no padding
    std::uint32_t base = 10;   // 2-36
    std::int32_t precision = -1;
    std::int32_t alignment = 1;  // 1 fill before the prefix, 0 between prefix and digits, -1 after the digits
    std::uint32_t fill = 0x20;   // above 0xFFFF: no fill
    std::uint8_t flags = 0;      // non-zero asks for the base prefix
};

extern const char16_t kDigits[37];  // "0123456789abcdefghijklmnopqrstuvwxyz"

// Appends the prefix and the digits, padded to the width the format asks for.
void append_padded(string16_t& out, const format_spec& spec, const char16_t* digits, std::size_t digitCount,
                   const char16_t* prefix, std::size_t prefixCount);

// The literal followed by the decimal digits of value.
string16_t concat_decimal(const char16_t* literal, std::uint64_t value);

// Appends the range re-encoded pair by pair: a unit in 0xD800-0xDFFF pairs with whatever
// follows it; one left alone at the end becomes U+FFFD.
void append_from_transcoding_iterator(string16_t& target, const char16_t* first, const char16_t* last);

}  // namespace detail

}  // namespace ura::text

namespace ura::types {

// Inserts the locale's multibyte form; nothing at all when a character cannot be converted.
std::ostream& operator<<(std::ostream& out, const string16_t& text);

}  // namespace ura::types
