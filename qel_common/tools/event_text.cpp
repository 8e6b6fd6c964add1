/*
 * Prints an event as name-value items in one of three layouts: lines, a JSON object or a single
 * line. PrintEvent writes the header items first and then the additional fields, taking
 * punctuation from the format's row and choosing an escape by format and field name. JSON text
 * goes through EscapeJsonUnits, which also records where it may be cut, and a settings field is
 * expanded by SettingsTextToPairs into further members of the same object. Field values that fail
 * to convert are replaced by a marker, whereas failures in the header items reach the caller.
 */
#include "qel_common/tools/event_text.h"

#include <cstdint>
#include <locale>
#include <sstream>
#include <utility>
#include <vector>

#include "qel_common/tools/enum_converters.h"
#include "qel_common/tools/process_tools.h"
#include "qel_common/tools/setting_values.h"
#include "qel_common/tools/variant_to_string.h"
#include "qel_utils/date_to_string_and_viceversa.h"
#include "ura/text/conversions.h"

namespace qel::tools {

namespace {

using EscapeTable = std::vector<std::pair<char, std::string>>;

// Used in the line layout for the fields that HasControlEscapes accepts, where a raw newline would
// look like the start of a new item.
const EscapeTable& ControlEscapes() {
    static const EscapeTable kTable = {{'\a', "\\a"}, {'\b', "\\b"}, {'\t', "\\t"}, {'\n', "\\n"},
                                       {'\v', "\\v"}, {'\f', "\\f"}, {'\r', "\\r"}};
    return kTable;
}

// Besides line breaks, '=' and the backslash are escaped: '=' divides name from value, and a bare
// backslash could be taken for the start of an escape.
const EscapeTable& OneLineEscapes() {
    static const EscapeTable kTable = {{'\n', "\\n"}, {'\r', "\\r"}, {'=', "\\="}, {'\\', "\\\\"}};
    return kTable;
}

const EscapeTable& JsonEscapes() {
    static const EscapeTable kTable = {{'\b', "\\b"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\f', "\\f"},
                                       {'\r', "\\r"}, {'"', "\\\""}, {'\\', "\\\\"}};
    return kTable;
}

// Works in one pass over the input, so a backslash that a replacement adds is not escaped again.
std::string Escape(const std::string& text, const EscapeTable& table) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        const std::string* replacement = nullptr;
        for (const auto& entry : table)
            if (entry.first == c) {
                replacement = &entry.second;
                break;
            }
        if (replacement)
            result += *replacement;
        else
            result.push_back(c);
    }
    return result;
}

// Length of the well-formed UTF-8 sequence at text[i] (RFC 3629), or 0.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t length;
    // Bounds for the second byte. They narrow after certain lead bytes to shut out overlong forms
    // (E0, F0), surrogates (ED) and code points above U+10FFFF (F4); later bytes use the full
    // range 80 to BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

// The JSON escape of text, with the positions at which each escaped character starts, so a
// cut can keep escapes and UTF-8 sequences whole.
struct EscapedText {
    std::string text;
    // Ascending, and closed by the length of text. For the input a"b the text is a\"b and the
    // starts are 0, 1, 3 and 4.
    std::vector<std::size_t> starts;
};

EscapedText EscapeJsonUnits(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    EscapedText out;
    out.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        out.starts.push_back(out.text.size());
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        bool done = false;
        for (const auto& entry : JsonEscapes())
            if (entry.first == c) {
                out.text += entry.second;
                done = true;
                break;
            }
        if (done) {
            ++i;
        } else if (u < 0x20 || u == 0x7F) {
            out.text += "\\u00";
            out.text.push_back(kHex[u >> 4]);
            out.text.push_back(kHex[u & 0xF]);
            ++i;
        } else if (u < 0x80) {
            out.text.push_back(c);
            ++i;
        } else if (const std::size_t length = Utf8SequenceLength(text, i)) {
            out.text.append(text, i, length);
            i += length;
        } else {
            out.text += "\\ufffd";
            ++i;
        }
    }
    out.starts.push_back(out.text.size());
    return out;
}

