/*
 * Keeps the product state that clients read and change: application info, policy, application
 * settings and the backup storage. LoadStateScenario checks a scenario's JSON and turns it into a
 * StateScenario; the constructor takes that over and numbers its backup objects. From then on
 * m_mutex guards the state, and helpers such as MatchingIds, RemoveIds, StoreLocked and
 * AppendLocked rely on their caller holding it. Changes produce events, which are either handed to
 * the caller or published once the mutex is released. Control drives the same state from text
 * commands.
 */
#include "product_state.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <unordered_set>

#include "codec.h"

namespace product_service {

using codec::FileTimeOf;

namespace {

// Event kinds, written to Event::eventName. BackupEvent is called with the first three and with
// kBackupObjectRemovedSoon; the other kinds carry no object fields.
constexpr std::int32_t kObjectRemovedFromBackup = 15;
constexpr std::int32_t kObjectRestoredFromBackup = 16;
constexpr std::int32_t kObjectSavedToBackup = 17;
constexpr std::int32_t kApplicationSettingsChanged = 23;
constexpr std::int32_t kBasesApplied = 28;
constexpr std::int32_t kBasesAreTotallyOutOfDate = 33;
constexpr std::int32_t kBasesAreOutOfDate = 34;
constexpr std::int32_t kBasesCorrupted = 51;
constexpr std::int32_t kBackupSizeLimitReached = 59;
constexpr std::int32_t kBackupObjectRemovedSoon = 60;
constexpr std::int32_t kPatchDownloaded = 81;
constexpr std::int32_t kPatchInstalled = 82;
constexpr std::int32_t kProductModuleInstalled = 86;
// Danger levels of the events the knobs announce.
constexpr std::int32_t kCritical = 0;
constexpr std::int32_t kWarning = 2;
constexpr std::int32_t kInformational = 4;
constexpr std::int32_t kError = 5;
// Names of the additional fields BackupEvent attaches, so a receiver can tell which stored object
// an event is about.
constexpr std::int32_t kFieldObjectName = 0;
constexpr std::int32_t kFieldDetectName = 11;
constexpr std::int32_t kFieldObjectId = 21;

// Counted in bytes of the value as it arrived, so for ProxyServer it limits the scrambled form and
// not the address inside. A value of exactly 4096 bytes still passes.
constexpr std::size_t kMaxSettingValue = 4096;
// The two messages take their arguments in different orders: this one the setting's name and then
// the limit, kMsgBadValue the value and then the name.
constexpr std::int32_t kMsgValueTooLong = 78;
constexpr std::int32_t kMsgBadValue = 379;
// Faults of one change list reported at most: the list is still checked in full, but a file of
// half a million names the product does not know would otherwise be answered with as many
// messages, hundreds of megabytes built for an answer no frame can carry.
constexpr std::size_t kMaxSettingsMessages = 1000;

// In these tables a name's position is the number stored in the state, so entries must not be
// reordered. The same name can stand for different numbers: "Untreated" is 1 as a list and 0 as a
// status. StateJson uses the first two tables the other way round, from number to name.
const char* const kListNames[] = {"Backup", "Untreated", "Quarantined"};
const char* const kStatusNames[] = {"Untreated",   "Untreatable", "NotFound",    "Disinfected", "Deleted",
                                    "Quarantined", "Reboot",      "AddedByUser", "Unknown",     "AddedToExclude",
                                    "Terminated",  "Clear",       "FalseAlarm",  "RolledBack",  "BackuppedByCleanup"};
const char* const kQrbNames[] = {"No", "Extended", "Basic"};
const char* const kTraceLevelNames[] = {"None", "NotDetailed", "Detailed", "MediumDetailed"};

// Compares exactly, case included, and gives the position of the name or nullopt: "Basic" in
// kQrbNames is 2, "basic" is nothing. Callers turn nullopt into their own error.
template <std::size_t N>
std::optional<std::int32_t> IndexOf(const char* const (&names)[N], const std::string& name) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<std::int32_t>(i);
    return std::nullopt;
}

// Goes through the codec so names are converted the same way as on the wire. When the codec gives
// something other than a string the result is empty, which matches none of the names compared
// here.
std::string Narrow(const ura::types::string16_t& text) {
    const Json::Value encoded = codec::EncodeString16(text);
    return encoded.isString() ? encoded.asString() : std::string();
}

// The reverse of Narrow, through the same codec, so a path or setting name taken from a scenario
// or a command compares equal to one that arrived in a request.
ura::types::string16_t Wide(const std::string& text) {
    return codec::DecodeString16(Json::Value(text));
}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- scenario checks ----

class Checker {
public:
    // Keeps a reference to the path, not a copy: the string must outlive the checker.
    // LoadStateScenario meets this by keeping the checker local to the call that received the
    // path.
    explicit Checker(const std::string& path) : m_path(path) {}
    // Marked noreturn so that the checks below can go on to use the value after a failed test
    // without a return of their own; Name, for one, dereferences its optional right after it.
    [[noreturn]] void Fail(const std::string& member, const std::string& what) const {
        throw std::runtime_error(m_path + ": member '" + member + "' " + what);
    }
    // Each member of object must be one of allowed.
    void Only(const Json::Value& object, const std::string& where, std::initializer_list<const char*> allowed) const {
        // Tested before the member names are read, which a list or a text does not have. An empty
        // object passes, since each member is optional unless a loader asks for it itself.
        if (!object.isObject()) Fail(where, "must be an object");
        for (const std::string& name : object.getMemberNames()) {
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; }))
                throw std::runtime_error(m_path + ": unknown member '" + where + "." + name + "'");
        }
    }
    bool Bool(const Json::Value& v, const std::string& m) const {
        if (!v.isBool()) Fail(m, "must be true or false");
        return v.asBool();
    }
    // The bounds are 64-bit so the comparison happens before the value is narrowed. Callers must
    // keep low and high within int32, otherwise the cast at the end would change an accepted
    // value.
    std::int32_t Int(const Json::Value& v, const std::string& m, std::int64_t low, std::int64_t high) const {
        if (!v.isInt64() || v.asInt64() < low || v.asInt64() > high)
            Fail(m, "must be a number from " + std::to_string(low) + " to " + std::to_string(high));
        return static_cast<std::int32_t>(v.asInt64());
    }
    std::int64_t Int64(const Json::Value& v, const std::string& m) const {
        if (!v.isInt64()) Fail(m, "must be a number");
        return v.asInt64();
    }
    // Unlike Int64 it refuses negative numbers, as sizes and object ids have none.
    std::uint64_t UInt64(const Json::Value& v, const std::string& m) const {
        if (!v.isUInt64() || !v.isIntegral()) Fail(m, "must be a count");
        return v.asUInt64();
    }
    std::string Text(const Json::Value& v, const std::string& m) const {
        if (!v.isString()) Fail(m, "must be a text");
        return v.asString();
    }
    // An item that is not a text is reported under the list's own name, without its position.
    std::vector<std::string> Texts(const Json::Value& v, const std::string& m) const {
        if (!v.isArray()) Fail(m, "must be a list of texts");
        std::vector<std::string> out;
        for (const Json::Value& item : v) out.push_back(Text(item, m));
        return out;
    }
    // Turns a scenario's name into its position in the table, so a scenario spells out
    // "Quarantined" while the state holds 2.
    template <std::size_t N>
    std::int32_t Name(const Json::Value& v, const std::string& m, const char* const (&names)[N]) const {
        const auto found = IndexOf(names, Text(v, m));
        if (!found) Fail(m, "names no known value");
        return *found;
    }

private:
    const std::string& m_path;
};

