#include "qel_common/records/app_settings.h"

namespace qel::settings {

AppSettings::AppSettings()
    : SambaConfigPath("/etc/samba/smb.conf"),
      NfsExportsPath("/etc/exports"),
      TraceFolder(u"/var/log/ornaveld/vorn/"),
      EventsDatabasePath("/var/opt/ornaveld/vorn/private/storage/events.db"),
      BackupFolder("/var/opt/ornaveld/vorn/common/objects-backup/") {}

SettingsChangeList MakeSingleChange(ura::types::serid_t settingsId, const char* name, const char* value) {
    SettingsChangeList list;
    list.settingsId = settingsId;
    list.changes.push_back(SettingChange{ura::types::string8_t(name), ura::types::string8_t(value)});
    return list;
}

}  // namespace qel::settings
