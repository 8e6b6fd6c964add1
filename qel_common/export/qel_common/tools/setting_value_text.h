#pragma once

// A setting or event-field value held as text, shown by name. For the storage dump, the
// settings writer, the event printer and the report texts.

#include <string>

#include "qel_common/tools/setting_values.h"

namespace qel::tools {

// When text reads as a 32-bit unsigned number (one optional sign, '-' wrapping modulo 2^32),
// the value's name in the enumeration registered under `name`, or the number in decimal;
// any other text, the empty one included, unchanged.
inline std::string SettingValueTextToString(const std::string& name, const std::string& text) {
    return SettingValueToString(name, text);
}

}  // namespace qel::tools
