/*
 * Turns a POSIX locale name into a language code, matches such codes against a fixed list of
 * supported languages, and switches the process locale. GetLangFromLocale spells its two Chinese
 * codes like the lower-cased list entries, so ChooseSupportedLang can compare exactly. SetLocale
 * stands apart and changes process-wide state: the C locale and the LC_ALL environment variable.
 */
#include "qel_common/tools/locale_tools.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale>

namespace qel::tools {

namespace {
constexpr char kDefaultLanguage[] = "en";
constexpr std::size_t kMaxLocaleNameLength = 1024;

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
}  // namespace

// Both outputs must come in empty, as an empty language marks that the part before '_' is still
// being read. "en_US.UTF-8" gives "en" and "en_US"; "C" and "en" have no '_' and are refused.
ura::result_t GetLangFromLocale(const char* locale, std::string& language, std::string& languageAndRegion) {
    if (!locale) return ura::errors::eInvalidArgument;
    for (const char* p = locale;; ++p) {
        const char c = *p;
        if (language.empty()) {
            if (IsLower(c)) continue;
            if (c == '_') {
                language.assign(locale, p);
                continue;
            }
            return ura::errors::eInvalidArgument;
        }
        if (IsUpper(c)) continue;
        if (IsLower(c) || c == '_') return ura::errors::eInvalidArgument;
        languageAndRegion.assign(locale, p);
        break;
    }
    // Tested before plain "zh", which would also match here and give "zh-hans".
    if (languageAndRegion == "zh_TW")
        language = "zh-hant";
    else if (language == "zh")
        language = "zh-hans";
    return ura::sOk;
}

std::vector<std::string> GetSupportedLangs() {
    static const std::string kSupported = "En;Ru;De;Fr;Ja;Zh-Hans;Zh-Hant";
    std::vector<std::string> result;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = kSupported.find(';', start);
        result.push_back(kSupported.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::locale global;
    for (auto& entry : result)
        for (auto& c : entry) c = std::tolower(c, global);
    return result;
}

std::string ChooseSupportedLang(const std::string& language) {
    static const std::vector<std::string> kLangs = GetSupportedLangs();
    for (const auto& entry : kLangs)
        if (entry == language) return entry;
    return kDefaultLanguage;
}

ura::result_t SetLocale(const char* name) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    if (!current) return ura::errors::eUnspecified;
    if (strnlen(current, kMaxLocaleNameLength) >= kMaxLocaleNameLength) return ura::errors::eUnspecified;
    // Copied because the next setlocale call may overwrite the string behind current.
    const std::string previous(current);

    // An empty name would make setlocale read the environment, so it becomes "C" as null does.
    const char* target = (name && *name) ? name : "C";
    if (!std::setlocale(LC_ALL, target)) return ura::errors::eUnspecified;
    if (setenv("LC_ALL", target, 1) == -1) {
        std::setlocale(LC_ALL, previous.c_str());
        return ura::errors::eUnspecified;
    }
    return ura::sOk;
}

}  // namespace qel::tools
