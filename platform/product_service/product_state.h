#pragma once

// The application's state as the stand-in service keeps it: application info, policy,
// application settings, the cloud sandbox and pop-up switches, and the backup storage.
// Every member function takes the state's own lock; events go out through the publish
// function given at construction, never under that lock.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "product_state_hooks.h"
#include "qel_common/cryptor_tools.h"
#include "qel_common/records/app_info.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/records/event.h"
#include "qel_common/records/event_filter.h"
#include "qel_common/records/policy.h"
#include "remote/interfaces/backup.h"
#include "state_codec.h"

namespace product_service {

// Result codes of a settings change the program tells apart.
constexpr std::int32_t kInvalidSettings = 0x2D280003;
constexpr std::int32_t kBlockedByPolicy = static_cast<std::int32_t>(0xAD280003u);
constexpr std::int32_t kStatementNotAccepted = static_cast<std::int32_t>(0xAD280009u);
constexpr std::int32_t kNotAllowedInZmoltMode = static_cast<std::int32_t>(0xAD28004Eu);

// Lists and states of stored objects, matched by name in queries.
enum ThreatListType : std::int32_t { kListBackup = 0, kListUntreated = 1, kListQuarantined = 2 };
constexpr std::int32_t kStatusAddedByUser = 7;

// One stored object with what a query can test and what its scripts answer.
struct BackupEntry {
    qel::BackupItem item;
    std::int32_t listType = kListBackup;
    std::int32_t status = 4;  // Deleted
    std::vector<std::uint64_t> children;
    std::int32_t restoreCode = 0;  // negative: Restore fails with it and the object stays
    std::int32_t removeCode = 0;   // negative: Remove fails with it and the object stays
};

// The part of a scenario that sets this state (member "state" of a scenario file), every
// member optional:
//   "appInfo": {"basesState" 0-3, "basesReleaseAgoSeconds", "lastUpdateAgoSeconds",
//               "lastScanAgoSeconds", "rollbackAvailable", "restartState" 0-5, "oasEnabled",
//               "components" [16 availability values], "policyName", "policyApplyTime" (POSIX
//               seconds), "policyDeviceGroup", "policyProfileNames" [texts]}
//   "popupsDisabled", "sandboxActive": flags; "traceLevel", "useQrb": value names
//   "policy": {"inForce", "type" 0-1, "locked" ["Section.Setting"],
//              "systemWatcher": {"useAep", "useAepMandatory"}}
//   "backup": {"maxSizeMb", "storageDays", "folder", "overflow" (BackupOverflow's answer),
//              "items": [{"path" (needed), "detectName", "dangerLevel", "size", "ageSeconds",
//                         "list" ("Backup"...), "status" ("Deleted", "AddedByUser"...),
//                         "children" [object ids]}]}  (ids are given 1.. in this order)
struct StateScenario {
    qel::AppInfo appInfo;
    bool popupsDisabled = false;
    bool sandboxActive = false;
    bool policyInForce = false;
    qel::QelPolicy policy;
    bool systemWatcherPresent = false;
    codec::SystemWatcherSection systemWatcher;
    qel::settings::AppSettings appSettings;
    qel::settings::QBSettings backupSettings;
    std::int32_t backupOverflow = 1;
    std::vector<BackupEntry> backupItems;
    // The proxy address as the service decoded it from its IPC form; never shown, only compared.
    std::optional<qel::tools::SecureString8> proxyServer;
};

// Checks and reads the "state" member of the scenario file at path; an unknown member or a
// wrong type throws std::runtime_error naming the file and the member.
StateScenario LoadStateScenario(const Json::Value& value, const std::string& path);

class ProductState {
public:
    using PublishFunction = std::function<void(qel::Event)>;

    ProductState(StateScenario scenario, PublishFunction publish);

    qel::AppInfo AppInfo();
    bool PopupsDisabled();
    bool SandboxActive();
    // False while no policy is in force.
    bool Policy(qel::QelPolicy& policy);
    std::optional<codec::SystemWatcherSection> PolicySection(const ura::types::string16_t& name);
    bool IsMandatory(std::uint32_t settingsId, const std::string& nodeName);

