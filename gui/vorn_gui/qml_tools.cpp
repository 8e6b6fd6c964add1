/*
 * Turns file paths and enumerations into text that models and QML can show. The path shortener
 * works as a pipeline: convert to UTF-8, escape control characters, split at slashes, drop folders
 * from the middle and join again. An exception anywhere in it is caught at the public function,
 * which falls back to plainer forms of the path. The other two functions are independent lookups,
 * and nothing is kept between calls but the constant escape table.
 */
#include "gui/vorn_gui/qml_tools.h"

#include <QMetaEnum>
#include <QMetaObject>

#include <array>
#include <stdexcept>
#include <vector>

#include "ura/exceptions/report.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"

namespace qel::tools {

namespace {

// Control character to its two-character escape; 0 where none.
const std::array<char, 32>& EscapeTable() {
    static const std::array<char, 32> kTable = [] {
        std::array<char, 32> table{};
        table['\a'] = 'a';
        table['\b'] = 'b';
        table['\t'] = 't';
        table['\n'] = 'n';
        table['\v'] = 'v';
        table['\f'] = 'f';
        table['\r'] = 'r';
        return table;
    }();
    return kTable;
}

std::string Escape(const std::string& text) {
    const auto& table = EscapeTable();
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // UTF-8 bytes from 0x80 up are negative where char is signed; unsigned, they fail the size
        // check instead of indexing outside the table.
        const auto u = static_cast<unsigned char>(c);
        if (u < table.size() && table[u] != 0) {
            out += '\\';
            out += table[u];
        } else {
            out += c;
        }
    }
    return out;
}

// Empty segments are kept, so "/a/b" gives "", "a", "b" and joining with '/' restores the leading
// slash.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        if (slash == std::string::npos) {
            segments.push_back(text.substr(start));
            return segments;
        }
        segments.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

// Lengths are in bytes. With a limit of 10, "/a/bb/ccc/file" (14) loses "bb" (11 left), then "ccc"
// (7 left), and becomes "/a/.../file".
std::string ShortenEscaped(const std::string& escaped, std::size_t maxLength) {
    if (escaped.size() <= maxLength) return escaped;

    std::vector<std::string> segments = Split(escaped);
    std::size_t length = escaped.size();
    std::size_t middle = 0;
    while (segments.size() > 2) {
        middle = segments.size() / 2;
        // The extra 1 is the slash that goes with the segment; the "..." put in later is not
        // counted.
        length -= segments[middle].size() + 1;
        segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(middle));
        if (length <= maxLength) break;
    }

    if (segments.size() == 2 && length > maxLength) {
        const std::string& last = segments.back();
        // These bounds also keep the unsigned subtraction below from wrapping and substr from
        // starting past the end.
        if (maxLength < 4 || maxLength > last.size() + 4)
            throw std::out_of_range("path cannot be shortened to the limit");
        // Exactly maxLength bytes: "document.txt" at a limit of 10 gives "/...nt.txt".
        return "/..." + last.substr(last.size() + 4 - maxLength);
    }

    segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(middle), "...");
    std::string result;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i != 0) result += '/';
        result += segments[i];
    }
    return result;
}

}  // namespace

QString GetFileName(const QString& path) {
    // A path ending in '/' gives an empty name.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    URA_TRACE(ura::kTraceDebug, "QString qel::tools::GetFileName(const QString&)" << " FileName = " << name);
    return name;
}

QHash<int, QByteArray> GetRoleNames(const char* enumName, const QMetaObject& metaObject) {
    QHash<int, QByteArray> table;
    const int index = metaObject.indexOfEnumerator(enumName);
    if (index < 0) return table;
    const QMetaEnum metaEnum = metaObject.enumerator(index);
    for (int i = 0; i < metaEnum.keyCount(); ++i) table[metaEnum.value(i)] = QByteArray(metaEnum.key(i));
    return table;
}

std::string MakeShortPath(const std::string& path, std::size_t maxLength) {
    try {
        URA_TRACE(ura::kTraceInfo, "MakeShortPath" << static_cast<unsigned long long>(maxLength));
        // Escaping comes before shortening, as each escape adds a byte that the limit must count.
        const std::string result = ShortenEscaped(Escape(ura::text::ConvertMultibyteToUtf8(path)), maxLength);
        URA_TRACE(ura::kTraceInfo, "MakeShortPath" << result.c_str());
        return result;
    } catch (...) {
        ura::ReportCurrentException(GetTracer());
    }
    try {
        return ura::text::ConvertMultibyteToUtf8(path);
    } catch (...) {
        return path;  // no memory for a copy either; the bytes as they came
    }
}

}  // namespace qel::tools
