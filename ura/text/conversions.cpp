/*
 * Converts text between UTF-16, UTF-8, UTF-32 and the C locale's multibyte encoding, and holds
 * helpers that append to UTF-16 strings. A typical conversion walks its input twice: one pass
 * validates and counts, the result is allocated at that size, and a second pass fills it. Both
 * passes must decide alike for every character, so LC_CTYPE has to stay the same during a
 * multibyte call. No state is kept between calls, and multibyte characters are converted one at a
 * time from a fresh mbstate_t.
 */
#include "ura/text/conversions.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <functional>
#include <limits>
#include <ostream>
#include <typeinfo>

#include "ura/text/unicode.h"
#include "ura/types/compact_string.h"

namespace ura::text {

using namespace unicode;

namespace {

// A new string16_t of exactly count units, zero-filled; length limits surface as bad_alloc.
string16_t SizedUtf16(std::size_t count) {
    string16_t out;
    if (count == 0) return out;
    // resize reports a count past its limit as length_error; as bad_alloc, callers have one
    // exception for memory and bad_cast for content.
    try {
        out.resize(count);
    } catch (const std::length_error&) {
        throw std::bad_alloc();
    }
    return out;
}

std::string SizedString(std::size_t count) {
    try {
        return std::string(count, '\0');
    } catch (const std::length_error&) {
        throw std::bad_alloc();
    }
}

// One locale character at rest of input; 0 for a failure (invalid, incomplete, empty).
std::size_t DecodeMultibyte(const char* p, std::size_t left, std::uint32_t& cp) noexcept {
    std::mbstate_t state{};
    wchar_t wc = 0;
    const std::size_t r = std::mbrtowc(&wc, p, left, &state);
    // The two cast values are mbrtowc's codes for invalid and incomplete sequences. It returns 0
    // for a NUL, so callers must step over NUL bytes themselves.
    if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2) || r == 0 || r > left) return 0;
    cp = static_cast<std::uint32_t>(wc);
    return r;
}

// The locale's bytes of one character into buffer; 0 when wcrtomb rejects it.
std::size_t EncodeMultibyte(std::uint32_t cp, char (&buffer)[MB_LEN_MAX]) noexcept {
    std::mbstate_t state{};
    const std::size_t r = std::wcrtomb(buffer, static_cast<wchar_t>(cp), &state);
    if (r == static_cast<std::size_t>(-1)) return 0;
    return r;
}

// Walks the locale text: first pass counts units, second writes them. Returns false on content.
bool MultibyteToUtf16(const char* first, const char* last, char16_t* out, std::size_t& count) noexcept {
    count = 0;
    for (const char* p = first; p < last;) {
        // DecodeMultibyte reports NUL as a failure, so it is handled here and embedded zeros
        // survive as zero units.
        if (*p == '\0') {
            if (out) out[count] = 0;
            ++count;
            ++p;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t used = DecodeMultibyte(p, static_cast<std::size_t>(last - p), cp);
        if (used == 0 || cp > kMaxCodePoint) return false;
        // With out null only count moves. Otherwise count is also the write index, so out must
        // hold the units counted by the first pass.
        if (out) WriteUtf16(cp, out + count);
        count += Utf16Length(cp);
        p += used;
    }
    return true;
}

// Throws bad_cast when a character cannot be converted.
std::string Utf16ToMultibyte(const char16_t* text, std::size_t length) {
    std::size_t count = 0;
    char scratch[MB_LEN_MAX];
    ForEachCodePoint(text, length, [&](std::uint32_t cp) {
        if (cp == 0) {
            ++count;
            return;
        }
        const std::size_t n = EncodeMultibyte(cp, scratch);
        if (n == 0) throw std::bad_cast();
        count += n;
    });
    std::string out = SizedString(count);
    std::size_t at = 0;
    ForEachCodePoint(text, length, [&](std::uint32_t cp) {
        if (cp == 0) {
            out[at++] = '\0';
            return;
        }
        // No check for 0: the first pass accepted these same characters, which holds as long as
        // the locale is unchanged.
        const std::size_t n = EncodeMultibyte(cp, scratch);
        std::memcpy(&out[at], scratch, n);
        at += n;
    });
    return out;
}

}  // namespace

