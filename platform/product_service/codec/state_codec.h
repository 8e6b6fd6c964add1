#pragma once

// JSON codecs of the application's state records: application info, application settings,
// the policy, the settings change list and its request record, backup items and the backup
// settings. Same rules as codec.h: unknown members are ignored, a missing or mistyped member
// throws CodecError.

#include <json/value.h>

#include "qel_common/records/app_info.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/records/policy.h"
#include "remote/interfaces/app_state.h"
#include "remote/interfaces/backup.h"

namespace product_service::codec {

Json::Value EncodeAppInfo(const qel::AppInfo& info);
qel::AppInfo DecodeAppInfo(const Json::Value& value);

// The named settings; the unnamed ones keep their defaults on the receiving side.
Json::Value EncodeAppSettings(const qel::settings::AppSettings& settings);
qel::settings::AppSettings DecodeAppSettings(const Json::Value& value);

// The policy type and the locked names; the settings part keeps its defaults.
Json::Value EncodePolicy(const qel::QelPolicy& policy);
qel::QelPolicy DecodePolicy(const Json::Value& value);

Json::Value EncodeSettingsChangeList(const qel::settings::SettingsChangeList& list);
qel::settings::SettingsChangeList DecodeSettingsChangeList(const Json::Value& value);
// One element of a change list's "changes".
qel::settings::SettingChange DecodeSettingChange(const Json::Value& item);

Json::Value EncodeSettingsRequestContext(const qel::SettingsRequestContext& request);
qel::SettingsRequestContext DecodeSettingsRequestContext(const Json::Value& value);

Json::Value EncodeBackupItem(const qel::BackupItem& item);
qel::BackupItem DecodeBackupItem(const Json::Value& value);
Json::Value EncodeBackupItems(const qel::BackupItems& items);
qel::BackupItems DecodeBackupItems(const Json::Value& value);

Json::Value EncodeQBSettings(const qel::settings::QBSettings& settings);
qel::settings::QBSettings DecodeQBSettings(const Json::Value& value);

// The SystemWatcher policy section as an any-structure: {"serid", "useAep": {value, mandatory}}.
constexpr std::uint32_t kSystemWatcherSettingsSerid = 0x96358CCD;
struct SystemWatcherSection {
    std::uint32_t serid = kSystemWatcherSettingsSerid;
    bool useAep = true;
    bool useAepMandatory = false;
};
Json::Value EncodeSystemWatcherSection(const SystemWatcherSection& section);
SystemWatcherSection DecodeSystemWatcherSection(const Json::Value& value);

}  // namespace product_service::codec