// Fills in what the scenario names and leaves the rest of info at its defaults. Only has already
// refused unknown members, so for each name one of the tests below applies, and the order the
// members come in does not matter.
void LoadAppInfo(const Checker& check, const Json::Value& v, qel::AppInfo& info) {
    const std::string at = "state.appInfo";
    check.Only(v, at,
               {"basesState", "basesReleaseAgoSeconds", "lastUpdateAgoSeconds", "lastScanAgoSeconds",
                "rollbackAvailable", "restartState", "oasEnabled", "components", "policyName", "policyApplyTime",
                "policyDeviceGroup", "policyProfileNames"});
    // Read once, so that the ages given in one scenario are measured from the same moment and keep
    // their distance from each other.
    const std::int64_t now = NowSeconds();
    for (const std::string& name : v.getMemberNames()) {
        const Json::Value& m = v[name];
        const std::string where = at + "." + name;
        if (name == "basesState") info.basesInfo.state = check.Int(m, where, 0, 3);
        // Scenarios give ages instead of dates to stay current whenever they are loaded: 86400
        // means released one day before the load. policyApplyTime below is the exception, a fixed
        // time in Unix seconds.
        if (name == "basesReleaseAgoSeconds") info.basesInfo.releaseDate = FileTimeOf(now - check.Int64(m, where));
        if (name == "lastUpdateAgoSeconds") info.lastUpdateTime = FileTimeOf(now - check.Int64(m, where));
        if (name == "lastScanAgoSeconds") info.lastMyCompScanTime = FileTimeOf(now - check.Int64(m, where));
        if (name == "rollbackAvailable") info.rollbackAvailable = check.Bool(m, where);
        if (name == "restartState") info.restartState = check.Int(m, where, 0, 5);
        // Sets only the enabled flag of slot 0; its availability comes from "components", so the
        // two members do not overwrite each other.
        if (name == "oasEnabled") info.taskStates[0].enabled = check.Bool(m, where);
        if (name == "policyName") info.policyName = ura::types::string8_t(check.Text(m, where));
        if (name == "policyApplyTime") info.policyApplyDate = FileTimeOf(check.Int64(m, where));
        if (name == "policyDeviceGroup") info.policyDeviceGroup = ura::types::string8_t(check.Text(m, where));
        if (name == "policyProfileNames")
            for (const std::string& text : check.Texts(m, where))
                info.policyProfileNames.push_back(ura::types::string8_t(text));
        if (name == "components") {
            // The size is checked before the loop indexes taskStates, and a shorter list is
            // refused instead of leaving the remaining slots at their defaults unnoticed.
            if (!m.isArray() || m.size() != 16) check.Fail(where, "must be a list of 16 availability values");
            for (Json::ArrayIndex i = 0; i < 16; ++i)
                info.taskStates[i].availability = check.Int(m[i], where, INT32_MIN, INT32_MAX);
        }
    }
}

// A policy's content and whether it is in force are kept apart: locks and sections may be loaded
// with inForce false, and the readers then behave as if there were no policy.
void LoadPolicy(const Checker& check, const Json::Value& v, StateScenario& state) {
    const std::string at = "state.policy";
    check.Only(v, at, {"inForce", "type", "locked", "systemWatcher"});
    for (const std::string& name : v.getMemberNames()) {
        const Json::Value& m = v[name];
        const std::string where = at + "." + name;
        if (name == "inForce") state.policyInForce = check.Bool(m, where);
        if (name == "type") state.policy.policyType = check.Int(m, where, 0, 1);
        if (name == "locked")
            for (const std::string& text : check.Texts(m, where)) state.policy.lockedSettings.push_back(Wide(text));
        // The member's presence alone makes the section exist: an empty object gives a present
        // section with default values, which differs from having none.
        if (name == "systemWatcher") {
            check.Only(m, where, {"useAep", "useAepMandatory"});
            state.systemWatcherPresent = true;
            if (m.isMember("useAep")) state.systemWatcher.useAep = check.Bool(m["useAep"], where + ".useAep");
            if (m.isMember("useAepMandatory"))
                state.systemWatcher.useAepMandatory = check.Bool(m["useAepMandatory"], where + ".useAepMandatory");
        }
    }
}

// Reads the storage's settings and its objects. The objects get no ids here; the constructor of
// ProductState gives them out in the order of the list, and the ids in "children" have to be
// chosen with that in mind.
void LoadBackup(const Checker& check, const Json::Value& v, StateScenario& state) {
    const std::string at = "state.backup";
    check.Only(v, at, {"maxSizeMb", "storageDays", "folder", "overflow", "items"});
    for (const std::string& name : v.getMemberNames()) {
        const Json::Value& m = v[name];
        const std::string where = at + "." + name;
        if (name == "maxSizeMb")
            state.backupSettings.MaxSizeMb = static_cast<std::uint32_t>(check.Int(m, where, 0, INT32_MAX));
        if (name == "storageDays") state.backupSettings.StorageDays = check.Int(m, where, 0, INT32_MAX);
        if (name == "folder") state.backupSettings.Folder = ura::types::string8_t(check.Text(m, where));
        if (name == "overflow") state.backupOverflow = check.Int(m, where, INT32_MIN, INT32_MAX);
        // The simple members are done at this point; what follows handles the list of objects
        // alone.
        if (name != "items") continue;
        if (!m.isArray()) check.Fail(where, "must be a list of objects");
        const std::int64_t now = NowSeconds();
        for (Json::ArrayIndex i = 0; i < m.size(); ++i) {
            // Errors name the object by its position, as in state.backup.items[2].size, so one bad
            // entry can be found in a long list.
            const std::string item = where + "[" + std::to_string(i) + "]";
            const Json::Value& o = m[i];
            check.Only(o, item,
                       {"path", "detectName", "dangerLevel", "size", "ageSeconds", "list", "status", "children"});
            BackupEntry entry;
            // The path is the one member an object must have: StoreLocked uses it to tell whether
            // an object is already stored.
            if (!o.isMember("path")) check.Fail(item + ".path", "is missing");
            entry.item.path = Wide(check.Text(o["path"], item + ".path"));
            if (o.isMember("detectName"))
                entry.item.detectName = ura::types::string8_t(check.Text(o["detectName"], item + ".detectName"));
            if (o.isMember("dangerLevel"))
                entry.item.dangerLevel = check.Int(o["dangerLevel"], item + ".dangerLevel", 0, 5);
            if (o.isMember("size")) entry.item.fileSize = check.UInt64(o["size"], item + ".size");
            // Without ageSeconds the age is 0 and the object counts as added at load time; 3600
            // puts it an hour earlier.
            entry.item.addedTime = static_cast<std::uint64_t>(
                FileTimeOf(now - (o.isMember("ageSeconds") ? check.Int64(o["ageSeconds"], item + ".ageSeconds") : 0)));
            if (o.isMember("list")) entry.listType = check.Name(o["list"], item + ".list", kListNames);
            if (o.isMember("status")) entry.status = check.Name(o["status"], item + ".status", kStatusNames);
            if (o.isMember("children")) {
                // Only the form of the ids is checked here. Whether an object with such an id
                // exists is not looked at.
                if (!o["children"].isArray()) check.Fail(item + ".children", "must be a list of object ids");
                for (const Json::Value& child : o["children"])
                    entry.children.push_back(check.UInt64(child, item + ".children"));
            }
            state.backupItems.push_back(std::move(entry));
        }
    }
}

}  // namespace

// Builds the whole state or throws a std::runtime_error that names the file and the member at
// fault, so a scenario with a mistake never comes back half loaded. Sections that are left out
// keep the defaults of StateScenario.
StateScenario LoadStateScenario(const Json::Value& value, const std::string& path) {
    const Checker check(path);
    StateScenario state;
    check.Only(value, "state",
               {"appInfo", "popupsDisabled", "sandboxActive", "policy", "traceLevel", "useQrb", "backup"});
    for (const std::string& name : value.getMemberNames()) {
        const Json::Value& m = value[name];
        const std::string where = "state." + name;
        if (name == "appInfo") LoadAppInfo(check, m, state.appInfo);
        if (name == "popupsDisabled") state.popupsDisabled = check.Bool(m, where);
        if (name == "sandboxActive") state.sandboxActive = check.Bool(m, where);
        if (name == "policy") LoadPolicy(check, m, state);
        if (name == "traceLevel") state.appSettings.TraceLevel = check.Name(m, where, kTraceLevelNames);
        if (name == "useQrb") state.appSettings.UseQRB = check.Name(m, where, kQrbNames);
        if (name == "backup") LoadBackup(check, m, state);
    }
    return state;
}