string16_t ConvertUtf32ToUtf16(const wchar_t* text, std::size_t length) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto cp = static_cast<std::uint32_t>(text[i]);
        // A negative wchar_t becomes a huge unsigned value and is refused too. Surrogate values
        // pass as single units. U+0041 and U+1F600 count 1 + 2 = 3.
        if (cp > kMaxCodePoint) throw std::bad_cast();
        count += Utf16Length(cp);
    }
    string16_t out = SizedUtf16(count);
    char16_t* w = out.data();
    for (std::size_t i = 0; i < length; ++i) w += WriteUtf16(static_cast<std::uint32_t>(text[i]), w);
    return out;
}

string16_t ConvertUtf32ToUtf16(const std::wstring& text) { return ConvertUtf32ToUtf16(text.data(), text.size()); }

string16_t ConvertMultibyteToUtf16(const char* text) {
    // std::string must not be built from a null pointer. Text passed this way ends at its first
    // NUL.
    if (!text) return string16_t();
    return ConvertMultibyteToUtf16(std::string(text));
}

string16_t ConvertMultibyteToUtf16(const std::string& text) {
    std::size_t count = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (!MultibyteToUtf16(first, last, nullptr, count)) throw std::bad_cast();
    string16_t out = SizedUtf16(count);
    MultibyteToUtf16(first, last, out.data(), count);
    return out;
}

result_t ConvertMultibyteToUtf16(const char* first, const char* last, string16_t& target, std::size_t position) {
    std::size_t count = 0;
    // An empty range skips the walk, so two null pointers are accepted. Bad content returns before
    // target is touched.
    if (first != last && !MultibyteToUtf16(first, last, nullptr, count)) return errors::eInvalidArgument;
    // Checked so that position + count cannot wrap, a position past the limit included.
    if (position > string16_t::max_size() || count > string16_t::max_size() - position) return errors::eOutOfMemory;
    // With 3 units in target, position 5 and count 2, newSize is 7: indexes 3 and 4 become zeros,
    // 5 and 6 the text.
    const std::size_t newSize = position + count;
    try {
        // Capacity is obtained before the size changes, so a memory failure is reported while
        // target still has its old text.
        if (newSize > target.size()) target.reserve_extra(nullptr, newSize - target.size());
    } catch (...) {
        return errors::eOutOfMemory;
    }
    target.resize(newSize);  // within capacity now; zeros up to position
    if (count) MultibyteToUtf16(first, last, target.data() + position, count);
    return sOk;
}

string16_t ConvertUtf8ToUtf16(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < length;) {
        std::uint32_t cp;
        const std::size_t used = DecodeUtf8(bytes + i, length - i, cp);
        // The bytes 41 FF E2 82 AC count 1 + 1 + 1 units: 0x0041, the escape 0xD8FF and 0x20AC.
        // After a failure decoding resumes at the next byte.
        count += used ? Utf16Length(cp) : 1;
        i += used ? used : 1;
    }
    string16_t out = SizedUtf16(count);
    char16_t* w = out.data();
    for (std::size_t i = 0; i < length;) {
        std::uint32_t cp;
        const std::size_t used = DecodeUtf8(bytes + i, length - i, cp);
        // Only bytes from 0x80 up can fail, so escapes fall in 0xD880-0xD8FF. They cannot pair
        // with what follows, since a low surrogate is written only directly after its own high
        // one.
        if (used) {
            w += WriteUtf16(cp, w);
            i += used;
        } else {
            *w++ = static_cast<char16_t>(kByteEscapeBase + bytes[i]);
            i += 1;
        }
    }
    return out;
}

std::string ConvertUtf16ToUtf8(const char16_t* text, std::size_t length) {
    std::size_t count = 0;
    ForEachCodePoint(text, length, [&](std::uint32_t cp) {
        const std::size_t n = Utf8Length(cp);
        // Subtracting n from the limit, rather than adding it to count, keeps the test itself from
        // overflowing.
        if (count > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) - n) throw std::bad_alloc();
        count += n;
    });
    std::string out = SizedString(count);
    char* w = out.data();
    ForEachCodePoint(text, length, [&](std::uint32_t cp) { w += WriteUtf8(cp, w); });
    return out;
}

std::string ConvertUtf16ToUtf8(const string16_t& text) { return ConvertUtf16ToUtf8(text.data(), text.size()); }

