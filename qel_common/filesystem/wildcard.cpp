#include "qel_common/filesystem/wildcard.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qel::tools {

namespace {

int Match(const char* pattern, const char* text, int flags) {
    const bool pathName = (flags & WildcardFlags::PathName) != 0;
    const bool noEscape = (flags & WildcardFlags::NoEscape) != 0;
    const bool period = (flags & WildcardFlags::Period) != 0;
    const char* const start = text;
    const char* p = pattern;
    const char* s = text;

    auto leadingPeriod = [&] { return *s == '.' && period && (s == start || (pathName && s[-1] == '/')); };

    for (;;) {
        char c = *p++;
        switch (c) {
            case '\0':
                return *s == '\0' ? 0 : 1;
            case '?':
                if (*s == '\0') return 1;
                if (*s == '/' && pathName) return 1;
                if (leadingPeriod()) return 1;
                ++s;
                break;
            case '*': {
                while (*p == '*') ++p;
                c = *p;
                if (leadingPeriod()) return 1;
                if (c == '\0') {
                    if (pathName) return std::strchr(s, '/') == nullptr ? 0 : 1;
                    return 0;
                }
                if (c == '/' && pathName) {
                    s = std::strchr(s, '/');
                    if (!s) return 1;
                    break;
                }
                for (; *s != '\0'; ++s) {
                    if (Match(p, s, flags & ~WildcardFlags::Period) == 0) return 0;
                    if (*s == '/' && pathName) return 1;
                }
                return 1;
            }
            case '\\':
                if (!noEscape && *p != '\0') c = *p++;
                [[fallthrough]];
            default:
                if (*s != c) return 1;
                ++s;
                break;
        }
    }
}

}  // namespace

int MatchWildcard(const char* pattern, const char* text, int flags) {
    return Match(pattern, text, flags);
}

ura::result_t MatchMask(const string8_t& mask, const string8_t& text) {
    try {
        return MatchWildcard(mask.c_str(), text.c_str(), 0) == 0 ? ura::sOk : ura::errors::eUnspecified;
    } catch (...) {
        return ura::errors::eUnspecified;
    }
}

ura::result_t MatchMaskAny(const string8_t& mask, const ura::types::vector_t<string8_t>& texts) {
    for (const string8_t& text : texts) {
        if (MatchMask(mask, text) == ura::sOk) return ura::sOk;
    }
    return ura::errors::eUnspecified;
}

ura::result_t MatchAbsoluteMaskAny(const string8_t& mask, const ura::types::vector_t<string8_t>& texts) {
    if (mask.empty() || mask[0] == '/') return MatchMaskAny(mask, texts);
    string8_t absolute("/");
    absolute.append(mask);
    return MatchMaskAny(absolute, texts);
}

ProcfsRoot::ProcfsRoot() : m_path("/proc/") {
    const char* value = std::getenv("VORN_HOST_PROCFS");
    if (value && *value != '\0' && ::access(value, F_OK) == 0) {
        m_path = value;
        if (m_path.back() != '/') m_path.push_back('/');
    }
}

}  // namespace qel::tools