// Takes the scenario over and needs no lock, as nobody else can hold the object yet. The publish
// function is called later without m_mutex held.
ProductState::ProductState(StateScenario scenario, PublishFunction publish)
    : m_publish(std::move(publish)), m_state(std::move(scenario)) {
    // Ids are given here, so a scenario never has to keep them apart.
    for (BackupEntry& entry : m_state.backupItems) entry.item.objectId = m_nextObjectId++;
}

// To be called without m_mutex: the mutex is not recursive, so a receiver that reads the state
// back on the same thread would otherwise block on itself. Events go out in the order they were
// collected.
void ProductState::PublishAll(std::vector<qel::Event> events) {
    for (qel::Event& event : events) m_publish(std::move(event));
}

// Returns a copy made under the lock, so the caller can encode it at leisure while other threads
// change the state. The other getters work the same way.
qel::AppInfo ProductState::AppInfo() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.appInfo;
}

bool ProductState::PopupsDisabled() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.popupsDisabled;
}

bool ProductState::SandboxActive() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.sandboxActive;
}

// With no policy in force it returns false and leaves the caller's object untouched, so the result
// has to be tested before policy is read.
bool ProductState::Policy(qel::QelPolicy& policy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state.policyInForce) return false;
    policy.policyType = m_state.policy.policyType;
    policy.lockedSettings = m_state.policy.lockedSettings;
    return true;
}

// Three things must hold for a section to be given: a policy in force, the section present in it,
// and its exact name asked for. Each failing one gives the same nullopt, so a caller cannot tell
// them apart.
std::optional<codec::SystemWatcherSection> ProductState::PolicySection(const ura::types::string16_t& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state.policyInForce || !m_state.systemWatcherPresent || Narrow(name) != "SystemWatcherSettings")
        return std::nullopt;
    return m_state.systemWatcher;
}

bool ProductState::IsMandatory(std::uint32_t settingsId, const std::string& nodeName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A node the policy locks a setting of stays when a settings file replaces the rest.
    if (!m_state.policyInForce || settingsId != qel::settings::AppSettings::serid) return false;
    // The dot keeps a node from matching another whose name merely begins the same way:
    // "QrbSettings" gives "QrbSettings.", which "QrbSettings.UseQRB" starts with, while a node
    // "Qrb" gives "Qrb.", which it does not.
    const std::string prefix = nodeName + ".";
    return std::any_of(m_state.policy.lockedSettings.begin(), m_state.policy.lockedSettings.end(),
                       [&](const ura::types::string16_t& locked) { return Narrow(locked).rfind(prefix, 0) == 0; });
}

std::int32_t ProductState::AppSettingsReadCode(std::int32_t role) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looked up by the exact role number, not bit by bit: a code scripted for role 1 has no effect
    // on a peer whose role is 3. A scripted code also overrides the refusal of role 0.
    const auto scripted = m_appSettingsReadCodes.find(role);
    if (scripted != m_appSettingsReadCodes.end()) return scripted->second;
    // A read like any other: every role may make it (a peer without one is refused earlier).
    return role != 0 ? ura::sOk : ura::errors::eAccessDenied;
}

qel::settings::AppSettings ProductState::AppSettings() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.appSettings;
}

// Works in order through a scripted refusal, the check of each change, the policy lock and the
// assignment, and returns at the first of these that fails. messages must be empty on entry, since
// an entry in it counts as a fault. changed tells the caller whether a list with at least one
// change was applied, even if the values are the same as before.
std::int32_t ProductState::SetAppSettings(const qel::settings::SettingsChangeList& changes,
                                          qel::ValidationMessages& messages, bool& changed) {
    changed = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A scripted code other than sOk and sFalse answers at once, before the list is looked at, and
    // nothing is changed. The two success codes let the list run its normal course and replace the
    // answer at the end.
    if (m_scriptedSettingsAnswer && *m_scriptedSettingsAnswer != ura::sOk && *m_scriptedSettingsAnswer != ura::sFalse) {
        messages = m_scriptedSettingsMessages;
        return *m_scriptedSettingsAnswer;
    }
    if (changes.settingsId != qel::settings::AppSettings::serid) return ura::errors::eInvalidArgument;
    const auto add = [&messages](std::int32_t id, std::string first, std::string second) {
        // Past the limit a fault is dropped silently. The list is still refused, because messages
        // is not empty by then.
        if (messages.size() >= kMaxSettingsMessages) return;
        qel::TranslatedMessage& message = messages.emplace_back();
        message.message = id;
        message.arguments.emplace_back().text = ura::types::string8_t(first);
        message.arguments.emplace_back().text = ura::types::string8_t(second);
    };
    // Checked in full before anything changes: a list is applied whole or not at all.
    qel::settings::AppSettings next = m_state.appSettings;
    // Set only once a ProxyServer value was decoded, so that a list without one leaves the stored
    // proxy alone. Kept beside next because the proxy is not part of AppSettings.
    std::optional<qel::tools::SecureString8> nextProxy;
    bool touchesQrb = false;
    for (const qel::settings::SettingChange& change : changes.changes) {
        const std::string name(change.name.data(), change.name.size());
        const std::string value(change.value.data(), change.value.size());
        // Checked first, so an oversized value is neither decoded nor quoted back; its message
        // carries the name and the limit only.
        if (value.size() > kMaxSettingValue) {
            add(kMsgValueTooLong, name, std::to_string(kMaxSettingValue));
            continue;
        }
        std::optional<std::int32_t> parsed;
        if (name == "UseQRB") {
            parsed = IndexOf(kQrbNames, value);
            // Set whether or not the value is valid. If it is not, the list is refused for its
            // faults before the policy lock is considered.
            touchesQrb = true;
            // When a setting is listed twice the later value wins, but a bad earlier one still
            // refuses the list.
            if (parsed) next.UseQRB = *parsed;
        } else if (name == "TraceLevel") {
            parsed = IndexOf(kTraceLevelNames, value);
            if (parsed) next.TraceLevel = *parsed;
        } else if (name == "ProxyServer") {
            // Arrives in the IPC form, decoded with the key the program scrambles it with;
            // anything else quotes back what arrived.
            try {
                // Local to the branch, so the decoded address exists only here unless it is
                // accepted and moved on. An empty address or one that is not UTF-8 is refused like
                // a value that cannot be decoded.
                qel::tools::SecureString8 plain;
                qel::tools::DecryptFromIpc(value, plain);
                if (!plain.empty() && codec::IsValidUtf8(plain.data(), plain.size())) {
                    nextProxy = std::move(plain);
                    // The number itself is not used; it only marks the value as accepted for the
                    // test below.
                    parsed = 0;
                }
            } catch (const std::exception&) {
            }
        }
        // Catches names that matched none of the branches too, so an unknown setting is reported
        // with the same message as a bad value.
        if (!parsed) add(kMsgBadValue, value, name);
    }
    // Comes before the policy test: a list that is both faulty and blocked is answered with its
    // faults.
    if (!messages.empty()) return kInvalidSettings;
    // The lock concerns writing the setting at all, so a list that names UseQRB is blocked even
    // when it carries the mode already set, and the other changes in the list are dropped with it.
    if (touchesQrb && m_state.policyInForce &&
        std::any_of(m_state.policy.lockedSettings.begin(), m_state.policy.lockedSettings.end(),
                    [](const ura::types::string16_t& locked) { return locked == u"QrbSettings.UseQRB"; }))
        return kBlockedByPolicy;
    // From here on nothing refuses the list any more, so the settings and the proxy are replaced
    // together under the one lock.
    m_state.appSettings = next;
    if (nextProxy) m_state.proxyServer = std::move(nextProxy);
    changed = !changes.changes.empty();
    // Only sOk and sFalse can get this far. The changes have been made by now, and the script just
    // decides the code and the messages that go with them.
    if (m_scriptedSettingsAnswer) {
        messages = m_scriptedSettingsMessages;
        return *m_scriptedSettingsAnswer;
    }
    return ura::sOk;
}

