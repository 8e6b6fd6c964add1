#pragma once

#include <string>

#include "ura/types/string.h"

namespace app_core::standin {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(const ura::types::string16_t& text);

}  // namespace app_core::standin
