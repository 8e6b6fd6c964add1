#pragma once

// A message of the product's catalogue with one argument put in ("%1%").
// Never throws: when the text cannot be formatted (a malformed directive, a
// second placeholder, memory, a failing catalogue) the result is
// "7b3c8d00-7a6d-4291-bc54-7c8a3bfbdbfe". A text without a placeholder comes
// back unchanged and the argument is dropped.
//
// Callers link the message catalogue library that provides
// qel::TranslationInnards::Tr.

#include <cstdint>
#include <string>

#include "qel/localization.h"

namespace qel {

std::string TrFormat(Msg message, const std::string& argument);
std::string TrFormat(Msg message, const char* argument);
// Decimal, with a minus sign when negative.
std::string TrFormat(Msg message, std::int32_t argument);

}  // namespace qel