// A backup filter read once, before the objects are walked: reading its texts again for each
// of thousands of objects made a query by id cost tens of milliseconds. A condition that does
// not read throws when it is first evaluated, as it did when each object read it.
class ProductState::BackupFilter {
public:
    // Reads each condition without throwing; what is wrong with one is kept in it as a text. Over
    // an empty storage Matches is never called, so a bad filter passes there without an error.
    explicit BackupFilter(const qel::QueryConditions& conditions) {
        m_conditions.reserve(conditions.size());
        for (const qel::QueryCondition& condition : conditions) m_conditions.push_back(Read(condition));
    }

    // Evaluates strictly from left to right, with no precedence of AND over OR: A, OR B, AND C is
    // (A or B) and C. With A true and B and C false that gives false, where the usual precedence
    // would give true. No conditions at all match each object.
    bool Matches(const BackupEntry& entry) const {
        bool result = true;
        bool first = true;
        for (const Condition& condition : m_conditions) {
            // Evaluated even when the result is already settled, so a faulty condition is reported
            // for the first object instead of depending on what the ones before it yielded.
            if (!condition.error.empty()) throw std::invalid_argument(condition.error);
            bool passes = false;
            switch (condition.test) {
            case Test::kListIs: passes = entry.listType == condition.number; break;
            case Test::kListIsNot: passes = entry.listType != condition.number; break;
            case Test::kStatusIs: passes = entry.status == condition.number; break;
            case Test::kStatusIsNot: passes = entry.status != condition.number; break;
            case Test::kIdIs: passes = entry.item.objectId == condition.id; break;
            case Test::kIdIsNot: passes = entry.item.objectId != condition.id; break;
            case Test::kChildrenContain:
                passes = std::find(entry.children.begin(), entry.children.end(), condition.id) != entry.children.end();
                break;
            }
            // Raised after the condition's own test, so when both are wrong the condition's error
            // is the one thrown.
            if (!condition.conjunctionError.empty()) throw std::invalid_argument(condition.conjunctionError);
            // The first condition has nothing to its left, so its conjunction is ignored for the
            // result, though an unknown one still throws above.
            if (first)
                result = passes;
            else if (condition.orWith)
                result = result || passes;
            else
                result = result && passes;
            first = false;
        }
        return result;
    }

private:
    // Field and operation are folded into one value, so Matches only switches on a number for each
    // object and compares no texts.
    enum class Test { kListIs, kListIsNot, kStatusIs, kStatusIsNot, kIdIs, kIdIsNot, kChildrenContain };
    struct Condition {
        Test test = Test::kIdIs;
        std::int32_t number = 0;
        std::uint64_t id = 0;
        bool orWith = false;
        std::string error;            // the condition itself does not read
        std::string conjunctionError;  // its conjunction does not
    };

    // Translates names into numbers once. On an error test keeps its default, which does no harm
    // because Matches looks at error before it looks at test.
    static Condition Read(const qel::QueryCondition& source) {
        Condition condition;
        const std::string field = Narrow(source.fieldName);
        const std::string operation = Narrow(source.operation);
        const ura::types::variant_t& value = source.value;
        if (field == "ThreatListType" || field == "ThreatStatus") {
            const bool list = field == "ThreatListType";
            // The variant's type is checked before it is read, since as_string16 below is meant
            // for that one type.
            if (value.tag() != ura::types::kVariantString16) {
                condition.error = field + " is compared with a name";
            } else {
                const std::string name = Narrow(value.as_string16());
                const auto number = list ? IndexOf(kListNames, name) : IndexOf(kStatusNames, name);
                if (!number)
                    condition.error = field + " has no value '" + name + "'";
                else if (operation == "==" || operation == "!=") {
                    condition.number = *number;
                    // The number is a position in the table the field belongs to: "Quarantined" is
                    // 2 for ThreatListType and 5 for ThreatStatus, which is why list chooses the
                    // test as well as the table.
                    condition.test = operation == "==" ? (list ? Test::kListIs : Test::kStatusIs)
                                                       : (list ? Test::kListIsNot : Test::kStatusIsNot);
                } else {
                    condition.error = field + " takes == or !=";
                }
            }
        } else if (field == "ObjectId" || field == "ChildrenList") {
            // Ids are taken as uint64 only; a number sent with another integer type is refused and
            // not converted.
            if (value.tag() != ura::types::kVariantUInt64) {
                condition.error = field + " takes an uint64";
            } else {
                condition.id = value.as_uint64();
                // The operations belong to their fields: ObjectId takes == and !=, ChildrenList
                // takes contains, and a mix such as ObjectId contains ends in the error.
                if (field == "ObjectId" && operation == "==")
                    condition.test = Test::kIdIs;
                else if (field == "ObjectId" && operation == "!=")
                    condition.test = Test::kIdIsNot;
                else if (field == "ChildrenList" && operation == "contains")
                    condition.test = Test::kChildrenContain;
                else
                    condition.error = field + " does not take " + operation;
            }
        } else {
            condition.error = "unknown field '" + field + "'";
        }
        const std::string conjunction = Narrow(source.conjunction);
        // A missing conjunction counts as AND, which is what orWith already says.
        if (conjunction == "OR")
            condition.orWith = true;
        else if (conjunction != "AND" && !conjunction.empty())
            condition.conjunctionError = "unknown conjunction '" + conjunction + "'";
        return condition;
    }

    std::vector<Condition> m_conditions;
};

// Needs m_mutex held by the caller. Collecting ids first lets callers erase objects afterwards
// without disturbing a walk over backupItems, whose iterators an erase invalidates. Lets
// std::invalid_argument from the filter through.
std::vector<std::uint64_t> ProductState::MatchingIds(const qel::QueryConditions& conditions) {
    const BackupFilter filter(conditions);
    std::vector<std::uint64_t> ids;
    for (const BackupEntry& entry : m_state.backupItems)
        if (filter.Matches(entry)) ids.push_back(entry.item.objectId);
    return ids;
}

// Adds the matching objects to items in storage order. No match is a success with nothing added,
// unlike RestoreBackup, which reports it.
std::int32_t ProductState::QueryBackup(const qel::QueryConditions& conditions, qel::BackupItems& items) {
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        const BackupFilter filter(conditions);
        for (const BackupEntry& entry : m_state.backupItems)
            if (filter.Matches(entry)) items.push_back(entry.item);
    } catch (const std::invalid_argument&) {
        // Drops whatever was added before the failing condition was met, so an error never comes
        // with a partial list. Entries the caller had in items beforehand go as well.
        items.clear();
        return ura::errors::eInvalidArgument;
    }
    return ura::sOk;
}

// Copies what it needs from the entry, so the event stays valid after the object is erased.
// Callers that remove an object therefore build the event first.
qel::Event ProductState::BackupEvent(std::int32_t kind, const BackupEntry& entry) {
    qel::Event event;
    event.eventName = kind;
    event.dangerLevel = entry.item.dangerLevel;
    auto add = [&event](std::int32_t name, ura::types::variant_t value) {
        qel::AdditionalField& field = event.additionalFields.emplace_back();
        field.name = name;
        field.data = std::move(value);
    };
    add(kFieldObjectId, ura::types::variant_t(entry.item.objectId));
    add(kFieldObjectName, ura::types::variant_t(entry.item.path));
    add(kFieldDetectName,
        ura::types::variant_t(Wide(std::string(entry.item.detectName.data(), entry.item.detectName.size()))));
    return event;
}

// Removes what it can and does not stop at a failure: the result is the code of the first object
// that refused, while the others are gone. For ids 1, 2, 3 with a failure scripted for 2, objects
// 1 and 3 are removed, two events are added and the code of 2 is returned. Needs m_mutex held.
std::int32_t ProductState::RemoveIds(const std::vector<std::uint64_t>& ids, std::vector<qel::Event>& after) {
    std::int32_t result = ura::sOk;
    for (std::uint64_t id : ids) {
        auto found = std::find_if(m_state.backupItems.begin(), m_state.backupItems.end(),
                                  [id](const BackupEntry& e) { return e.item.objectId == id; });
        // An id already gone is not an error: a chunked removal may overlap a cleanup.
        if (found == m_state.backupItems.end()) continue;
        // A failure scripted with backup-fail-remove keeps the object in the storage and adds no
        // event for it.
        if (found->removeCode < 0) {
            if (result >= 0) result = found->removeCode;
            continue;
        }
        // Before the erase, which ends the life of what found points to.
        after.push_back(BackupEvent(kObjectRemovedFromBackup, *found));
        m_state.backupItems.erase(found);
    }
    return result;
}