namespace {
// What one unit or pair of ConvertUtf16ToStdString writes: a raw byte for a decoder
// escape, U+FFFD for any other lone surrogate, else the UTF-8 form.
std::size_t StdStringBytes(std::uint32_t cp, char* out) {
    // Escapes are surrogates too, so they must be tested before the replacement below. 0xD8FF
    // gives the byte 0xFF; 0xD82F is outside the escape range and becomes U+FFFD.
    if (IsByteEscape(cp)) {
        if (out) *out = static_cast<char>(cp - kByteEscapeBase);
        return 1;
    }
    if (IsSurrogate(cp)) cp = kReplacementCharacter;
    if (!out) return Utf8Length(cp);
    return WriteUtf8(cp, out);
}
}  // namespace

std::string ConvertUtf16ToStdString(const char16_t* text, std::size_t length) {
    std::size_t count = 0;
    ForEachCodePoint(text, length, [&](std::uint32_t cp) { count += StdStringBytes(cp, nullptr); });
    std::string out = SizedString(count);
    char* w = out.data();
    ForEachCodePoint(text, length, [&](std::uint32_t cp) { w += StdStringBytes(cp, w); });
    return out;
}

std::string ConvertUtf16ToStdString(const string16_t& text) {
    return ConvertUtf16ToStdString(text.data(), text.size());
}

std::string ConvertUtf16ToMultibyte(const char16_t* text, std::size_t length) {
    return Utf16ToMultibyte(text, length);
}

std::string ConvertUtf16ToMultibyte(const string16_t& text) { return Utf16ToMultibyte(text.data(), text.size()); }

std::string ConvertUtf16ToMultibyteLossy(const char16_t* text, std::size_t length) noexcept {
    std::string out;
    // The function is noexcept, so an allocation failure has to be caught here; out is then still
    // empty and gets returned.
    try {
        char scratch[MB_LEN_MAX];
        char question[MB_LEN_MAX];
        std::size_t questionLength = 0;
        bool failed = false;
        std::size_t count = 0;
        ForEachCodePoint(text, length, [&](std::uint32_t cp) {
            if (failed) return;
            if (cp == 0) {
                ++count;
                return;
            }
            std::size_t n = EncodeMultibyte(cp, scratch);
            if (n == 0) {
                // The encoding of '?' is looked up at the first rejected character and reused. If
                // the locale cannot encode it either, the whole result is empty.
                if (questionLength == 0) questionLength = EncodeMultibyte(u'?', question);
                if (questionLength == 0) {
                    failed = true;
                    return;
                }
                n = questionLength;
            }
            count += n;
        });
        if (failed) return std::string();
        out.assign(count, '\0');
        std::size_t at = 0;
        ForEachCodePoint(text, length, [&](std::uint32_t cp) {
            if (cp == 0) {
                out[at++] = '\0';
                return;
            }
            std::size_t n = EncodeMultibyte(cp, scratch);
            const char* bytes = scratch;
            // A character rejected here was rejected in the first pass too, so question and
            // questionLength are already filled.
            if (n == 0) {
                n = questionLength;
                bytes = question;
            }
            std::memcpy(&out[at], bytes, n);
            at += n;
        });
    } catch (...) {
    }
    return out;
}

std::string ConvertUtf16ToMultibyteLossy(const string16_t& text) noexcept {
    return ConvertUtf16ToMultibyteLossy(text.data(), text.size());
}

std::string ConvertMultibyteToUtf8(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // One walk for the count, one for the bytes.
    auto walk = [&](char* out) {
        std::size_t count = 0;
        for (const char* p = first; p < last;) {
            std::uint32_t cp = 0;
            std::size_t used = 1;
            if (*p == '\0') {
                cp = 0;
            } else {
                used = DecodeMultibyte(p, static_cast<std::size_t>(last - p), cp);
                // A byte that starts no character gives one '?' and the walk resumes at the next
                // byte. A value above the limit also gives one, but all its bytes are skipped.
                if (used == 0 || cp > kMaxCodePoint) {
                    cp = u'?';
                    if (used == 0) used = 1;
                }
            }
            count += out ? WriteUtf8(cp, out + count) : Utf8Length(cp);
            p += used;
        }
        return count;
    };
    std::string out = SizedString(walk(nullptr));
    walk(out.data());
    return out;
}

