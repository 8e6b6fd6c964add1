/*
 * Supplies the parts of two kinds of record that need more than a plain declaration. Message
 * arguments can nest inside each other, so copying them is recursive, and a per-thread counter
 * limits how deep it may go. For the application settings it supplies the defaults and a field
 * table, which the meta info ties to the descriptor so that generic storage code can find each
 * member by name, type and offset. A last helper builds a change list that holds one setting.
 */
#include "qel_common/records/app_settings.h"

#include <cstddef>
#include <stdexcept>

#include "ura/storage/fields.h"

namespace qel {

namespace {

// Nested argument lists being copied on this thread; the outermost list has none above it.
thread_local int t_nestedBeingCopied = 0;

// Counts one more nested level for as long as its arguments are being copied.
class NestedCopyLevel {
public:
    // The check comes before the increment on purpose: a constructor that throws gets no
    // destructor call, so a count raised first would stay raised for the rest of the thread's
    // life. With the limit of 64 that the message names, a counter of 62 still passes as level 64,
    // while 63 would be level 65 and throws.
    NestedCopyLevel() {
        // The list about to be copied is level t_nestedBeingCopied + 2.
        if (t_nestedBeingCopied + 2 > kMaxTrArgumentDepth)
            throw std::length_error("qel::TrArgument: arguments nested deeper than 64 levels");
        ++t_nestedBeingCopied;
    }
    // Runs during unwinding too, so a copy that fails halfway, for example for lack of memory,
    // leaves the counter as it found it.
    ~NestedCopyLevel() { --t_nestedBeingCopied; }
    // A copied guard would lower the counter twice for one increment.
    NestedCopyLevel(const NestedCopyLevel&) = delete;
    NestedCopyLevel& operator=(const NestedCopyLevel&) = delete;
};

ura::types::vector_t<TrArgument> CopyNestedArguments(const ura::types::vector_t<TrArgument>& arguments) {
    // The guard needs a name: an unnamed temporary would be gone before the return statement makes
    // the copy. As a local it is destroyed only after the returned list is built, so nested lists
    // copied on the way see the raised count.
    const NestedCopyLevel level;
    return arguments;
}

}  // namespace

// The arguments must go through CopyNestedArguments and not be copied directly, or this level
// would not be counted and the depth limit would not hold.
TrArgument::Nested::Nested(const Nested& other)
    : message(other.message), arguments(CopyNestedArguments(other.arguments)) {}

TrArgument::Nested& TrArgument::Nested::operator=(const Nested& other) {
    // The full copy is made before anything here changes, so a throw from the depth check or an
    // allocation leaves the old value whole, and other may even be a part of this object's own
    // arguments. The temporary has to go to a move assignment; without one this line would call
    // itself without end.
    if (this != &other) *this = Nested(other);
    return *this;
}

}  // namespace qel