// A filter that matches nothing gives sOk and no events. The caller publishes what is in after, as
// the lock is still held here.
std::int32_t ProductState::RemoveBackup(const qel::QueryConditions& conditions, std::vector<qel::Event>& after) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint64_t> ids;
    try {
        ids = MatchingIds(conditions);
    } catch (const std::invalid_argument&) {
        return ura::errors::eInvalidArgument;
    }
    return RemoveIds(ids, after);
}

// The variant for ids chosen by the client. Ids that are not stored are skipped without an error.
std::int32_t ProductState::RemoveBackup(const std::vector<std::uint64_t>& objectIds, std::vector<qel::Event>& after) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Noted before anything is removed, so the count is the number of ids asked for, not the
    // number found. backup-remove-calls reads these back; a removal by conditions is not recorded.
    m_removeCallSizes.push_back(objectIds.size());
    return RemoveIds(objectIds, after);
}

// Follows RemoveBackup, with two differences: it reports a filter that matches nothing, and it
// consults restoreCode. Objects that can be restored are, even when another one fails, and the
// first failure is the result.
std::int32_t ProductState::RestoreBackup(const qel::QueryConditions& conditions, std::vector<qel::Event>& after) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint64_t> ids;
    try {
        ids = MatchingIds(conditions);
    } catch (const std::invalid_argument&) {
        return ura::errors::eInvalidArgument;
    }
    if (ids.empty()) return ura::errors::eNotFound;
    std::int32_t result = ura::sOk;
    for (std::uint64_t id : ids) {
        // Found without a test for the end: the ids come from backupItems under the same lock, and
        // each is erased at most once.
        auto found = std::find_if(m_state.backupItems.begin(), m_state.backupItems.end(),
                                  [id](const BackupEntry& e) { return e.item.objectId == id; });
        if (found->restoreCode < 0) {
            if (result >= 0) result = found->restoreCode;
            continue;
        }
        // A restored object is back in its place and no longer in the storage.
        after.push_back(BackupEvent(kObjectRestoredFromBackup, *found));
        m_state.backupItems.erase(found);
    }
    return result;
}

std::int32_t ProductState::BackupOverflow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.backupOverflow;
}

qel::settings::QBSettings ProductState::BackupSettings() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.backupSettings;
}

// Success matters for the scan time alone. Task 1 switches slot 0 off however it ended, the same
// flag that oasEnabled and OnOasEnabled set.
void ProductState::OnTaskFinished(std::uint64_t taskId, const ura::types::string16_t&, bool success) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (taskId == 2 && success) m_state.appInfo.lastMyCompScanTime = FileTimeOf(NowSeconds());
    if (taskId == 1) m_state.appInfo.taskStates[0].enabled = false;
}

// A failed update changes nothing and announces nothing. A successful one sets the release date to
// the moment it was applied, the same as the update time, and the bases state to 1 whatever it was
// before.
void ProductState::OnUpdateApplied(bool ok) {
    if (!ok) return;
    {
        // Held for this block alone, so the event below goes out after the new state is visible
        // and without the mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::int64_t now = FileTimeOf(NowSeconds());
        m_state.appInfo.lastUpdateTime = now;
        m_state.appInfo.basesInfo.state = 1;
        m_state.appInfo.basesInfo.releaseDate = now;
    }
    qel::Event event;
    event.eventName = kBasesApplied;
    m_publish(std::move(event));
}

void ProductState::OnRollbackState(bool running) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // While a rollback runs none is available; once it ends the value last set with
    // rollback-available applies, so a test can decide in advance what is left behind.
    m_state.appInfo.rollbackAvailable = running ? false : m_rollbackAvailableAfter;
}

void ProductState::OnOasEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.appInfo.taskStates[0].enabled = enabled;
}

// Replaces the object stored under the same path, if there is one, so a path appears once. The
// replacement gets a new id, and the removal is announced before the saving. A scripted removeCode
// does not hold the old object back. Needs m_mutex held.
std::uint64_t ProductState::StoreLocked(BackupEntry entry, std::vector<qel::Event>& events) {
    auto same = std::find_if(m_state.backupItems.begin(), m_state.backupItems.end(),
                             [&](const BackupEntry& e) { return e.item.path == entry.item.path; });
    if (same != m_state.backupItems.end()) {
        events.push_back(BackupEvent(kObjectRemovedFromBackup, *same));
        m_state.backupItems.erase(same);
    }
    return AppendLocked(std::move(entry), events);
}

// The caller must know that the path is not stored yet, as this does not look. It always gives out
// the next id, so an id set in the entry beforehand is lost. Needs m_mutex held.
std::uint64_t ProductState::AppendLocked(BackupEntry entry, std::vector<qel::Event>& events) {
    entry.item.objectId = m_nextObjectId++;
    // Zero stands for "not set": the object is then dated now.
    if (entry.item.addedTime == 0) entry.item.addedTime = static_cast<std::uint64_t>(FileTimeOf(NowSeconds()));
    events.push_back(BackupEvent(kObjectSavedToBackup, entry));
    // Read before the entry is moved into the storage; afterwards its contents may no longer be
    // relied on.
    const std::uint64_t id = entry.item.objectId;
    m_state.backupItems.push_back(std::move(entry));
    return id;
}

// Gives back the new object's id, so that a caller can name it in the children of another one.
// Events are collected under the lock and published after it.
std::uint64_t ProductState::SaveDetectionToBackup(const ura::types::string16_t& path, const std::string& detectName,
                                                  std::int32_t dangerLevel, std::uint64_t size,
                                                  std::vector<std::uint64_t> children) {
    BackupEntry entry;
    entry.item.path = path;
    entry.item.detectName = ura::types::string8_t(detectName);
    entry.item.dangerLevel = dangerLevel;
    entry.item.fileSize = size;
    entry.children = std::move(children);
    std::vector<qel::Event> events;
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = StoreLocked(std::move(entry), events);
    }
    // Stored before the news goes out: a receiver of ObjectSavedToBackup finds the object.
    PublishAll(std::move(events));
    return id;
}

namespace {

// Reads a whole text as a decimal or 0x number within low..high and throws std::runtime_error
// naming what otherwise. Control's commands rely on it to check a word before a value is stored.
std::int64_t ParseNumber(const std::string& text, std::int64_t low, std::int64_t high, const char* what) {
    std::size_t used = 0;
    long long value = 0;
    try {
        // Codes are written as their unsigned spelling (0x80000045) as well.
        if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
            const unsigned long long u = std::stoull(text, &used, 16);
            // Where negative values are allowed, a hex number of up to 32 bits is read as an
            // int32: 0x80000045 becomes -2147483579. Where low is 0 it stays unsigned, so
            // 0xFFFFFFFF is 4294967295.
            value = u <= 0xFFFFFFFFull && low < 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(u))
                                                  : static_cast<long long>(u);
        } else {
            value = std::stoll(text, &used, 10);
        }
    } catch (const std::exception&) {
        used = 0;
    }
    // used has to cover the text, so "12x" is refused with 2 of 3 characters read. The empty text
    // needs its own test because there used and the size are both 0.
    if (text.empty() || used != text.size() || value < low || value > high)
        throw std::runtime_error(std::string("bad ") + what + " '" + text + "'");
    return value;
}

// The two accepted words differ by command, and anything else throws with both of them in the
// message, so a typo is never taken for off.
bool ParseSwitch(const std::string& text, const char* on, const char* off) {
    if (text == on) return true;
    if (text == off) return false;
    throw std::runtime_error("'" + text + "' is neither " + on + " nor " + off);
}

// An event with nothing but its kind and danger level; the other fields keep their defaults.
qel::Event Plain(std::int32_t kind, std::int32_t danger = 0) {
    qel::Event event;
    event.eventName = kind;
    event.dangerLevel = danger;
    return event;
}

