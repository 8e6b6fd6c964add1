#include "qel_common/records/app_settings.h"

#include <stdexcept>

namespace qel {

namespace {

// Nested argument lists being copied on this thread; the outermost list has none above it.
thread_local int t_nestedBeingCopied = 0;

// Counts one more nested level for as long as its arguments are being copied.
class NestedCopyLevel {
public:
    NestedCopyLevel() {
        // The list about to be copied is level t_nestedBeingCopied + 2.
        if (t_nestedBeingCopied + 2 > kMaxTrArgumentDepth)
            throw std::length_error("qel::TrArgument: arguments nested deeper than 64 levels");
        ++t_nestedBeingCopied;
    }
    ~NestedCopyLevel() { --t_nestedBeingCopied; }
    NestedCopyLevel(const NestedCopyLevel&) = delete;
    NestedCopyLevel& operator=(const NestedCopyLevel&) = delete;
};

ura::types::vector_t<TrArgument> CopyNestedArguments(const ura::types::vector_t<TrArgument>& arguments) {
    const NestedCopyLevel level;
    return arguments;
}

}  // namespace

TrArgument::Nested::Nested(const Nested& other)
    : message(other.message), arguments(CopyNestedArguments(other.arguments)) {}

TrArgument::Nested& TrArgument::Nested::operator=(const Nested& other) {
    if (this != &other) *this = Nested(other);
    return *this;
}

}  // namespace qel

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
