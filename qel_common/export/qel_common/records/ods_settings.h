#pragma once

// The settings of an on-demand scan task, as temporary scan tasks carry them.

#include <cstdint>

#include "ura/types/string.h"
#include "ura/types/vector.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace qel::settings {

// One place to scan.
struct ScanScope {
    static constexpr ura::types::serid_t serid = 0x3C5E0B72;

    ura::types::string8_t Path;  // in the system's multibyte encoding
    bool Enabled = true;
};

struct OdsSettings {
    static constexpr ura::types::serid_t serid = 0xE81B1607;

    std::int32_t ActionOnThreat = 0;  // qel::types::ActionOnThreat::Type
    ura::types::vector_t<ScanScope> ScanScopes;
    bool IsCustomScan = false;
    bool IsSandbox = false;
};

// The second settings type whose values are offered as a change list. Which product settings it
// stands for is not settled; it carries the run rules of a scheduled scan.
struct ScanRunSettings {
    static constexpr ura::types::serid_t serid = 0x6F9A4E43;

    bool RunMissedStartRules = false;
    bool UseWorkingTimeout = false;
    std::uint32_t WorkingTimeout = 0;  // minutes
    ura::types::vector_t<ScanScope> ScanScopes;
};

extern const ura::detail::struct_meta_info kScanScopeMetaInfo;
extern const ura::detail::struct_meta_info kScanRunSettingsMetaInfo;
extern const ura::detail::struct_meta_info kOdsSettingsMetaInfo;

}  // namespace qel::settings
