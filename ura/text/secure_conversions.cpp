#include "ura/text/secure_conversions.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <typeinfo>

#include "ura/text/unicode.h"

namespace ura::text {

using namespace unicode;
using ura::detail::secure_compact_string;

namespace {

// Zeroes the scratch copy of a secret character on every way out.
struct WipedScratch {
    char bytes[MB_LEN_MAX] = {};
    ~WipedScratch() {
        volatile char* p = bytes;
        for (std::size_t i = 0; i < sizeof(bytes); ++i) p[i] = 0;
    }
};

// Bytes of one character, or 0 when wcrtomb rejects it or gives nothing.
std::size_t Encode(std::uint32_t cp, WipedScratch& scratch) noexcept {
    std::mbstate_t state{};
    const std::size_t r = std::wcrtomb(scratch.bytes, static_cast<wchar_t>(cp), &state);
    return r == static_cast<std::size_t>(-1) ? 0 : r;
}

// Counts (out null) or writes the UTF-16 units of the locale text; false on content.
bool Decode(const char* first, const char* last, char16_t* out, std::size_t& count) noexcept {
    count = 0;
    for (const char* p = first; p < last;) {
        if (*p == '\0') {
            if (out) out[count] = 0;
            ++count;
            ++p;
            continue;
        }
        std::mbstate_t state{};
        wchar_t wc = 0;
        const std::size_t left = static_cast<std::size_t>(last - p);
        const std::size_t r = std::mbrtowc(&wc, p, left, &state);
        if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2) || r == 0 || r > left)
            return false;
        const auto cp = static_cast<std::uint32_t>(wc);
        if (cp > kMaxCodePoint) return false;
        if (out) WriteUtf16(cp, out + count);
        count += Utf16Length(cp);
        p += r;
    }
    return true;
}

}  // namespace

secure_compact_string<char> ConvertUtf16ToMultibyte(const secure_compact_string<char16_t>& text) {
    WipedScratch scratch;
    std::size_t count = 0;
    ForEachCodePoint(text.data(), text.size(), [&](std::uint32_t cp) {
        if (cp == 0) {
            ++count;
            return;
        }
        const std::size_t n = Encode(cp, scratch);
        if (n == 0) throw std::bad_cast();
        count += n;
    });
    secure_compact_string<char> out;
    if (count && !out.resize(count, '\0')) throw std::bad_alloc();
    char* w = out.data();
    ForEachCodePoint(text.data(), text.size(), [&](std::uint32_t cp) {
        if (cp == 0) {
            *w++ = '\0';
            return;
        }
        const std::size_t n = Encode(cp, scratch);
        std::memcpy(w, scratch.bytes, n);
        w += n;
    });
    return out;
}

result_t ConvertMultibyteToUtf16(const secure_compact_string<char>& text, secure_compact_string<char16_t>& target,
                                 std::size_t position) {
    const char* first = text.data();
    const char* last = first + text.size();
    std::size_t count = 0;
    if (!Decode(first, last, nullptr, count)) return errors::eInvalidArgument;
    // Checked so that position + count cannot wrap, a position past the limit included.
    constexpr std::size_t kLimit = secure_compact_string<char16_t>::kMaxLength;
    if (position > kLimit || count > kLimit - position) return errors::eOutOfMemory;
    // Zeros from the old end up to position; a shorter target has its cut units wiped.
    if (!target.resize(position + count, u'\0')) return errors::eOutOfMemory;
    if (count) Decode(first, last, target.data() + position, count);
    return sOk;
}

}  // namespace ura::text
