#pragma once

// The interface language from a locale name, and the process locale itself.

#include <string>
#include <vector>

#include "ura/result.h"

namespace qel::tools {

// Reads "ll_RR..." from locale. On success language holds the code ("zh-hans" for zh,
// "zh-hant" for zh_TW only) and languageAndRegion the text up to the end of the region.
// Pass two empty strings: an empty language means the language part is still unread.
// A malformed name gives 0x80000046; language keeps what had been read before the fault.
ura::result_t GetLangFromLocale(const char* locale, std::string& language, std::string& languageAndRegion);

// en, ru, de, fr, ja, zh-hans, zh-hant, in that order.
std::vector<std::string> GetSupportedLangs();

// language when the supported list holds it exactly (case counts), else "en".
std::string ChooseSupportedLang(const std::string& language);

// Makes name ("C" when null or empty) the locale of every category and exports it as LC_ALL.
// 0x8000004B on any failure, with the previous locale kept. Only before other threads start.
ura::result_t SetLocale(const char* name);

}  // namespace qel::tools