// What the product says when the databases reach a state: loaded and current after an update,
// out of date or totally so as they age, and not loaded when they are found corrupted.
qel::Event BasesStateEvent(std::int32_t state) {
    // Called for a state that differs from the current one. Control admits 0 to 3, so the default
    // case stands for 3.
    switch (state) {
        case 0: return Plain(kBasesCorrupted, kError);
        case 1: return Plain(kBasesApplied, kInformational);
        case 2: return Plain(kBasesAreOutOfDate, kWarning);
        default: return Plain(kBasesAreTotallyOutOfDate, kCritical);
    }
}

// What the product says when a restart becomes due or is no longer: a patch downloaded and
// ready to install, a patch installed (a restart needed, or none), a module installed that
// needs the application started again.
qel::Event RestartStateEvent(std::int32_t state) {
    // States 2 and 5 have events of their own; 0, 1, 3 and 4 share kPatchInstalled, so going back
    // to 0 is announced with it too.
    if (state == 2) return Plain(kPatchDownloaded, kInformational);
    if (state == 5) return Plain(kProductModuleInstalled, kInformational);
    return Plain(kPatchInstalled, kInformational);
}

}  // namespace

// Tried by Control after its own commands, with m_mutex already held, so it must not lock. Returns
// false for a command it does not know and throws for bad arguments, which Control turns into the
// answer.
bool ProductState::ControlSettingsPage(const std::vector<std::string>& words, std::vector<qel::Event>& events) {
    const std::string& command = words.at(0);
    if (command == "use-qrb") {
        // The mode as any other writer would leave it, policy lock or not.
        if (words.size() != 2) throw std::runtime_error("use-qrb takes No|Extended|Basic");
        const std::optional<std::int32_t> mode = IndexOf(kQrbNames, words[1]);
        if (!mode) throw std::runtime_error("'" + words[1] + "' is not No, Extended or Basic");
        m_state.appSettings.UseQRB = *mode;
        // Announced on each call, even if the mode was already set, unlike popups and sandbox,
        // which announce real changes only.
        events.push_back(Plain(kApplicationSettingsChanged));
        return true;
    }
    if (command == "on-access-blocking") {
        if (words.size() != 2) throw std::runtime_error("on-access-blocking takes on|off");
        m_state.appSettings.OnAccessBlocking = ParseSwitch(words[1], "on", "off");
        events.push_back(Plain(kApplicationSettingsChanged));
        return true;
    }
    return false;
}

