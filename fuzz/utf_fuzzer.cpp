// The UTF-8, UTF-16, UTF-32 and locale conversions over arbitrary bytes. The input is read as
// bytes, as UTF-16 units and as UTF-32 code points; the pairs that promise a round trip must
// give back what went in.

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "ura/result.h"
#include "ura/text/conversions.h"
#include "ura/text/secure_conversions.h"

namespace {

using ura::text::string16_t;
using Secure8 = ura::detail::secure_compact_string<char>;
using Secure16 = ura::detail::secure_compact_string<char16_t>;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

template <class A, class B>
bool SameUnits(const A* a, std::size_t aSize, const B* b, std::size_t bSize) {
    static_assert(sizeof(A) == sizeof(B), "same unit width");
    return aSize == bSize && (aSize == 0 || std::memcmp(a, b, aSize * sizeof(A)) == 0);
}

bool HasLoneSurrogate(const char16_t* units, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

void Utf8AndUtf16(const std::string& bytes) {
    // Any byte string survives the escape units (0xD880-0xD8FF) and back.
    const string16_t units = ura::text::ConvertUtf8ToUtf16(bytes);
    Check(ura::text::ConvertUtf16ToStdString(units) == bytes);
    // Without a lone surrogate the input was well-formed UTF-8: the plain writer gives it back.
    if (!HasLoneSurrogate(units.data(), units.size())) Check(ura::text::ConvertUtf16ToUtf8(units) == bytes);
}

void Utf16AndUtf8(const std::vector<char16_t>& units) {
    const std::string utf8 = ura::text::ConvertUtf16ToUtf8(units.data(), units.size());
    const std::string escaped = ura::text::ConvertUtf16ToStdString(units.data(), units.size());
    std::string multibyte;
    bool converted = true;
    try {
        multibyte = ura::text::ConvertUtf16ToMultibyte(units.data(), units.size());
    } catch (const std::bad_cast&) {
        converted = false;
    }
    const std::string lossy = ura::text::ConvertUtf16ToMultibyteLossy(units.data(), units.size());
    if (HasLoneSurrogate(units.data(), units.size())) return;
    const string16_t back = ura::text::ConvertUtf8ToUtf16(utf8);
    Check(SameUnits(back.data(), back.size(), units.data(), units.size()));
    Check(escaped == utf8);
    // Valid UTF-16 has a multibyte form under a UTF-8 locale: UTF-8 itself.
    Check(converted && multibyte == utf8 && lossy == utf8);
}

void Utf32(const std::vector<wchar_t>& points) {
    try {
        const string16_t units = ura::text::ConvertUtf32ToUtf16(points.data(), points.size());
        for (wchar_t cp : points) Check(static_cast<std::uint32_t>(cp) <= 0x10FFFF);
        (void)ura::text::ConvertUtf16ToUtf8(units);
    } catch (const std::bad_cast&) {
    }
}

// Under a UTF-8 locale the multibyte pair is UTF-8 itself.
void Multibyte(const std::string& bytes) {
    try {
        const string16_t units = ura::text::ConvertMultibyteToUtf16(bytes);
        const string16_t decoded = ura::text::ConvertUtf8ToUtf16(bytes);
        Check(SameUnits(units.data(), units.size(), decoded.data(), decoded.size()));
        Check(ura::text::ConvertUtf16ToMultibyte(units) == bytes);
        Check(ura::text::ConvertUtf16ToMultibyteLossy(units) == bytes);
    } catch (const std::bad_cast&) {
    }
    const std::string utf8 = ura::text::ConvertMultibyteToUtf8(bytes);
    const string16_t decoded = ura::text::ConvertUtf8ToUtf16(utf8);
    Check(!HasLoneSurrogate(decoded.data(), decoded.size()));
}

// The positioned form: on success the units go from position on, the text before stays and the
// gap is zeros; on failure the target is untouched.
template <class Target, class Convert>
void Positioned(const std::string& bytes, std::size_t position, Convert convert) {
    static const char16_t kOld[] = u"old units in the target";
    const std::size_t oldSize = position % (sizeof(kOld) / sizeof(kOld[0]));
    Target target(kOld, oldSize);
    const ura::result_t result = convert(bytes, target, position);
    if (result != ura::sOk) {
        Check(result == ura::errors::eInvalidArgument || result == ura::errors::eOutOfMemory);
        Check(SameUnits(target.data(), target.size(), kOld, oldSize));
        return;
    }
    string16_t expected;
    try {
        expected = ura::text::ConvertMultibyteToUtf16(bytes);
    } catch (const std::bad_cast&) {
        Check(false);
    }
    Check(target.size() == position + expected.size());
    const std::size_t kept = oldSize < position ? oldSize : position;
    Check(SameUnits(target.data(), kept, kOld, kept));
    for (std::size_t i = kept; i < position; ++i) Check(target.data()[i] == 0);
    Check(SameUnits(target.data() + position, expected.size(), expected.data(), expected.size()));
}

void PositionedForms(const std::string& bytes, std::size_t position) {
    Positioned<string16_t>(bytes, position, [](const std::string& text, string16_t& target, std::size_t at) {
        return ura::text::ConvertMultibyteToUtf16(text.data(), text.data() + text.size(), target, at);
    });
    Positioned<Secure16>(bytes, position, [](const std::string& text, Secure16& target, std::size_t at) {
        return ura::text::ConvertMultibyteToUtf16(Secure8(text.data(), text.size()), target, at);
    });
}

void SecureBack(const std::string& bytes) {
    Secure16 units;
    if (ura::text::ConvertMultibyteToUtf16(Secure8(bytes.data(), bytes.size()), units, 0) != ura::sOk) return;
    const Secure8 back = ura::text::ConvertUtf16ToMultibyte(units);
    Check(SameUnits(back.data(), back.size(), bytes.data(), bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The program runs under a UTF-8 locale; so do the multibyte conversions here.
    if (!std::setlocale(LC_ALL, "C.UTF-8")) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Utf8AndUtf16(bytes);
    Multibyte(bytes);
    SecureBack(bytes);
    // Small positions only: a huge one is an allocation failure, not a parse.
    PositionedForms(bytes, size == 0 ? 0 : data[0] % 64);

    std::vector<char16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    Utf16AndUtf8(units);

    std::vector<wchar_t> points(size / sizeof(wchar_t));
    if (!points.empty()) std::memcpy(points.data(), data, points.size() * sizeof(wchar_t));
    Utf32(points);
    return 0;
}
