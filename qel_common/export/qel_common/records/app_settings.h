#pragma once

// The product's application-wide settings, the change lists that alter them and the
// messages the service answers a change with. Members are in declaration order; Tie()
// gives them in that order.

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "qel/localization.h"
#include "qel_common/records/secret_text.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace qel {

// Argument trees come from the product's service, and copying or releasing one recurses
// once per level: a copy refuses a tree with more argument levels than this (the message's
// own list is level 1), so a hostile tree cannot exhaust the stack.
constexpr int kMaxTrArgumentDepth = 64;

// One argument of a catalogue message: a text, a nested message with its own arguments,
// both or neither.
struct TrArgument {
    struct Nested {
        Msg message = 0;
        ura::types::vector_t<TrArgument> arguments;

        Nested() = default;
        Nested(Msg nestedMessage, ura::types::vector_t<TrArgument> nestedArguments) noexcept
            : message(nestedMessage), arguments(std::move(nestedArguments)) {}
        // Throw std::length_error for arguments deeper than kMaxTrArgumentDepth levels.
        Nested(const Nested& other);
        Nested& operator=(const Nested& other);
        Nested(Nested&&) noexcept = default;
        Nested& operator=(Nested&&) noexcept = default;
        ~Nested() = default;
    };

    std::optional<ura::types::string8_t> text;
    std::optional<Nested> nested;
};

struct TranslatedMessage {
    Msg message = 0;
    ura::types::vector_t<TrArgument> arguments;
};

using ValidationMessages = ura::types::vector_t<TranslatedMessage>;

}  // namespace qel

namespace qel::settings {

struct AppSettings {
    static constexpr ura::types::serid_t serid = 0x6009A125;

    AppSettings();

    ura::types::string8_t SambaConfigPath;
    ura::types::string8_t NfsExportsPath;
    ura::types::string16_t TraceFolder;
    std::int32_t TraceLevel = 0;  // qel::types::TraceLevel::Type
    std::int32_t TraceMaxFileCount = 10;
    std::int64_t TraceMaxFileSize = 500;
    std::int32_t field7 = 16384;
    bool field8 = false;
    std::int32_t UseQRB = 0;  // qel::types::QrbUsage::Type
    bool field10 = false, field11 = false, field12 = false, field13 = false, field14 = false;
    secret_string16_t field15;
    ura::types::string16_t field16;
    bool field17 = false, field18 = false, field19 = false;
    ura::types::string8_t EventsDatabasePath;
    std::int32_t field21 = 500000;
    std::int32_t field22 = 5;
    bool field23 = false;
    ura::types::vector_t<ura::types::string8_t> field24;
    // When false the on-access protection task is shown in notification mode.
    bool OnAccessBlocking = true;
    bool field26 = true, field27 = true;
    bool field28 = false;
    std::int32_t field29 = 100;
    ura::types::vector_t<ura::types::string8_t> field30;
    std::int32_t field31 = 0;
    std::int32_t field32 = 30;
    ura::types::string8_t BackupFolder;
    std::int32_t field34 = 200;
    std::int32_t field35 = 90;
    bool field36 = true;

    auto Tie() const {
        return std::tie(SambaConfigPath, NfsExportsPath, TraceFolder, TraceLevel, TraceMaxFileCount, TraceMaxFileSize,
                        field7, field8, UseQRB, field10, field11, field12, field13, field14, field15.text(), field16,
                        field17, field18, field19, EventsDatabasePath, field21, field22, field23, field24,
                        OnAccessBlocking, field26, field27, field28, field29, field30, field31, field32, BackupFolder,
                        field34, field35, field36);
    }
};

// Field table and descriptor of AppSettings, for the storage serializer.
extern const ura::detail::struct_meta_info kAppSettingsMetaInfo;

// One named change: the setting's name and its new value as text (an enumerated value by name).
struct SettingChange {
    ura::types::string8_t name;
    ura::types::string8_t value;
};

struct SettingExtra {
    std::int64_t value = 0;
    ura::types::string8_t text;
};

struct SettingsChangeList {
    // Serialization id of the settings structure addressed; AppSettings::serid for the application settings.
    ura::types::serid_t settingsId = 0;
    ura::types::vector_t<SettingChange> changes;
    std::optional<ura::types::vector_t<SettingExtra>> extra;
    // Set when the list stands for a whole settings file: the update first drops what the
    // file leaves out.
    bool clearNodes = false;
    // "unique_id" and names beginning with "nodisplay_" may be changed.
    bool isNoDisplayAccepted = false;
};

// The list that changes one setting: {settingsId, [{name, value}], no extra}.
SettingsChangeList MakeSingleChange(ura::types::serid_t settingsId, const char* name, const char* value);

}  // namespace qel::settings