// Runs one command under the lock and returns the text to print. handled false means the command
// is not one of these and the caller may try elsewhere; a known command with bad arguments is
// handled, with a negative result and the reason as text. words must hold at least the command.
std::string ProductState::Control(const std::vector<std::string>& words, std::int32_t& result, bool& handled) {
    handled = true;
    // Stays in place for an unknown command too; only reaching the end turns it into sOk.
    result = ura::errors::eInvalidArgument;
    const std::string& command = words.at(0);
    // low and high count the arguments without the command itself, hence the + 1: need(2, 3, ...)
    // accepts 3 or 4 words. It throws, so the lines after it may index words up to low.
    const auto need = [&](std::size_t low, std::size_t high, const char* usage) {
        if (words.size() < low + 1 || words.size() > high + 1) throw std::runtime_error(command + " takes " + usage);
    };
    std::vector<qel::Event> events;
    std::string answer = "set\n";
    try {
        // Lives inside the try block, so it is released both when a command throws and before
        // PublishAll below.
        std::unique_lock<std::mutex> lock(m_mutex);
        qel::AppInfo& info = m_state.appInfo;
        if (command == "proxy-is") {
            // Compares without ever printing the secret.
            need(1, 1, "ADDRESS");
            // Without a stored proxy the answer is no, whatever address is asked about.
            const bool same = m_state.proxyServer &&
                              std::string_view(m_state.proxyServer->data(), m_state.proxyServer->size()) == words[1];
            answer = same ? "yes\n" : "no\n";
        } else if (command == "popups") {
            need(1, 1, "on|off");
            // The word says whether popups are shown and the state whether they are disabled,
            // hence the negation: "on" stores false.
            const bool disabled = !ParseSwitch(words[1], "on", "off");
            // The switch is one of the application's settings: a change is announced like theirs.
            if (disabled != m_state.popupsDisabled) events.push_back(Plain(kApplicationSettingsChanged));
            m_state.popupsDisabled = disabled;
        } else if (command == "sandbox") {
            need(1, 1, "active|inactive");
            const bool active = ParseSwitch(words[1], "active", "inactive");
            // The cloud sandbox is switched in the application's settings, and announced like them.
            if (active != m_state.sandboxActive) events.push_back(Plain(kApplicationSettingsChanged));
            m_state.sandboxActive = active;
        } else if (command == "bases") {
            need(1, 1, "STATE (0-3)");
            const auto state = static_cast<std::int32_t>(ParseNumber(words[1], 0, 3, "bases state"));
            // Compared before the new value is written, so setting the same state again announces
            // nothing.
            if (state != info.basesInfo.state) events.push_back(BasesStateEvent(state));
            info.basesInfo.state = state;
        } else if (command == "rollback-available") {
            need(1, 1, "yes|no");
            // Also what a rollback leaves behind when it ends.
            info.rollbackAvailable = m_rollbackAvailableAfter = ParseSwitch(words[1], "yes", "no");
        } else if (command == "restart-state") {
            need(1, 1, "STATE (0-5)");
            const auto state = static_cast<std::int32_t>(ParseNumber(words[1], 0, 5, "restart state"));
            if (state != info.restartState) events.push_back(RestartStateEvent(state));
            info.restartState = state;
        } else if (command == "component") {
            need(2, 3, "SLOT AVAILABILITY [on|off]");
            const auto slot = static_cast<std::size_t>(ParseNumber(words[1], 0, 15, "slot"));
            const auto availability =
                static_cast<std::int32_t>(ParseNumber(words[2], INT32_MIN, INT32_MAX, "availability"));
            // Without a fourth word the slot keeps its switch. Both values are read before either
            // is stored, so a bad word leaves the slot unchanged.
            const bool enabled = words.size() == 4 ? ParseSwitch(words[3], "on", "off") : info.taskStates[slot].enabled;
            info.taskStates[slot].availability = availability;
            info.taskStates[slot].enabled = enabled;
            events.push_back(Plain(kBasesApplied));
        } else if (command == "policy") {
            need(1, 2, "off | on [TYPE]");
            if (ParseSwitch(words[1], "on", "off")) {
                // Read before the policy is switched on, so a bad type changes nothing. Without
                // one the type is 1.
                const std::int32_t type =
                    words.size() == 3 ? static_cast<std::int32_t>(ParseNumber(words[2], 0, 1, "policy type")) : 1;
                m_state.policyInForce = true;
                m_state.policy.policyType = type;
            } else {
                if (words.size() != 2) throw std::runtime_error("policy off takes nothing more");
                m_state.policyInForce = false;
                // The locked settings, the name and the sections stay as they are, so a later
                // "policy on" brings the same policy back.
                m_state.policy.policyType = 0;
            }
            events.push_back(Plain(kApplicationSettingsChanged));
        } else if (command == "policy-lock") {
            need(1, 1, "on|off");
            const bool on = ParseSwitch(words[1], "on", "off");
            // The list is rebuilt without the name and the name then added once, so repeating "on"
            // leaves a single entry and "off" removes it completely. Other locks keep their order.
            ura::types::vector_t<ura::types::string16_t> kept;
            for (const auto& name : m_state.policy.lockedSettings)
                if (name != u"QrbSettings.UseQRB") kept.push_back(name);
            if (on) kept.push_back(ura::types::string16_t(u"QrbSettings.UseQRB"));
            m_state.policy.lockedSettings = std::move(kept);
            events.push_back(Plain(kApplicationSettingsChanged));
        } else if (command == "policy-locked") {
            // Replaces the whole list, unlike policy-lock; given no names it leaves nothing
            // locked.
            m_state.policy.lockedSettings.clear();
            for (std::size_t i = 1; i < words.size(); ++i) m_state.policy.lockedSettings.push_back(Wide(words[i]));
            events.push_back(Plain(kApplicationSettingsChanged));
        } else if (command == "policy-details") {
            if (words.size() < 4) throw std::runtime_error("policy-details takes NAME APPLIED GROUP [PROFILE]...");
            const std::int64_t applied = ParseNumber(words[2], 0, INT32_MAX, "apply time");
            info.policyName = ura::types::string8_t(words[1]);
            // 0 means never applied and is stored as 0, since converting it would give the file
            // time of 1970.
            info.policyApplyDate = applied == 0 ? 0 : FileTimeOf(applied);
            info.policyDeviceGroup = ura::types::string8_t(words[3]);
            info.policyProfileNames.clear();
            for (std::size_t i = 4; i < words.size(); ++i)
                info.policyProfileNames.push_back(ura::types::string8_t(words[i]));
            events.push_back(Plain(kApplicationSettingsChanged));
        } else if (command == "policy-section") {
            need(1, 3, "absent | present USEAEP MANDATORY");
            if (words[1] == "absent" && words.size() == 2) {
                m_state.systemWatcherPresent = false;
            } else if (words[1] == "present" && words.size() == 4) {
                m_state.systemWatcher.useAep = ParseSwitch(words[2], "true", "false");
                m_state.systemWatcher.useAepMandatory = ParseSwitch(words[3], "true", "false");
                m_state.systemWatcherPresent = true;
            } else {
                throw std::runtime_error("policy-section takes absent | present USEAEP MANDATORY");
            }
            events.push_back(Plain(kApplicationSettingsChanged));
        } else if (command == "app-settings-answer") {
            need(1, 64, "CODE [MESSAGE[:ARG,...]]... | clear");
            if (words[1] == "clear") {
                if (words.size() != 2) throw std::runtime_error("app-settings-answer clear takes nothing more");
                // The messages go with the code, so after clear SetAppSettings is back to its own
                // answers.
                m_scriptedSettingsAnswer.reset();
                m_scriptedSettingsMessages.clear();
            } else {
                // Accepts the decimal spelling of the unsigned code as well: 2147483717 passes the
                // upper bound and the cast makes it -2147483579, the same as 0x80000045.
                const auto code = static_cast<std::int32_t>(ParseNumber(words[1], INT32_MIN, UINT32_MAX, "code"));
                qel::ValidationMessages messages;
                for (std::size_t i = 2; i < words.size(); ++i) {
                    // A word is an id with optional arguments: "78:Name,4096" gives message 78
                    // with "Name" and "4096", "78" has none, and "78:" has one empty argument.
                    // Without a colon find gives npos, and substr then takes the whole word as the
                    // id.
                    const std::size_t colon = words[i].find(':');
                    qel::TranslatedMessage& message = messages.emplace_back();
                    message.message =
                        static_cast<std::int32_t>(ParseNumber(words[i].substr(0, colon), 0, INT32_MAX, "message id"));
                    if (colon == std::string::npos) continue;
                    std::string rest = words[i].substr(colon + 1);
                    // Ends after the piece behind the last comma, so "a," yields "a" and an empty
                    // argument. An argument cannot contain a comma itself.
                    for (std::size_t start = 0;;) {
                        const std::size_t comma = rest.find(',', start);
                        message.arguments.emplace_back().text = ura::types::string8_t(
                            rest.substr(start, comma == std::string::npos ? comma : comma - start));
                        if (comma == std::string::npos) break;
                        start = comma + 1;
                    }
                }
                // Stored only after each message was read, so a mistake in the last one keeps the
                // previous script in force.
                m_scriptedSettingsAnswer = code;
                m_scriptedSettingsMessages = std::move(messages);
            }
        } else if (command == "app-settings-read") {
            need(2, 2, "ROLE CODE|default");
            const auto role = static_cast<std::int32_t>(ParseNumber(words[1], 0, 7, "role bits"));
            // Forgets the script for this one role, which returns AppSettingsReadCode to its
            // built-in answer; other roles keep theirs.
            if (words[2] == "default")
                m_appSettingsReadCodes.erase(role);
            else
                m_appSettingsReadCodes[role] =
                    static_cast<std::int32_t>(ParseNumber(words[2], INT32_MIN, UINT32_MAX, "code"));
        } else if (command == "backup-overflow") {
            need(1, 1, "CODE");
            const auto code = static_cast<std::int32_t>(ParseNumber(words[1], INT32_MIN, UINT32_MAX, "code"));
            // 0: the storage is at its size limit, which the product announces as it is reached.
            if (code == 0 && m_state.backupOverflow != 0)
                events.push_back(Plain(kBackupSizeLimitReached, kWarning));
            // Written after the comparison with the old code, so the size limit is announced on
            // the change to 0 and not each time 0 is set.
            m_state.backupOverflow = code;
        } else if (command == "backup-settings") {
            need(2, 3, "MAXMB DAYS [FOLDER]");
            m_state.backupSettings.MaxSizeMb = static_cast<std::uint32_t>(ParseNumber(words[1], 0, UINT32_MAX, "size"));
            // Any int32, as the product's settings hold: the program must cope with what it cannot expect.
            m_state.backupSettings.StorageDays =
                static_cast<std::int32_t>(ParseNumber(words[2], INT32_MIN, INT32_MAX, "days"));
            if (words.size() == 4) m_state.backupSettings.Folder = ura::types::string8_t(words[3]);
            // The storage's settings are among the application's.
            events.push_back(Plain(kApplicationSettingsChanged));
        } else if (command == "backup-fail-restore" || command == "backup-fail-remove") {
            need(2, 2, "OBJECTID CODE (0 to succeed again)");
            const auto id = static_cast<std::uint64_t>(ParseNumber(words[1], 0, INT64_MAX, "object id"));
            const auto code = static_cast<std::int32_t>(ParseNumber(words[2], INT32_MIN, UINT32_MAX, "code"));
            // RemoveIds and RestoreBackup take negative codes alone as failures, so a positive one
            // would be stored without any effect.
            if (code > 0) throw std::runtime_error("a failure needs a negative code, or 0");
            auto found = std::find_if(m_state.backupItems.begin(), m_state.backupItems.end(),
                                      [id](const BackupEntry& e) { return e.item.objectId == id; });
            if (found == m_state.backupItems.end()) throw std::runtime_error("no stored object " + words[1]);
            (command == "backup-fail-restore" ? found->restoreCode : found->removeCode) = code;
        } else if (command == "backup-add") {
            need(1, 1, "COUNT");
            const auto count = ParseNumber(words[1], 1, 100000, "count");
            // The stored paths looked up once, not the whole list again for each new object: twenty
            // thousand objects took 85 s. The new paths differ from each other by their ids.
            std::unordered_set<std::string> stored;
            // The set covers what was stored before the command. It need not grow in the loop, as
            // the new paths are distinct.
            for (const BackupEntry& e : m_state.backupItems) stored.insert(Narrow(e.item.path));
            std::uint64_t first = 0;
            for (std::int64_t i = 0; i < count; ++i) {
                // Names the file after the id it is about to get, since the next call below gives
                // out exactly m_nextObjectId.
                const std::string path = "/home/user/Downloads/sample-" + std::to_string(m_nextObjectId) + ".bin";
                BackupEntry entry;
                entry.item.path = Wide(path);
                entry.item.detectName = ura::types::string8_t("EICAR-Test-File");
                entry.item.dangerLevel = 4;
                entry.item.fileSize = 68;
                // StoreLocked searches the storage for the path and erases the old object;
                // AppendLocked skips that search, which is sound because the set has shown the
                // path to be new.
                const std::uint64_t id = stored.count(path) > 0 ? StoreLocked(std::move(entry), events)
                                                                : AppendLocked(std::move(entry), events);
                if (i == 0) first = id;
            }
            // The ids are consecutive because the lock is held throughout: with 5 as the next id
            // and a count of 3 the answer is "added 5..7".
            answer = "added " + std::to_string(first) + ".." + std::to_string(m_nextObjectId - 1) + "\n";
        } else if (command == "backup-save") {
            need(2, 4, "PATH DETECTNAME [DANGER [SIZE]]");
            BackupEntry entry;
            entry.item.path = Wide(words[1]);
            entry.item.detectName = ura::types::string8_t(words[2]);
            entry.item.dangerLevel =
                words.size() > 3 ? static_cast<std::int32_t>(ParseNumber(words[3], 0, 5, "danger")) : 4;
            entry.item.fileSize =
                words.size() > 4 ? static_cast<std::uint64_t>(ParseNumber(words[4], 0, INT64_MAX, "size")) : 0;
            // Saving a path a second time replaces its object, so the answer shows a new id and
            // two events go out, the removal first.
            answer = "saved " + std::to_string(StoreLocked(std::move(entry), events)) + "\n";
        } else if (command == "backup-added-time") {
            need(2, 2, "OBJECTID FILETIME");
            const auto id = static_cast<std::uint64_t>(ParseNumber(words[1], 0, INT64_MAX, "object id"));
            auto found = std::find_if(m_state.backupItems.begin(), m_state.backupItems.end(),
                                      [id](const BackupEntry& e) { return e.item.objectId == id; });
            if (found == m_state.backupItems.end()) throw std::runtime_error("no stored object " + words[1]);
            // The whole unsigned range, which ParseNumber's signed one does not reach.
            std::size_t used = 0;
            std::uint64_t ticks = 0;
            try {
                ticks = std::stoull(words[2], &used, 10);
            } catch (const std::exception&) {
                used = 0;
            }
            // stoull accepts a minus sign and wraps the number round, so "-1" would turn into the
            // largest value; the sign is therefore tested for. A zero used also covers the empty
            // word, which must not reach the index.
            if (used == 0 || used != words[2].size() || words[2][0] == '-')
                throw std::runtime_error("bad file time '" + words[2] + "'");
            found->item.addedTime = ticks;
        } else if (command == "backup-remove") {
            // The product's own removal of stored objects (their time is up), all in one go.
            need(1, 100000, "OBJECTID...");
            // Two passes: each id is looked up before the first object is removed, so one unknown
            // id refuses the command and the storage stays complete.
            std::vector<std::uint64_t> ids;
            for (std::size_t i = 1; i < words.size(); ++i) {
                const auto id = static_cast<std::uint64_t>(ParseNumber(words[i], 0, INT64_MAX, "object id"));
                if (std::none_of(m_state.backupItems.begin(), m_state.backupItems.end(),
                                 [id](const BackupEntry& e) { return e.item.objectId == id; }))
                    throw std::runtime_error("no stored object " + words[i]);
                ids.push_back(id);
            }
            for (const std::uint64_t id : ids) {
                const auto found = std::find_if(m_state.backupItems.begin(), m_state.backupItems.end(),
                                                [id](const BackupEntry& e) { return e.item.objectId == id; });
                if (found == m_state.backupItems.end()) continue;  // listed twice
                // Unlike RemoveIds this pays no attention to removeCode: a scripted failure
                // applies to a client's removals, not to this one.
                events.push_back(BackupEvent(kObjectRemovedFromBackup, *found));
                m_state.backupItems.erase(found);
            }
        } else if (command == "backup-remove-calls") {
            need(0, 0, "nothing");
            answer = RemoveCallsText();
        } else if (command == "backup-remove-soon") {
            need(1, 1, "OBJECTID");
            const auto id = static_cast<std::uint64_t>(ParseNumber(words[1], 0, INT64_MAX, "object id"));
            auto found = std::find_if(m_state.backupItems.begin(), m_state.backupItems.end(),
                                      [id](const BackupEntry& e) { return e.item.objectId == id; });
            if (found == m_state.backupItems.end()) throw std::runtime_error("no stored object " + words[1]);
            // Announces the removal only; the object stays stored until something removes it.
            events.push_back(BackupEvent(kBackupObjectRemovedSoon, *found));
        } else if (ControlSettingsPage(words, events)) {
        } else {
            // Reached when ControlSettingsPage did not know the command either. The text is empty,
            // as the answer is left to the caller.
            handled = false;
            return {};
        }
    } catch (const std::exception& e) {
        // Checked before any change: a refused command leaves the state as it was.
        result = ura::errors::eInvalidArgument;
        return std::string(e.what()) + "\n";
    }
    result = ura::sOk;
    // The lock is gone by now and the change complete, so a receiver that asks for the state sees
    // what the event tells of.
    PublishAll(std::move(events));
    return answer;
}

