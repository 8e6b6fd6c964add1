#pragma once

// The text of a variant value whose meaning the caller knows no better:
// bool "Yes"/"No", 32- and 64-bit integers in decimal, date-time as local
// "%Y-%m-%d %H:%M:%S", 8-bit and UTF-16 strings as UTF-8 with NULs as '?'.
// Any other type throws std::invalid_argument "Unknown type in VariantToString";
// a date-time the C library cannot convert throws ura::datetime::TimeSystemError.

#include <string>

#include "ura/types/variant.h"

std::string VariantToString(const ura::types::variant_t& value);
