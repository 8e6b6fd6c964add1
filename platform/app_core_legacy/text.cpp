/*
 * Converts UTF-16 text to UTF-8 in one pass: each step reads one code point, from one or two
 * units, and appends one to four bytes.
 */
#include "text.h"

namespace app_core::standin {

std::string Utf8Of(const ura::types::string16_t& text) {
    std::string out;
    out.reserve(text.size());
    const char16_t* data = text.data();
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        char32_t code = data[i];
        // The bound on i + 1 keeps a high surrogate at the end of the text from reading past it.
        // Units D83D DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600, and ++i consumes the second
        // unit.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < size && data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (data[++i] - 0xDC00);
        else if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace app_core::standin