// Under m_mutex: the id counts of the removals by ids, one line.
std::string ProductState::RemoveCallsText() const {
    // One number for each call, oldest first: removals of 500 and then 20 ids give "500 20".
    // Without any call the line is empty.
    std::string text;
    for (const std::size_t size : m_removeCallSizes) text += (text.empty() ? "" : " ") + std::to_string(size);
    return text + "\n";
}

// The whole state is written under one lock, so its parts fit together. It is built from the
// codec's encoders, with the values that have no wire form added beside them.
Json::Value ProductState::StateJson() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Json::Value out(Json::objectValue);
    out["appInfo"] = codec::EncodeAppInfo(m_state.appInfo);
    out["popupsDisabled"] = m_state.popupsDisabled;
    out["sandboxActive"] = m_state.sandboxActive;
    Json::Value& policy = out["policy"] = codec::EncodePolicy(m_state.policy);
    policy["inForce"] = m_state.policyInForce;
    // Left out when absent, so that a missing section and one with default values can be told
    // apart.
    if (m_state.systemWatcherPresent)
        policy["systemWatcher"] = codec::EncodeSystemWatcherSection(m_state.systemWatcher);
    out["appSettings"] = codec::EncodeAppSettings(m_state.appSettings);
    // Shows whether a proxy is stored, null if not, but never its address; proxy-is is the way to
    // test the value.
    out["proxyServer"] = m_state.proxyServer ? Json::Value("***") : Json::Value();
    if (m_scriptedSettingsAnswer) {
        out["appSettingsAnswer"]["code"] = *m_scriptedSettingsAnswer;
        out["appSettingsAnswer"]["messages"] = codec::EncodeValidationMessages(m_scriptedSettingsMessages);
    }
    // JSON member names are texts, so the role number is written as one. Without scripted codes
    // the member does not appear.
    for (const auto& [role, code] : m_appSettingsReadCodes) out["appSettingsRead"][std::to_string(role)] = code;
    Json::Value& backup = out["backup"];
    backup["settings"] = codec::EncodeQBSettings(m_state.backupSettings);
    backup["overflow"] = m_state.backupOverflow;
    backup["items"] = Json::Value(Json::arrayValue);
    for (const BackupEntry& entry : m_state.backupItems) {
        Json::Value item = codec::EncodeBackupItem(entry.item);
        // The same names a scenario uses. listType and status index the tables directly and must
        // stay within them, which Checker::Name ensures for loaded objects.
        item["list"] = kListNames[entry.listType];
        item["status"] = kStatusNames[entry.status];
        item["children"] = Json::Value(Json::arrayValue);
        for (std::uint64_t child : entry.children) item["children"].append(Json::UInt64(child));
        // Shown only while a failure is scripted: 0 is the normal state and is left out.
        if (entry.restoreCode) item["restoreCode"] = entry.restoreCode;
        if (entry.removeCode) item["removeCode"] = entry.removeCode;
        backup["items"].append(std::move(item));
    }
    return out;
}

// Passes the task's end on to the shared state after converting the type to 16-bit text.
// ProductState decides by the id and does not use the type.
void ProductStateTaskHooks::OnTaskFinished(std::uint64_t taskId, const std::string& type, bool success) {
    m_state.OnTaskFinished(taskId, codec::DecodeString16(Json::Value(type)), success);
}

// Converts the path and stores the detection like any other object, replacing one under the same
// path. The new id is not needed here and is dropped.
void ProductStateTaskHooks::SaveDetectionToBackup(const SavedDetection& detection) {
    m_state.SaveDetectionToBackup(codec::DecodeString16(Json::Value(detection.path)), detection.detectName,
                                  detection.dangerLevel, detection.size);
}

}  // namespace product_service