std::string ToStdString(const string8_t& text) { return std::string(text.data(), text.size()); }

string16_t CopyUtf16(const char16_t* text, std::size_t length) { return string16_t(text, length); }

namespace detail {

const char16_t kDigits[37] = u"0123456789abcdefghijklmnopqrstuvwxyz";

void append_padded(string16_t& out, const format_spec& spec, const char16_t* digits, std::size_t digitCount,
                   const char16_t* prefix, std::size_t prefixCount) {
    const std::size_t used = prefixCount + digitCount;
    // The comparison keeps the unsigned subtraction from wrapping. Width 6, prefix 0x and digits
    // 1F give pad 2; with fill '.', alignment 1 yields ..0x1F, 0 yields 0x..1F and -1 yields
    // 0x1F..
    const std::size_t pad = spec.width > used ? spec.width - used : 0;
    auto fill = [&] {
        if (pad && spec.fill <= 0xFFFF) out.append_fill(pad, spec.fill);
    };
    if (spec.alignment > 0) fill();
    out.append(prefix, prefixCount);
    if (spec.alignment == 0) fill();
    out.append(digits, digitCount);
    if (spec.alignment < 0) fill();
}

string16_t concat_decimal(const char16_t* literal, std::uint64_t value) {
    string16_t out(literal);
    // 20 digits hold the largest 64-bit value, 18446744073709551615.
    char16_t digits[20];
    std::size_t n = 0;
    // Runs at least once, so 0 gives one digit. Digits are stored from the end backwards: 42 puts
    // '2' at index 19 and '4' at 18, and the text starts at digits + 18.
    do {
        digits[sizeof(digits) / sizeof(digits[0]) - 1 - n] = kDigits[value % 10];
        value /= 10;
        ++n;
    } while (value);
    format_spec spec;
    append_padded(out, spec, digits + 20 - n, n, nullptr, 0);
    return out;
}

void append_from_transcoding_iterator(string16_t& target, const char16_t* first, const char16_t* last) {
    // A range of the target itself would be freed by the first push_back that regrows it.
    const std::less<const char16_t*> before;
    // std::less orders pointers into unrelated arrays, which the built-in < does not guarantee.
    // The test is true when the two ranges overlap.
    if (first != last && before(first, target.data() + target.size()) && before(target.data(), last)) {
        const string16_t copy(first, static_cast<std::size_t>(last - first));
        append_from_transcoding_iterator(target, copy.data(), copy.data() + copy.size());
        return;
    }
    for (const char16_t* p = first; p != last; ++p) {
        const std::uint32_t u = *p;
        if (!IsSurrogate(u)) {
            target.push_back(static_cast<char16_t>(u));
        } else if (p + 1 != last) {
            const std::uint32_t second = *++p;
            // The low ten bits of both units are kept and the surrogate tags put back. A valid
            // pair D83D DE00 comes out unchanged, while D83D 0041 becomes D83D DC41.
            target.push_back(static_cast<char16_t>(0xD800 | (u & 0x3FF)));
            target.push_back(static_cast<char16_t>(0xDC00 | (second & 0x3FF)));
        } else {
            target.push_back(static_cast<char16_t>(kReplacementCharacter));
        }
    }
}

}  // namespace detail

}  // namespace ura::text

namespace ura::types {

std::ostream& operator<<(std::ostream& out, const string16_t& text) {
    using namespace ura::text::unicode;
    // The whole text is collected first, so a character that fails halfway leaves nothing in the
    // stream.
    ura::detail::compact_string<char> bytes;
    try {
        char scratch[MB_LEN_MAX];
        for (std::size_t i = 0; i < text.size();) {
            std::uint32_t u = text[i];
            std::size_t units = 1;
            if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
                u = CombineSurrogates(u, text[i + 1]);
                units = 2;
            }
            if (u == 0) {
                bytes.push_back('\0');
            } else {
                std::mbstate_t state{};
                const std::size_t n = std::wcrtomb(scratch, static_cast<wchar_t>(u), &state);
                if (n == static_cast<std::size_t>(-1) || n == 0) return out;
                bytes.append(scratch, n);
            }
            i += units;
        }
    } catch (const std::bad_alloc&) {
        return out;
    }
    // write is unformatted: embedded zeros go out as they are, and a field width or fill set on
    // the stream plays no part.
    return out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ura::types
