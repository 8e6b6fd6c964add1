#pragma once

// The value of an event field whose values belong to an enumeration, shown by the
// enumeration's name for it (untranslated).

#include <string>

#include "ura/types/variant.h"

namespace qel::gui {

// name: the field's internal name, also the name its enumeration is registered under.
// An unsigned 32-bit value or a text that reads as one gives the value's name, or the number
// in decimal when the enumeration or the value is unknown; other text comes back unchanged;
// any other kind gives VariantToString's text. Returns UTF-8; a kind VariantToString cannot
// print throws std::invalid_argument.
std::string FormatEnumeratedFieldValue(const std::string& name, const ura::types::variant_t& value);

}  // namespace qel::gui