// The largest number of escaped bytes kept on either side of a cut. kCutLimit is therefore 2006,
// and a text of exactly that length is printed whole.
constexpr std::size_t kCutHalf = 1003;
constexpr std::size_t kCutLimit = 2 * kCutHalf;
constexpr char kCorrupted[] = "<CORRUPTED>";
// The section of settings lines that stand before any named section.
constexpr char kOwnSection[] = "Settings";

struct FormatRow {
    const char* item;
    const char* separator;
    const char* closing;
};

FormatRow RowOf(int format) {
    switch (format) {
        case kEventTextLines:
            return {"%1%=%2%", "\n", "\n"};
        case kEventTextJson:
            return {"\"%1%\": \"%2%\"", ",", "}"};
        case kEventTextOneLine:
            return {"%1%=%2%", " ", ""};
        // An unknown format has no placeholders, so with the error bits set by MakePattern the
        // first item throws too_many_args.
        default:
            return {"", "", ""};
    }
}

boost::format MakePattern(const char* text) {
    boost::format pattern(text);
    pattern.exceptions(boost::io::all_error_bits);
    return pattern;
}

// Unsigned 32-bit numbers and strings go through SettingValueToString, which is given the field
// name; other types are printed by VariantToString alone. An exception costs this one value, not
// the whole event.
std::string FieldValueText(const AdditionalField& field, const std::string& name) {
    try {
        const auto& value = field.data;
        switch (value.tag()) {
            case ura::types::kVariantUInt32:
                return SettingValueToString(name, static_cast<unsigned int>(value.as_uint32()));
            case ura::types::kVariantString8:
            case ura::types::kVariantString16:
                return SettingValueToString(name, VariantToString(value));
            default:
                return VariantToString(value);
        }
    } catch (...) {
        return kCorrupted;
    }
}

bool HasControlEscapes(std::int32_t name) {
    using N = types::AdditionalName;
    return name == N::FileName || name == N::UpdateSource || name == N::ModuleName || name == N::Path;
}

}  // namespace

std::string EscapeJsonText(const std::string& text) { return EscapeJsonUnits(text).text; }

// Each key-value line becomes one formatted entry. A zero separator joins the entries with nothing
// between them, and text with no entries gives an empty string, which PrintEvent relies on. The
// pattern is the caller's and is reused from line to line, so it must be cleared after a failure.
std::string SettingsTextToPairs(const std::string& text, char separator, boost::format& pattern) {
    std::string result;
    std::string section;
    bool separatorPending = false;
    const std::locale global;
    std::istringstream lines(text);
    std::string line;
    // Every name carries its section: a bare "EventType" would repeat, and in most readers
    // override, the event's own item of that name.
    auto writeEntry = [&](const std::string& key, const std::string& value) {
        const std::string name = (section.empty() ? std::string(kOwnSection) : section) + "." + key;
        // The entry is formatted before result is touched, so a formatting error leaves neither
        // half an entry nor a stray separator.
        const std::string entry = (pattern % EscapeJsonText(name) % EscapeJsonText(value)).str();
        if (separatorPending && separator) result.push_back(separator);
        result += entry;
        separatorPending = true;
    };
    while (std::getline(lines, line)) {
        std::size_t begin = 0;
        std::size_t end = line.size();
        while (begin < end && std::isspace(line[begin], global)) ++begin;
        while (end > begin && std::isspace(line[end - 1], global)) --end;
        const std::string trimmed = line.substr(begin, end - begin);
        if (trimmed.empty()) continue;
        if (trimmed[0] == '[') {
            section = trimmed.substr(1);
            // Only the bracket characters are removed: "[Scan]" gives "Scan" and "[A]x" gives
            // "Ax". "[]" leaves the section empty, so later entries fall back to "Settings".
            const auto close = section.find(']');
            if (close != std::string::npos) section.erase(close, 1);
            continue;
        }
        try {
            std::string key;
            std::string value;
            SplitKeyValue(trimmed, key, value);
            writeEntry(key, value);
        } catch (...) {
            // Not a key-value line: keep it, as a name of its own, so the object stays JSON.
            pattern.clear();
            try {
                writeEntry(trimmed, "");
            } catch (...) {
                pattern.clear();
            }
        }
    }
    return result;
}

