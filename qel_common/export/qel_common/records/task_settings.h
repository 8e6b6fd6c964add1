#pragma once

// The settings records of the tasks the program reads beyond the on-demand scan: container
// scan, behaviour detection and the monitoring components whose blocking mode the settings
// pages compare. Each carries only the fields the pages read.

#include <cstdint>

#include "qel_common/records/ods_settings.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace qel::settings {

struct ContainerScanSettings {
    static constexpr ura::types::serid_t serid = 0xBF1EF25D;

    std::int32_t ActionOnThreat = 0;       // qel::types::ActionOnThreat::Type
    std::int32_t ContainerScanAction = 0;  // qel::types::ContainerScanAction::Type
    std::int32_t ImageAction = 0;          // qel::types::ImageAction::Type
};

struct BehaviorDetectionSettings {
    static constexpr ura::types::serid_t serid = 0x64C4501B;

    std::int32_t TaskMode = 0;  // qel::types::BehaviorDetectionTaskMode::Type
    bool useAEP = false;
};

struct AntiCryptorSettings {
    static constexpr ura::types::serid_t serid = 0xF91D663F;

    std::int32_t ActionOnDetect = 1;  // qel::types::AntiCryptorAction::Type
};

struct WebThreatProtectionSettings {
    static constexpr ura::types::serid_t serid = 0x78BD784A;

    std::int32_t ActionOnDetect = 1;  // qel::types::WebAvAction::Type
};

struct DeviceControlSettings {
    static constexpr ura::types::serid_t serid = 0x8EB69A29;

    std::int32_t OperationMode = 1;  // qel::types::DeviceControlMode::Type
};

struct NetworkThreatProtectionSettings {
    static constexpr ura::types::serid_t serid = 0xCD025D37;

    std::int32_t NetworkAttackAction = 1;  // qel::types::NetworkAttackAction::Type
};

struct AppControlSettings {
    static constexpr ura::types::serid_t serid = 0x471C26B1;

    std::int32_t AppControlMode = 0;  // qel::types::AppControlMode::Type
    std::int32_t ActionOnDetect = 1;  // 0 only informs
};

struct WebControlSettings {
    static constexpr ura::types::serid_t serid = 0xE5BBA820;

    std::int32_t WebControlAction = 0;  // qel::types::WebControlAction::Type
};

// A boolean setting as a policy section carries it: its value and whether the policy enforces it.
// Travels only inside a section; its id is this program's own.
struct PolicyBoolSetting {
    static constexpr ura::types::serid_t serid = 0x5C2A7E91;

    bool value = false;
    bool mandatory = false;
};

// The SystemWatcher section of a policy.
struct SystemWatcherSettings {
    static constexpr ura::types::serid_t serid = 0x96358CCD;

    PolicyBoolSetting useAep;
};

extern const ura::detail::struct_meta_info kContainerScanSettingsMetaInfo;
extern const ura::detail::struct_meta_info kBehaviorDetectionSettingsMetaInfo;
extern const ura::detail::struct_meta_info kAntiCryptorSettingsMetaInfo;
extern const ura::detail::struct_meta_info kWebThreatProtectionSettingsMetaInfo;
extern const ura::detail::struct_meta_info kDeviceControlSettingsMetaInfo;
extern const ura::detail::struct_meta_info kNetworkThreatProtectionSettingsMetaInfo;
extern const ura::detail::struct_meta_info kAppControlSettingsMetaInfo;
extern const ura::detail::struct_meta_info kWebControlSettingsMetaInfo;
extern const ura::detail::struct_meta_info kPolicyBoolSettingMetaInfo;
extern const ura::detail::struct_meta_info kSystemWatcherSettingsMetaInfo;

// The meta information of a task settings record or of a structure inside one (the on-demand
// scan settings and its scopes included) or of the SystemWatcher policy section; null for any
// other id.
const ura::detail::struct_meta_info* FindTaskSettingsMetaInfo(ura::types::serid_t id) noexcept;

}  // namespace qel::settings
