/*
 * Describes the scan settings structures to the framework, so that their members can be reached by
 * name, type and offset instead of through their C++ types. Each structure has a field table and a
 * descriptor, tied together by a meta info object that carries its id, name and size. Scan scopes
 * are a structure of their own, which both settings types hold as a list.
 */
#include "qel_common/records/ods_settings.h"

#include <cstddef>

#include "ura/storage/fields.h"

namespace qel::settings {

namespace {

using ura::detail::Field;
using ura::detail::ListField;

// Each sizeof repeats the member's type, so changing a member's type in the header means changing
// its kind and size here as well.
const ura::detail::struct_field_info kScanScopeFields[] = {
    Field(ura::detail::kFieldString8, "Path", offsetof(ScanScope, Path), sizeof(ura::types::string8_t)),
    Field(ura::detail::kFieldBool, "Enabled", offsetof(ScanScope, Enabled), sizeof(bool)),
    ura::detail::kFieldTableEndEntry,
};

// The scope list refers to its elements by ScanScope's id, whose layout is the table above.
const ura::detail::struct_field_info kOdsSettingsFields[] = {
    Field(ura::detail::kFieldInt32, "ActionOnThreat", offsetof(OdsSettings, ActionOnThreat), sizeof(std::int32_t)),
    ListField<ScanScope>(ScanScope::serid, "ScanScopes", offsetof(OdsSettings, ScanScopes)),
    Field(ura::detail::kFieldBool, "IsCustomScan", offsetof(OdsSettings, IsCustomScan), sizeof(bool)),
    Field(ura::detail::kFieldBool, "IsSandbox", offsetof(OdsSettings, IsSandbox), sizeof(bool)),
    ura::detail::kFieldTableEndEntry,
};

const ura::detail::struct_field_info kScanRunSettingsFields[] = {
    Field(ura::detail::kFieldBool, "RunMissedStartRules", offsetof(ScanRunSettings, RunMissedStartRules), sizeof(bool)),
    Field(ura::detail::kFieldBool, "UseWorkingTimeout", offsetof(ScanRunSettings, UseWorkingTimeout), sizeof(bool)),
    Field(ura::detail::kFieldUInt32, "WorkingTimeout", offsetof(ScanRunSettings, WorkingTimeout),
          sizeof(std::uint32_t)),
    ListField<ScanScope>(ScanScope::serid, "ScanScopes", offsetof(ScanRunSettings, ScanScopes)),
    ura::detail::kFieldTableEndEntry,
};

const ura::SerObjDescriptorImpl<ScanScope> kScanScopeDescriptor;
const ura::SerObjDescriptorImpl<ScanRunSettings> kScanRunSettingsDescriptor;
const ura::SerObjDescriptorImpl<OdsSettings> kOdsSettingsDescriptor;

}  // namespace

// The tables and descriptors are pointed to, not copied, so they have static storage like the meta
// info objects themselves.
const ura::detail::struct_meta_info kScanScopeMetaInfo{
    ScanScope::serid, 0, "ScanScope", sizeof(ScanScope), kScanScopeFields, &kScanScopeDescriptor};
const ura::detail::struct_meta_info kScanRunSettingsMetaInfo{ScanRunSettings::serid, 0,
                                                             "ScanRunSettings",      sizeof(ScanRunSettings),
                                                             kScanRunSettingsFields, &kScanRunSettingsDescriptor};
const ura::detail::struct_meta_info kOdsSettingsMetaInfo{
    OdsSettings::serid, 0, "OdsSettings", sizeof(OdsSettings), kOdsSettingsFields, &kOdsSettingsDescriptor};

}  // namespace qel::settings
