// Base64: arbitrary bytes encode into both widths and decode back to themselves; arbitrary text
// decodes under every option set, refusing only with the decoder's own exceptions.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ura/text/base64.h"

namespace {

using Bytes = ura::types::vector_t<std::uint8_t>;
using Secure8 = ura::detail::secure_compact_string<char>;
using Secure16 = ura::detail::secure_compact_string<char16_t>;
namespace text = ura::text;

// Traps rather than asserts, so a failed check ends the run in builds with NDEBUG as well.
void Check(bool condition) {
    if (!condition) __builtin_trap();
}

template <class A>
bool SameBytes(const A& decoded, const std::uint8_t* data, std::size_t size) {
    // The sizes are compared first, so memcmp never reads past either buffer; the zero test keeps
    // it from being called with the null pointers that empty data may have.
    return decoded.size() == size && (size == 0 || std::memcmp(decoded.data(), data, size) == 0);
}

template <class CharT>
void DecodesBack(const CharT* encoded, std::size_t length, const std::uint8_t* data, std::size_t size) {
    Check(SameBytes(text::Base64Decode<Bytes>(encoded, length, text::detail::base64_none), data, size));
    Check(SameBytes(text::Base64Decode<Secure8>(encoded, length, text::detail::base64_none), data, size));
    // Padding skipped: the same bytes.
    Check(SameBytes(text::Base64Decode<Bytes>(encoded, length, text::detail::skip_padding), data, size));
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
    const auto narrow = text::Base64Encode<Secure8>(data, size);
    const auto wide = text::Base64Encode<Secure16>(data, size);
    // Each started group of three bytes gives four characters, padding included: 4 bytes give (4 +
    // 2) / 3 * 4 = 8, and none give 0.
    Check(narrow.size() == (size + 2) / 3 * 4);
    Check(wide.size() == narrow.size());
    // The size check above keeps this index inside the wide text too.
    for (std::size_t i = 0; i < narrow.size(); ++i) Check(static_cast<char16_t>(narrow.data()[i]) == wide.data()[i]);
    DecodesBack(narrow.data(), narrow.size(), data, size);
    DecodesBack(wide.data(), wide.size(), data, size);
}

// Any exception other than the two caught here escapes and ends the run as a finding.
template <class Output, class CharT>
void DecodeAnything(const CharT* units, std::size_t length, std::uint8_t options) {
    try {
        const Output out = text::Base64Decode<Output>(units, length, options);
        // Every four characters read give at most three bytes.
        Check(out.size() <= (length + 3) / 4 * 3);
    } catch (const text::bad_base64_character_exception&) {
    } catch (const std::out_of_range&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RoundTrip(data, size);

    // Empty input still gets the round trip above, but has no byte to take options from.
    if (size == 0) return 0;
    // The mask drops all bits but those of the two flags.
    const std::uint8_t options = data[0] & (text::detail::skip_padding | text::detail::skip_invalid);
    const char* narrow = reinterpret_cast<const char*>(data + 1);
    DecodeAnything<Bytes>(narrow, size - 1, options);
    DecodeAnything<Secure8>(narrow, size - 1, options);
    // An odd last byte is dropped: size 6 leaves 5 bytes after the options, so 2 units. They are
    // copied because data + 1 may not be aligned for char16_t.
    std::vector<char16_t> wide((size - 1) / 2);
    if (!wide.empty()) std::memcpy(wide.data(), data + 1, wide.size() * sizeof(char16_t));
    DecodeAnything<Bytes>(wide.data(), wide.size(), options);
    return 0;
}
