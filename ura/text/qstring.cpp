/*
 * Hands text to Qt as UTF-8 bytes, going through an in-memory stream for string16_t.
 */
#include "ura/text/qstring.h"

#include <sstream>

#include "ura/text/conversions.h"

QString ToQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QString ToQString(const ura::types::string16_t& text) {
    try {
        std::ostringstream out;
        out << text;
        const std::string bytes = out.str();
        return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
    } catch (...) {
        // Any exception, a failed allocation included, ends as an empty string.
        return QString();
    }
}
