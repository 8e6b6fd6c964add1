/*
 * Describes the settings structures of individual tasks to the framework and finds a description
 * by its id. For each structure there is a field table, a descriptor and a meta info object that
 * joins the two with the id, the name and the size. FindTaskSettingsMetaInfo searches a fixed list
 * of these objects, which also names OdsSettings and ScanScope, described in ods_settings.cpp. A
 * new structure needs all three parts, and an entry in that list if it is to be found by id.
 */
#include "qel_common/records/task_settings.h"

#include <cstddef>

#include "ura/storage/fields.h"

namespace qel::settings {

namespace {

using ura::detail::Field;
using ura::detail::kFieldBool;
using ura::detail::kFieldInt32;
using ura::detail::kFieldTableEndEntry;

// Offsets come from offsetof, so members may be reordered in the header without touching the
// table. The quoted name is separate text: renaming a member breaks the build at offsetof but
// leaves the string as it was.
const ura::detail::struct_field_info kContainerScanFields[] = {
    Field(kFieldInt32, "ActionOnThreat", offsetof(ContainerScanSettings, ActionOnThreat), sizeof(std::int32_t)),
    Field(kFieldInt32, "ContainerScanAction", offsetof(ContainerScanSettings, ContainerScanAction),
          sizeof(std::int32_t)),
    Field(kFieldInt32, "ImageAction", offsetof(ContainerScanSettings, ImageAction), sizeof(std::int32_t)),
    kFieldTableEndEntry,
};

// The flag is a plain bool under the name useAEP. SystemWatcherSettings spells its field useAep
// and stores a PolicyBoolSetting, so the two entries are not interchangeable.
const ura::detail::struct_field_info kBehaviorDetectionFields[] = {
    Field(kFieldInt32, "TaskMode", offsetof(BehaviorDetectionSettings, TaskMode), sizeof(std::int32_t)),
    Field(kFieldBool, "useAEP", offsetof(BehaviorDetectionSettings, useAEP), sizeof(bool)),
    kFieldTableEndEntry,
};

const ura::detail::struct_field_info kAntiCryptorFields[] = {
    Field(kFieldInt32, "ActionOnDetect", offsetof(AntiCryptorSettings, ActionOnDetect), sizeof(std::int32_t)),
    kFieldTableEndEntry,
};

const ura::detail::struct_field_info kWebThreatProtectionFields[] = {
    Field(kFieldInt32, "ActionOnDetect", offsetof(WebThreatProtectionSettings, ActionOnDetect), sizeof(std::int32_t)),
    kFieldTableEndEntry,
};

const ura::detail::struct_field_info kDeviceControlFields[] = {
    Field(kFieldInt32, "OperationMode", offsetof(DeviceControlSettings, OperationMode), sizeof(std::int32_t)),
    kFieldTableEndEntry,
};

const ura::detail::struct_field_info kNetworkThreatProtectionFields[] = {
    Field(kFieldInt32, "NetworkAttackAction", offsetof(NetworkThreatProtectionSettings, NetworkAttackAction),
          sizeof(std::int32_t)),
    kFieldTableEndEntry,
};

// Both fields have the same kind and size, so a name paired with the wrong offset would still
// compile and exchange the two values.
const ura::detail::struct_field_info kAppControlFields[] = {
    Field(kFieldInt32, "AppControlMode", offsetof(AppControlSettings, AppControlMode), sizeof(std::int32_t)),
    Field(kFieldInt32, "ActionOnDetect", offsetof(AppControlSettings, ActionOnDetect), sizeof(std::int32_t)),
    kFieldTableEndEntry,
};

const ura::detail::struct_field_info kWebControlFields[] = {
    Field(kFieldInt32, "WebControlAction", offsetof(WebControlSettings, WebControlAction), sizeof(std::int32_t)),
    kFieldTableEndEntry,
};

const ura::detail::struct_field_info kPolicyBoolSettingFields[] = {
    Field(kFieldBool, "value", offsetof(PolicyBoolSetting, value), sizeof(bool)),
    Field(kFieldBool, "mandatory", offsetof(PolicyBoolSetting, mandatory), sizeof(bool)),
    kFieldTableEndEntry,
};

// The kind here is the id of another structure rather than a basic kind, and the size covers the
// whole PolicyBoolSetting. The layout inside the field is given by that structure's own table
// above.
const ura::detail::struct_field_info kSystemWatcherFields[] = {
    Field(PolicyBoolSetting::serid, "useAep", offsetof(SystemWatcherSettings, useAep), sizeof(PolicyBoolSetting)),
    kFieldTableEndEntry,
};

// The meta info objects below refer to the descriptors by address, so these live at namespace
// scope.
const ura::SerObjDescriptorImpl<ContainerScanSettings> kContainerScanDescriptor;
const ura::SerObjDescriptorImpl<BehaviorDetectionSettings> kBehaviorDetectionDescriptor;
const ura::SerObjDescriptorImpl<AntiCryptorSettings> kAntiCryptorDescriptor;
const ura::SerObjDescriptorImpl<WebThreatProtectionSettings> kWebThreatProtectionDescriptor;
const ura::SerObjDescriptorImpl<DeviceControlSettings> kDeviceControlDescriptor;
const ura::SerObjDescriptorImpl<NetworkThreatProtectionSettings> kNetworkThreatProtectionDescriptor;
const ura::SerObjDescriptorImpl<AppControlSettings> kAppControlDescriptor;
const ura::SerObjDescriptorImpl<WebControlSettings> kWebControlDescriptor;
const ura::SerObjDescriptorImpl<PolicyBoolSetting> kPolicyBoolSettingDescriptor;
const ura::SerObjDescriptorImpl<SystemWatcherSettings> kSystemWatcherDescriptor;

}  // namespace

// Id, size, table and descriptor must all belong to the same structure. The compiler would accept
// the table of another one, because all the tables have the same type.
const ura::detail::struct_meta_info kContainerScanSettingsMetaInfo{
    ContainerScanSettings::serid, 0, "ContainerScanSettings", sizeof(ContainerScanSettings), kContainerScanFields,
    &kContainerScanDescriptor};
const ura::detail::struct_meta_info kBehaviorDetectionSettingsMetaInfo{
    BehaviorDetectionSettings::serid, 0,
    "BehaviorDetectionSettings",      sizeof(BehaviorDetectionSettings),
    kBehaviorDetectionFields,         &kBehaviorDetectionDescriptor};
const ura::detail::struct_meta_info kAntiCryptorSettingsMetaInfo{
    AntiCryptorSettings::serid, 0, "AntiCryptorSettings", sizeof(AntiCryptorSettings), kAntiCryptorFields,
    &kAntiCryptorDescriptor};
const ura::detail::struct_meta_info kWebThreatProtectionSettingsMetaInfo{
    WebThreatProtectionSettings::serid, 0,
    "WebThreatProtectionSettings",      sizeof(WebThreatProtectionSettings),
    kWebThreatProtectionFields,         &kWebThreatProtectionDescriptor};
const ura::detail::struct_meta_info kDeviceControlSettingsMetaInfo{
    DeviceControlSettings::serid, 0, "DeviceControlSettings", sizeof(DeviceControlSettings), kDeviceControlFields,
    &kDeviceControlDescriptor};
const ura::detail::struct_meta_info kNetworkThreatProtectionSettingsMetaInfo{
    NetworkThreatProtectionSettings::serid, 0,
    "NetworkThreatProtectionSettings",      sizeof(NetworkThreatProtectionSettings),
    kNetworkThreatProtectionFields,         &kNetworkThreatProtectionDescriptor};
const ura::detail::struct_meta_info kAppControlSettingsMetaInfo{AppControlSettings::serid, 0,
                                                                "AppControlSettings",      sizeof(AppControlSettings),
                                                                kAppControlFields,         &kAppControlDescriptor};
const ura::detail::struct_meta_info kWebControlSettingsMetaInfo{WebControlSettings::serid, 0,
                                                                "WebControlSettings",      sizeof(WebControlSettings),
                                                                kWebControlFields,         &kWebControlDescriptor};

// Has a meta info object of its own because SystemWatcherSettings refers to it by id, which the
// lookup below can then resolve too.
const ura::detail::struct_meta_info kPolicyBoolSettingMetaInfo{PolicyBoolSetting::serid, 0,
                                                               "PolicyBoolSetting",      sizeof(PolicyBoolSetting),
                                                               kPolicyBoolSettingFields, &kPolicyBoolSettingDescriptor};
const ura::detail::struct_meta_info kSystemWatcherSettingsMetaInfo{
    SystemWatcherSettings::serid, 0, "SystemWatcherSettings", sizeof(SystemWatcherSettings), kSystemWatcherFields,
    &kSystemWatcherDescriptor};

// Returns the description whose id matches, or null for an id that is not listed, so callers have
// to test the result. The pointer refers to a static object and must not be freed.
const ura::detail::struct_meta_info* FindTaskSettingsMetaInfo(ura::types::serid_t id) noexcept {
    static const ura::detail::struct_meta_info* const kKnown[] = {
        &kOdsSettingsMetaInfo,           &kScanScopeMetaInfo,
        &kContainerScanSettingsMetaInfo, &kBehaviorDetectionSettingsMetaInfo,
        &kAntiCryptorSettingsMetaInfo,   &kWebThreatProtectionSettingsMetaInfo,
        &kDeviceControlSettingsMetaInfo, &kNetworkThreatProtectionSettingsMetaInfo,
        &kAppControlSettingsMetaInfo,    &kWebControlSettingsMetaInfo,
        &kPolicyBoolSettingMetaInfo,     &kSystemWatcherSettingsMetaInfo,
    };
    // A linear search in list order: if two entries shared an id, the earlier one would win.
    for (const ura::detail::struct_meta_info* meta : kKnown)
        if (meta->id == id) return meta;
    return nullptr;
}

}  // namespace qel::settings
