#pragma once

#include <string_view>

#include "qel/localization.h"

namespace qel::localization {

// Whether the catalogue has texts in language.
bool HasLanguage(std::string_view language);

// Text of message in language, or an empty view when there is none.
std::string_view FindMessage(std::string_view language, Msg message);

}  // namespace qel::localization