void PrintEvent(const Event& event, int format, std::ostream& out) {
    const FormatRow row = RowOf(format);
    const bool json = format == kEventTextJson;
    if (json) out << "{";
    bool first = true;
    auto writeItem = [&](const std::string& name, const std::string& value) {
        const std::string item = json ? (MakePattern(row.item) % EscapeJsonText(name) % EscapeJsonText(value)).str()
                                       : (MakePattern(row.item) % name % value).str();
        if (!first) out << row.separator;
        out << item;
        first = false;
    };

    writeItem("EventType", EnumToString(static_cast<types::EventName::Type>(event.eventName)));
    writeItem("EventId", std::to_string(static_cast<std::int64_t>(event.id)));
    writeItem("Initiator", EnumToString(static_cast<types::Initiator::Type>(event.initiator)));
    // A user-initiated event without user details prints neither UserName nor UserId.
    if (event.initiator == types::Initiator::User && event.initiatorUser) {
        writeItem("UserName", ura::text::ConvertUtf16ToMultibyte(event.initiatorUser->userName));
        writeItem("UserId", std::to_string(static_cast<std::uint32_t>(event.initiatorUser->userId)));
    }
    writeItem("Date", utils::DateToString(static_cast<std::time_t>(event.date), utils::kStandardDateFormat));
    writeItem("DangerLevel", EnumToString(static_cast<types::DangerLevel::Type>(event.dangerLevel)));

    // The header has already written its items, so a field can put its separator first without
    // checking.
    for (const auto& field : event.additionalFields) {
        const std::string name = EnumToString(static_cast<types::AdditionalName::Type>(field.name));
        const std::string value = FieldValueText(field, name);
        const bool isSettings = field.name == types::AdditionalName::Settings;

        // Tested before the settings branches, so settings text stays on the one line too, with
        // its line breaks escaped.
        if (format == kEventTextOneLine) {
            out << row.separator << (MakePattern(row.item) % name % Escape(value, OneLineEscapes())).str();
        } else if (isSettings && !json) {
            // The settings text is written raw and without a name, so its own lines become lines
            // of the output.
            out << row.separator << value;
        } else if (isSettings) {
            boost::format pattern = MakePattern(row.item);
            const std::string pairs = SettingsTextToPairs(value, ',', pattern);
            // An empty expansion writes no separator, so no empty member appears.
            if (!pairs.empty()) out << row.separator << pairs;
        } else if (json) {
            const EscapedText escaped = EscapeJsonUnits(value);
            const std::size_t length = escaped.text.size();
            if (field.name == types::AdditionalName::FileName && length > kCutLimit) {
                // Cut only where an escaped character starts.
                std::size_t head = 0;
                // For 3000 plain characters head ends at 1003 and tail starts at 1997, so 994
                // bytes are cut. A two-byte escape that starts at 1002 moves head back to 1002. A
                // length above 2006 keeps tail beyond head. The printed count is in escaped bytes.
                std::size_t tail = length;
                for (std::size_t start : escaped.starts) {
                    if (start <= kCutHalf) head = start;
                    if (start >= length - kCutHalf && tail == length) tail = start;
                }
                out << row.separator
                    << (MakePattern("\"%1%\": \"%2%...<Cut out %3% bytes>...%4%\"") % EscapeJsonText(name) %
                        escaped.text.substr(0, head) % (tail - head) % escaped.text.substr(tail))
                           .str();
            } else {
                out << row.separator << (MakePattern(row.item) % EscapeJsonText(name) % escaped.text).str();
            }
        } else if (HasControlEscapes(field.name)) {
            out << row.separator << (MakePattern(row.item) % name % Escape(value, ControlEscapes())).str();
        } else {
            out << row.separator << (MakePattern(row.item) % name % value).str();
        }
    }
    out << row.closing;
}

}  // namespace qel::tools
