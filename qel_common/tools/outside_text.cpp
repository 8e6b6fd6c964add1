#include "qel_common/tools/outside_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qel::tools {

namespace {

// Room for "\u{HHHH}" and its zero, with space to spare for what snprintf cannot rule out.
struct Escape {
    char text[16];
};

bool IsBidiOrFormatControl(std::uint32_t cp) {
    return cp == 0x061C || (cp >= 0x200E && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// The line and paragraph separators break a displayed line as a newline does.
bool IsLineSeparator(std::uint32_t cp) {
    return cp == 0x2028 || cp == 0x2029;
}

// False when the code point is shown as it is.
bool EscapeOf(std::uint32_t cp, Escape& escape) {
    static constexpr char kLetters[] = "abtnvfr";  // U+0007..U+000D
    if (cp >= 0x07 && cp <= 0x0D) {
        escape.text[0] = '\\';
        escape.text[1] = kLetters[cp - 0x07];
        escape.text[2] = '\0';
        return true;
    }
    if (cp < 0x20 || cp == 0x7F) {
        std::snprintf(escape.text, sizeof(escape.text), "\\x%02X", static_cast<unsigned>(cp));
        return true;
    }
    if ((cp >= 0x80 && cp <= 0x9F) || IsBidiOrFormatControl(cp) || IsLineSeparator(cp)) {
        std::snprintf(escape.text, sizeof(escape.text), "\\u{%04X}", static_cast<unsigned>(cp));
        return true;
    }
    return false;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at text[at] (overlong forms and surrogates are not
// well-formed), or 0 when the byte starts none; cp receives its code point.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    return length;
}

}  // namespace

std::string EscapeOutsideText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    Escape escape{};
    for (std::size_t at = 0; at < utf8.size();) {
        std::uint32_t cp = 0;
        const std::size_t length = DecodeUtf8(utf8, at, cp);
        if (length == 0) {
            std::snprintf(escape.text, sizeof(escape.text), "\\x%02X", static_cast<unsigned char>(utf8[at]));
            out += escape.text;
            ++at;
            continue;
        }
        if (EscapeOf(cp, escape)) {
            out += escape.text;
        } else {
            out.append(utf8, at, length);
        }
        at += length;
    }
    return out;
}

QString EscapeOutsideText(const QString& text) {
    QString out;
    out.reserve(text.size());
    Escape escape{};
    for (int at = 0; at < text.size();) {
        const QChar unit = text.at(at);
        if (unit.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
            // Nothing outside the Basic Multilingual Plane is escaped.
            out += unit;
            out += text.at(at + 1);
            at += 2;
            continue;
        }
        const std::uint32_t cp = unit.unicode();
        if (unit.isSurrogate()) {
            std::snprintf(escape.text, sizeof(escape.text), "\\u{%04X}", static_cast<unsigned>(cp));
            out += QLatin1String(escape.text);
        } else if (EscapeOf(cp, escape)) {
            out += QLatin1String(escape.text);
        } else {
            out += unit;
        }
        ++at;
    }
    return out;
}

}  // namespace qel::tools