    // 0 when the role may read the application settings, else the code to answer.
    std::int32_t AppSettingsReadCode(std::int32_t role);
    qel::settings::AppSettings AppSettings();
    // Applies the changes or none; changed tells whether ApplicationSettingsChanged is due.
    std::int32_t SetAppSettings(const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages,
                                bool& changed);

    // Backup storage. The events of a removal or a restore are handed back, to go out after
    // the answer.
    std::int32_t QueryBackup(const qel::QueryConditions& conditions, qel::BackupItems& items);
    std::int32_t RemoveBackup(const qel::QueryConditions& conditions, std::vector<qel::Event>& after);
    std::int32_t RemoveBackup(const std::vector<std::uint64_t>& objectIds, std::vector<qel::Event>& after);
    std::int32_t RestoreBackup(const qel::QueryConditions& conditions, std::vector<qel::Event>& after);
    std::int32_t BackupOverflow();
    qel::settings::QBSettings BackupSettings();

    // What the task engine reports. A finished full scan sets the last scan time, a finished
    // file threat protection clears isOASEnabled and its start sets it; an applied update sets
    // the update time and the bases and sends BasesApplied; a rollback clears the rollback flag
    // while it runs and sets it again (as the knob says) when it ends, before the engine sends
    // BasesRollbackCompleted or BasesRollbackError.
    void OnTaskFinished(std::uint64_t taskId, const ura::types::string16_t& taskType, bool success);
    void OnUpdateApplied(bool ok);
    void OnRollbackState(bool running);
    void OnOasEnabled(bool enabled);
    // Stores the object (replacing one of the same path, which sends ObjectRemovedFromBackup),
    // then sends ObjectSavedToBackup; returns the new object id.
    std::uint64_t SaveDetectionToBackup(const ura::types::string16_t& path, const std::string& detectName,
                                        std::int32_t dangerLevel, std::uint64_t size,
                                        std::vector<std::uint64_t> children = {});

    // A control command of this state; handled is false for words it does not know.
    std::string Control(const std::vector<std::string>& words, std::int32_t& result, bool& handled);
    Json::Value StateJson();

private:
    // Whether an entry passes a query's conditions; throws std::invalid_argument for a field,
    // operator or value outside the storage's vocabulary.
    class BackupFilter;
    std::vector<std::uint64_t> MatchingIds(const qel::QueryConditions& conditions);
    std::int32_t RemoveIds(const std::vector<std::uint64_t>& ids, std::vector<qel::Event>& after);
    std::uint64_t StoreLocked(BackupEntry entry, std::vector<qel::Event>& events);
    // StoreLocked for an entry whose path no stored object has.
    std::uint64_t AppendLocked(BackupEntry entry, std::vector<qel::Event>& events);
    static qel::Event BackupEvent(std::int32_t kind, const BackupEntry& entry);
    void PublishAll(std::vector<qel::Event> events);
    // Under m_mutex: the knobs of the settings page's tests (QRB mode, on-access blocking);
    // false for other words.
    bool ControlSettingsPage(const std::vector<std::string>& words, std::vector<qel::Event>& events);

    PublishFunction m_publish;
    std::mutex m_mutex;
    StateScenario m_state;
    bool m_rollbackAvailableAfter = true;
    std::optional<std::int32_t> m_scriptedSettingsAnswer;
    qel::ValidationMessages m_scriptedSettingsMessages;
    std::map<std::int32_t, std::int32_t> m_appSettingsReadCodes;  // by role bits
    std::uint64_t m_nextObjectId = 1;
    // How many ids each removal by ids carried, oldest first ("backup-remove-calls").
    std::vector<std::size_t> m_removeCallSizes;
    std::string RemoveCallsText() const;
};

// The task engine's view of this state: what a task reaching a point changes here.
class ProductStateTaskHooks : public ProductStateHooks {
public:
    explicit ProductStateTaskHooks(ProductState& state) : m_state(state) {}

    void OnTaskFinished(std::uint64_t taskId, const std::string& type, bool success) override;
    void OnUpdateApplied(bool ok) override { m_state.OnUpdateApplied(ok); }
    void OnRollbackState(bool running) override { m_state.OnRollbackState(running); }
    void OnOasEnabled(bool enabled) override { m_state.OnOasEnabled(enabled); }
    void SaveDetectionToBackup(const SavedDetection& detection) override;

private:
    ProductState& m_state;
};

}  // namespace product_service
