#include "qel_common/filesystem/wildcard.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qel::tools {

namespace {

// One pass with a single resume point, the last '*' that can still grow. Moving an
// earlier '*' can never help once a later one is placed (its segment was matched at
// the leftmost place), and with PathName no '*' grows over a '/'. So a match costs at
// most pattern length x text length steps, not one try per way to split the text.
int Match(const char* pattern, const char* text, int flags) {
    const bool pathName = (flags & WildcardFlags::PathName) != 0;
    const bool noEscape = (flags & WildcardFlags::NoEscape) != 0;
    // Checked only up to the first '*' that needs a resume point: from there on the
    // text no longer starts where the leading-period rule looks.
    bool period = (flags & WildcardFlags::Period) != 0;
    const char* const start = text;
    const char* p = pattern;
    const char* s = text;
    const char* resumePattern = nullptr;  // the pattern right after the last growable '*'
    const char* resumeText = nullptr;     // where the text after that '*' begins now

    auto leadingPeriod = [&] { return period && *s == '.' && (s == start || (pathName && s[-1] == '/')); };

    for (;;) {
        char c = *p++;
        bool mismatch = false;
        switch (c) {
            case '\0':
                if (*s == '\0') return 0;
                mismatch = true;
                break;
            case '?':
                if (*s == '\0' || (*s == '/' && pathName) || leadingPeriod())
                    mismatch = true;
                else
                    ++s;
                break;
            case '*':
                while (*p == '*') ++p;
                if (leadingPeriod()) {
                    mismatch = true;
                } else if (*p == '\0') {
                    // The rest of the text only shrinks on a retry, so a '/' in it stays.
                    return pathName && std::strchr(s, '/') != nullptr ? 1 : 0;
                } else if (*p == '/' && pathName && !resumePattern) {
                    // Nothing to retry yet: the '*' can only end at the next '/'.
                    s = std::strchr(s, '/');
                    if (!s) return 1;
                } else {
                    period = false;
                    resumePattern = p;
                    resumeText = s;
                }
                break;
            case '\\':
                if (!noEscape && *p != '\0') c = *p++;
                [[fallthrough]];
            default:
                if (*s != c)
                    mismatch = true;
                else
                    ++s;
                break;
        }
        if (!mismatch) continue;
        // Let the last '*' take one more character and try the rest again.
        if (!resumePattern || *resumeText == '\0' || (*resumeText == '/' && pathName)) return 1;
        p = resumePattern;
        s = ++resumeText;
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