namespace qel::settings {

namespace {

using ura::detail::Field;
using ura::detail::ListField;

// Each entry repeats by hand what the compiler knows of a member: type tag, name, offset and size.
// A member whose type changes needs its tag and size changed here as well, since nothing in an
// entry ties the tag to the declared type. List entries give the element type as a template
// argument in place of a size. The end entry must stay last, as the table is handed on without a
// length.
const ura::detail::struct_field_info kAppSettingsFields[] = {
    Field(ura::detail::kFieldString8, "SambaConfigPath", offsetof(AppSettings, SambaConfigPath),
          sizeof(ura::types::string8_t)),
    Field(ura::detail::kFieldString8, "NfsExportsPath", offsetof(AppSettings, NfsExportsPath),
          sizeof(ura::types::string8_t)),
    Field(ura::detail::kFieldString16, "TraceFolder", offsetof(AppSettings, TraceFolder),
          sizeof(ura::types::string16_t)),
    Field(ura::detail::kFieldInt32, "TraceLevel", offsetof(AppSettings, TraceLevel), sizeof(std::int32_t)),
    Field(ura::detail::kFieldInt32, "TraceMaxFileCount", offsetof(AppSettings, TraceMaxFileCount),
          sizeof(std::int32_t)),
    Field(ura::detail::kFieldInt64, "TraceMaxFileSize", offsetof(AppSettings, TraceMaxFileSize), sizeof(std::int64_t)),
    Field(ura::detail::kFieldInt32, "field7", offsetof(AppSettings, field7), sizeof(std::int32_t)),
    Field(ura::detail::kFieldBool, "field8", offsetof(AppSettings, field8), sizeof(bool)),
    Field(ura::detail::kFieldInt32, "UseQRB", offsetof(AppSettings, UseQRB), sizeof(std::int32_t)),
    Field(ura::detail::kFieldBool, "field10", offsetof(AppSettings, field10), sizeof(bool)),
    Field(ura::detail::kFieldBool, "field11", offsetof(AppSettings, field11), sizeof(bool)),
    Field(ura::detail::kFieldBool, "field12", offsetof(AppSettings, field12), sizeof(bool)),
    Field(ura::detail::kFieldBool, "field13", offsetof(AppSettings, field13), sizeof(bool)),
    Field(ura::detail::kFieldBool, "field14", offsetof(AppSettings, field14), sizeof(bool)),
    Field(ura::detail::kFieldString16, "field15", offsetof(AppSettings, field15), sizeof(ura::types::string16_t)),
    Field(ura::detail::kFieldString16, "field16", offsetof(AppSettings, field16), sizeof(ura::types::string16_t)),
    Field(ura::detail::kFieldBool, "field17", offsetof(AppSettings, field17), sizeof(bool)),
    Field(ura::detail::kFieldBool, "field18", offsetof(AppSettings, field18), sizeof(bool)),
    Field(ura::detail::kFieldBool, "field19", offsetof(AppSettings, field19), sizeof(bool)),
    Field(ura::detail::kFieldString8, "EventsDatabasePath", offsetof(AppSettings, EventsDatabasePath),
          sizeof(ura::types::string8_t)),
    Field(ura::detail::kFieldInt32, "field21", offsetof(AppSettings, field21), sizeof(std::int32_t)),
    Field(ura::detail::kFieldInt32, "field22", offsetof(AppSettings, field22), sizeof(std::int32_t)),
    Field(ura::detail::kFieldBool, "field23", offsetof(AppSettings, field23), sizeof(bool)),
    ListField<ura::types::string8_t>(ura::detail::kFieldString8, "field24", offsetof(AppSettings, field24)),
    Field(ura::detail::kFieldBool, "OnAccessBlocking", offsetof(AppSettings, OnAccessBlocking), sizeof(bool)),
    Field(ura::detail::kFieldBool, "field26", offsetof(AppSettings, field26), sizeof(bool)),
    Field(ura::detail::kFieldBool, "field27", offsetof(AppSettings, field27), sizeof(bool)),
    Field(ura::detail::kFieldBool, "field28", offsetof(AppSettings, field28), sizeof(bool)),
    Field(ura::detail::kFieldInt32, "field29", offsetof(AppSettings, field29), sizeof(std::int32_t)),
    ListField<ura::types::string8_t>(ura::detail::kFieldString8, "field30", offsetof(AppSettings, field30)),
    Field(ura::detail::kFieldInt32, "field31", offsetof(AppSettings, field31), sizeof(std::int32_t)),
    Field(ura::detail::kFieldInt32, "field32", offsetof(AppSettings, field32), sizeof(std::int32_t)),
    Field(ura::detail::kFieldString8, "BackupFolder", offsetof(AppSettings, BackupFolder),
          sizeof(ura::types::string8_t)),
    Field(ura::detail::kFieldInt32, "field34", offsetof(AppSettings, field34), sizeof(std::int32_t)),
    Field(ura::detail::kFieldInt32, "field35", offsetof(AppSettings, field35), sizeof(std::int32_t)),
    Field(ura::detail::kFieldBool, "field36", offsetof(AppSettings, field36), sizeof(bool)),
    ura::detail::kFieldTableEndEntry,
};

const ura::SerObjDescriptorImpl<AppSettings> kAppSettingsDescriptor;

}  // namespace

// Holds plain pointers to the table and the descriptor; both have static storage, so they stay
// valid as long as the program runs.
const ura::detail::struct_meta_info kAppSettingsMetaInfo{
    AppSettings::serid, 0, "AppSettings", sizeof(AppSettings), kAppSettingsFields, &kAppSettingsDescriptor};

// Folder defaults end in a slash and file defaults do not. TraceFolder is a UTF-16 string, hence
// the u prefix on its literal.
AppSettings::AppSettings()
    : SambaConfigPath("/etc/samba/smb.conf"),
      NfsExportsPath("/etc/exports"),
      TraceFolder(u"/var/log/ornaveld/vorn/"),
      EventsDatabasePath("/var/opt/ornaveld/vorn/private/storage/events.db"),
      BackupFolder("/var/opt/ornaveld/vorn/common/objects-backup/") {}

// The value is passed as text whatever the setting's type, and nothing here checks that the name
// or the id exists.
SettingsChangeList MakeSingleChange(ura::types::serid_t settingsId, const char* name, const char* value) {
    SettingsChangeList list;
    list.settingsId = settingsId;
    list.changes.push_back(SettingChange{ura::types::string8_t(name), ura::types::string8_t(value)});
    return list;
}

}  // namespace qel::settings
