#pragma once

// Framework and standard text to QString.

#include <QString>
#include <string>

#include "ura/types/string.h"

// The bytes taken as UTF-8.
QString ToQString(const std::string& text);
// Through the locale's multibyte form, then UTF-8; empty when a character cannot be converted.
QString ToQString(const ura::types::string16_t& text);
