#pragma once

// Value to name and name to value for the qel::types enumerations and bool.
// Only some enumerations have each direction; the others fail to link.
//
// StringToEnum matches the whole text ignoring ASCII case, without trimming;
// on failure it throws std::runtime_error
//   "There is no such '<Enum>::Type' value: <text>" ('bool' for bool).
// EnumToString throws std::runtime_error
//   "EnumToString, invalid '<Enum>' enum value: <value as %u>".

#include <string>

#include "qel_common/types/enumerations.h"

namespace qel::tools {

template <typename T>
T StringToEnum(const std::string& text);

template <typename T>
std::string EnumToString(T value);

// "Yes" or "No" in any letter case; true for every non-zero Boolean value.
template <>
bool StringToEnum<bool>(const std::string& text);

// "Yes" or "No".
template <>
std::string EnumToString<bool>(bool value);

}  // namespace qel::tools
