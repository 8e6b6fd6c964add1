#pragma once

// Wildcard matching of path masks ('*', '?', backslash escapes; no bracket sets)
// and the mask tests built on it.

#include <string>

#include "qel_common/filesystem/path_string.h"
#include "ura/result.h"

namespace qel::tools {

struct WildcardFlags {
    enum : int {
        PathName = 1,  // '*' and '?' never match '/'
        NoEscape = 2,  // a backslash is an ordinary character
        Period = 4,    // a leading '.' (after '/' too, with PathName) must be matched literally
    };
};

// 0 when text matches pattern, 1 when it does not.
int MatchWildcard(const char* pattern, const char* text, int flags);

// 0 on a match, 0x8000004B otherwise.
ura::result_t MatchMask(const string8_t& mask, const string8_t& text);
ura::result_t MatchMaskAny(const string8_t& mask, const ura::types::vector_t<string8_t>& texts);
// As MatchMaskAny with a relative mask taken from the root ("tmp/*" tests as "/tmp/*").
ura::result_t MatchAbsoluteMaskAny(const string8_t& mask, const ura::types::vector_t<string8_t>& texts);

// Where the per-process entries are found: "/proc/", or the existing directory
// named by VORN_HOST_PROCFS (the host's process tree seen from a container).
class ProcfsRoot {
public:
    ProcfsRoot();
    [[nodiscard]] const std::string& Get() const { return m_path; }

private:
    std::string m_path;
};

// The process's one root, built on first use.
inline const ProcfsRoot& GetProcfsRoot() {
    static const ProcfsRoot root;
    return root;
}

}  // namespace qel::tools
