#pragma once

// Stored setting values (an unsigned number in decimal) to names and back,
// keyed by the bare setting or event-field name ("TraceLevel", "TaskState").

#include <string>

namespace qel::tools {

// The value's name in the setting's enumeration, or the number in decimal when
// the setting has no enumeration or the enumeration no such value.
std::string SettingValueToString(const std::string& name, unsigned int value);

// As above when `text` reads as an unsigned number ("0080", "+5", "-1" wrapping
// to 4294967295); any other text comes back unchanged.
std::string SettingValueToString(const std::string& name, const std::string& text);

// The stored form of a settings change. An enumeration setting takes a value
// name (any letter case, not a number); a numeric setting takes an unsigned
// number without '-', returned as written; any other setting takes anything.
// Throws std::runtime_error "Invalid value provided: <text> for type <name>".
std::string NormalizeSettingValue(const std::string& name, const std::string& text);

// Fixed translations kept for the library's other users: 1..7 to 0..6, else 7.
unsigned int OneBasedToZeroBased(unsigned int value);
// 0..6 unchanged, else 7.
unsigned int CheckedZeroBased(unsigned int value);

}  // namespace qel::tools
