/*
 * Converts setting values between the numbers that are stored and the names that are shown, using
 * the enum table that belongs to the setting's name. SettingValueToString goes from number to
 * name, and NormalizeSettingValue goes from name to number, checking the text on the way. The two
 * functions at the end map small numbers through fixed tables, where 7 is the answer for a value
 * outside the table.
 */
#include "qel_common/tools/setting_values.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "qel_common/tools/enum_tables.h"

namespace qel::tools {

namespace {

// Reads a number as a cast of the text to unsigned int does in the classic
// locale: one optional sign, digits only, at most 4294967295, '-' wrapping modulo 2^32.
std::optional<std::uint32_t> ReadUnsigned(const std::string& text) {
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        position = 1;
    }
    // Reached by empty text as well as by a lone sign; neither is a number.
    if (position == text.size()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so value is at most 4294967295 before the next one and the
        // multiplication cannot overflow 64 bits.
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    const auto result = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

[[noreturn]] void ThrowInvalidValue(const std::string& name, const std::string& text) {
    throw std::runtime_error("Invalid value provided: " + text + " for type " + name);
}

unsigned int Translate(const std::map<unsigned int, unsigned int>& map, unsigned int value) {
    const auto found = map.find(value);
    return found == map.end() ? 7u : found->second;
}

}  // namespace

// The table is searched by signed value, so 4294967295 looks for an entry with -1. A setting
// without a table, or a value without an entry, comes out as decimal digits.
std::string SettingValueToString(const std::string& name, unsigned int value) {
    const auto setting = FindSettingEnumIndex(name);
    if (setting != SettingEnumMap().end()) {
        const EnumTable& table = GetEnumTables()[setting->second];
        const auto found = table.FindByValue(static_cast<std::int32_t>(value));
        if (found != table.end()) {
            return found->name;
        }
    }
    return std::to_string(value);
}

// Text that is not a number, such as a name already translated, is returned unchanged.
std::string SettingValueToString(const std::string& name, const std::string& text) {
    const auto number = ReadUnsigned(text);
    return number ? SettingValueToString(name, *number) : text;
}

std::string NormalizeSettingValue(const std::string& name, const std::string& text) {
    const auto setting = FindSettingEnumIndex(name);
    if (setting != SettingEnumMap().end()) {
        const EnumTable& table = GetEnumTables()[setting->second];
        const auto found = table.FindByName(text);
        // The search by name has its own end marker; comparing with end() would test against the
        // wrong sequence.
        if (found == table.NameEnd()) {
            ThrowInvalidValue(name, text);
        }
        // Written unsigned, so an entry with value -1 gives "4294967295", which
        // SettingValueToString maps back to the same entry.
        return std::to_string(static_cast<std::uint32_t>(found->value));
    }
    if (NumericSettings().count(name) != 0) {
        // ReadUnsigned would accept "-1" by wrapping it, so a minus sign is refused first.
        // Accepted text is returned as written: "+5" stays "+5".
        if (text.empty() || text[0] == '-' || !ReadUnsigned(text)) {
            ThrowInvalidValue(name, text);
        }
    }
    return text;
}

// 1 to 7 become 0 to 6; 0 and anything from 8 up become 7.
unsigned int OneBasedToZeroBased(unsigned int value) {
    static const std::pair<unsigned int, unsigned int> kPairs[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3},
                                                                   {5, 4}, {6, 5}, {7, 6}};
    static const std::map<unsigned int, unsigned int> map(std::begin(kPairs), std::end(kPairs));
    return Translate(map, value);
}

// 0 to 6 stay as they are and anything larger becomes 7.
unsigned int CheckedZeroBased(unsigned int value) {
    static const std::pair<unsigned int, unsigned int> kPairs[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3},
                                                                   {4, 4}, {5, 5}, {6, 6}};
    static const std::map<unsigned int, unsigned int> map(std::begin(kPairs), std::end(kPairs));
    return Translate(map, value);
}

}  // namespace qel::tools
