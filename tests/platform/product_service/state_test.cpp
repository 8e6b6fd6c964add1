// The application's state in the stand-in service: settings changes and their answers, the
// backup storage's query vocabulary and scripts, policy, application info and the role rules,
// over a real service process; the state's reports from the task engine in process.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec.h"
#include "framing.h"
#include "loader/app_core/remoting.h"
#include "product_state.h"
#include "qel_common/cryptor_tools.h"
#include "qel_common/records/task_settings.h"
#include "remote/interfaces/app_state.h"
#include "remote/interfaces/backup.h"
#include "remote/interfaces/policy.h"
#include "remote_client.h"
#include "service.h"
#include "standin_client.h"
#include "standin_process.h"
#include "state_codec.h"
#include "ura/rtl/object_factory.h"
#include "ura/util/rtl_impl/anyptr_helpers.h"

namespace {

namespace codec = product_service::codec;
using app_core::standin::Channel;
using vorn::test::StandinProcess;

// These interface ids are the first argument of a wire call and the slot number is the second, so
// the same slot means different things per interface: slot 3 of kBackupManager is the query, slot
// 3 of kAppInfoProvider returns the application info. kMandatoriness goes through CallReturning
// instead of Client::Call, because its answer is a returned value beside the result code.
constexpr std::uint32_t kPolicyManager = 0x6E7BAC6C;
constexpr std::uint32_t kMandatoriness = 0xA2ED91A7;
constexpr std::uint32_t kAppSettingsHandler = 0x9D6CC750;
constexpr std::uint32_t kAppInfoProvider = 0x679B17DC;
constexpr std::uint32_t kCloudSandbox = 0xF36B05B7;
constexpr std::uint32_t kGuiSettings = 0x13B510E3;
constexpr std::uint32_t kBackupManager = 0x52125C7D;
constexpr std::uint32_t kServiceManager = 0x36D8AA31;

// The cast turns the unsigned code into the signed value a call returns: 0x80000045 becomes
// -2147483579, so a test for a result below zero catches it. A refusal is not always negative,
// though: the invalid settings code 0x2D280003 used further down is positive, so settings tests
// compare the exact code.
constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80000045u);
constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80000046u);

// A scenario file in a folder of its own, removed with the object.
class ScenarioFile {
public:
    // Each object gets a unique folder, so tests running side by side do not share a scenario. The
    // pattern is a local array because mkdtemp writes the chosen name over the X characters. If it
    // fails, the constructor throws and the destructor does not run, so nothing is removed.
    explicit ScenarioFile(const std::string& text) {
        char pattern[] = "/tmp/vorn-state-scenario-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
        m_folder = pattern;
        m_path = m_folder + "/scenario.json";
        // The stream is a temporary that is destroyed at the end of this statement. That flushes
        // and closes the file, so a service started with Path() right afterwards reads the whole
        // text.
        std::ofstream(m_path) << text;
    }
    // Tests declare the scenario before the service that reads it. Destruction runs in reverse
    // order, so the folder outlives the process.
    ~ScenarioFile() { std::filesystem::remove_all(m_folder); }
    [[nodiscard]] const std::string& Path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

// Items get ids 1.. in this order.
const char* const kStorageScenario = R"({
  "state": {
    "backup": {
      "maxSizeMb": 100, "storageDays": 14, "folder": "/tmp/objects/", "overflow": 5,
      "items": [
        {"path": "/home/user/a.exe", "detectName": "Trojan.A", "dangerLevel": 4, "size": 1000, "status": "Deleted"},
        {"path": "/home/user/b.doc", "detectName": "Mine", "status": "AddedByUser"},
        {"path": "/home/user/c.bin", "list": "Quarantined", "status": "AddedByUser"},
        {"path": "/home/user/d.zip", "list": "Untreated", "status": "Untreated", "children": [900, 901]}
      ]
    }
  }
})";

// Collects what the channel delivers so that a test can wait for it and look back at it. Events
// are appended and never removed, so an index stays valid for the receiver's life. Tests rely on
// that: they note Events().size() before an action and later search or slice from that position.
class Receiver : public qel::IRemoteEventsReceiver {
public:
    using interfaces = ura::InterfaceList<qel::IRemoteEventsReceiver>;
    virtual ~Receiver() = default;

    ura::result_t OnMessageReceive(const qel::Event& event) override {
        {
            // The inner scope releases the lock before the notification, so a woken waiter does
            // not run straight into a mutex still held here.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
        }
        m_arrived.notify_all();
        return ura::sOk;
    }
    ura::result_t GetReceiverName(ura::types::string16_t& name) const override {
        name = u"StateTestReceiver";
        return ura::sOk;
    }
    // Bounded wait for an event of this kind (and object id, when given) after the first
    // `from` events; its index, or -1.
    long WaitFor(std::int32_t kind, std::size_t from = 0, std::optional<std::uint64_t> objectId = std::nullopt) {
        // WaitFor reports an absolute index into m_events, not an offset from `from`. With from =
        // 3 and a match in the fifth event, the result is 4. Callers compare two such indexes to
        // prove order, or use one as the end of a range.
        std::unique_lock<std::mutex> lock(m_mutex);
        long found = -1;
        // The predicate runs once before any waiting, so an event that arrived earlier is found
        // without delay, and again after each wake-up with the lock held. It takes the first
        // match. If 20 seconds pass without one, found keeps its -1, which the callers' checks for
        // a value of at least 0 turn into a test failure.
        m_arrived.wait_for(lock, std::chrono::seconds(20), [&] {
            for (std::size_t i = from; i < m_events.size(); ++i) {
                if (m_events[i].eventName != kind) continue;
                // An event without an object id yields an empty optional, which is unequal to
                // every number, so it is skipped whenever an id was asked for.
                if (objectId && ObjectIdOf(m_events[i]) != *objectId) continue;
                found = static_cast<long>(i);
                return true;
            }
            return false;
        });
        return found;
    }
    // Returns a copy made under the lock, so a test can iterate over it while further events
    // arrive. Each call is a new snapshot and may be longer than the last.
    std::vector<qel::Event> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // The id counts only if the field has the number 21 and holds an unsigned 64-bit variant. A
    // field of that number with another type is treated as absent, not converted.
    static std::optional<std::uint64_t> ObjectIdOf(const qel::Event& event) {
        for (const qel::AdditionalField& field : event.additionalFields)
            if (field.name == 21 && field.data.tag() == ura::types::kVariantUInt64) return field.data.as_uint64();
        return std::nullopt;
    }

private:
    // Guards m_events, which the delivery callback fills while a test reads it. It is also the
    // mutex that m_arrived waits on.
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<qel::Event> m_events;
};

// One connection as the program has it, with the state's calls in wire form.
class Client {
public:
    // Throws when the connection cannot be opened, because a constructor has no result to return.
    // The test then ends here and does not go on with an empty channel.
    explicit Client(const StandinProcess& service) {
        if (Channel::Open(service.SocketPath(), m_channel) < 0) throw std::runtime_error("cannot connect");
    }
    // The receiver is unsubscribed before the channel closes. It is still alive at that point,
    // since m_receiver is released after this body has run. Clients are declared after the
    // service, so this also happens while the service process object still exists.
    ~Client() {
        if (m_receiver) m_channel->Unsubscribe(m_receiver.get());
        m_channel->Close();
    }
    // The returned reference is valid as long as this client, which owns the receiver. Call it at
    // most once per client: the destructor unsubscribes just the receiver stored last.
    Receiver& Subscribe() {
        m_receiver = ura::Object<Receiver, ura::SimpleObjectFactory>::Create();
        if (m_channel->Subscribe(m_receiver.get(), qel::EventFilter{}, UserCred{}) < 0)
            throw std::runtime_error("cannot subscribe");
        return *m_receiver;
    }
    // Passes the service's result code on unchanged and leaves its meaning to the caller, since 0,
    // 1 and even 5 are ordinary answers of some slots. Without an out pointer the answer's
    // document lands in a local value and is dropped. Both arms of the conditional are lvalues, so
    // the channel writes into the caller's value and not into a copy.
    std::int32_t Call(std::uint32_t iid, int slot, Json::Value args, Json::Value* out = nullptr) {
        Json::Value ignored;
        return m_channel->Call(iid, slot, std::move(args), out ? *out : ignored);
    }
    // Sends the filter to the storage's query slot and reduces the answer to object ids in the
    // order the service gave them. The ids vector is cleared and refilled on success only: after a
    // refusal it still holds what the caller had in it, so look at the result code first.
    std::int32_t Query(const qel::QueryConditions& conditions, std::vector<std::uint64_t>* ids = nullptr) {
        Json::Value args(Json::objectValue);
        args["filter"] = codec::EncodeQueryConditions(conditions);
        Json::Value out;
        const std::int32_t result = Call(kBackupManager, 3, args, &out);
        if (result >= 0 && ids) {
            ids->clear();
            for (const qel::BackupItem& item : codec::DecodeBackupItems(out["items"])) ids->push_back(item.objectId);
        }
        return result;
    }
    // Sends a change list with its request record and returns the code as it came. The messages
    // are replaced on each call, with an empty list when the answer carries none, so a caller that
    // reuses its variable does not see those of an earlier refusal.
    std::int32_t SetAppSettings(const qel::settings::SettingsChangeList& list, qel::ValidationMessages* messages) {
        Json::Value args(Json::objectValue);
        args["changes"] = codec::EncodeSettingsChangeList(list);
        qel::SettingsRequestContext request;
        request.requestFlag = true;
        args["request"] = codec::EncodeSettingsRequestContext(request);
        Json::Value out;
        const std::int32_t result = Call(kAppSettingsHandler, 4, args, &out);
        if (messages)
            *messages =
                out.isMember("messages") ? codec::DecodeValidationMessages(out["messages"]) : qel::ValidationMessages{};
        return result;
    }
    // Uses EXPECT_EQ because the fatal ASSERT macros need a function that returns void. A bad
    // result code is recorded as a failure, yet decoding goes on with whatever the answer holds.
    // AppInfo below works the same way.
    qel::settings::AppSettings AppSettings() {
        Json::Value out;
        EXPECT_EQ(Call(kAppSettingsHandler, 3, Json::Value(Json::objectValue), &out), 0);
        return codec::DecodeAppSettings(out["settings"]);
    }
    qel::AppInfo AppInfo() {
        Json::Value out;
        EXPECT_EQ(Call(kAppInfoProvider, 3, Json::Value(Json::objectValue), &out), 0);
        return codec::DecodeAppInfo(out["info"]);
    }
    // Restoring has no slot that takes a plain id here, so the id is wrapped in a filter with the
    // single condition ObjectId == id. The value has to be an unsigned 64-bit variant, because the
    // service refuses an id given as text. The credential must be sent too: without it the call
    // fails as malformed.
    std::int32_t Restore(std::uint64_t id) {
        Json::Value args(Json::objectValue);
        qel::QueryConditions filter;
        Append(filter, u"ObjectId", u"==", ura::types::variant_t(id));
        args["filter"] = codec::EncodeQueryConditions(filter);
        args["text"] = "";
        UserCred cred;
        cred.field2 = 1;
        cred.field3 = -1;
        args["cred"] = codec::EncodeUserCred(cred);
        return Call(kBackupManager, 6, args);
    }
    // The array is created explicitly, so an empty list is sent as [] and not as null. The cast
    // keeps the full unsigned 64-bit range. One refusing object makes the call fail although other
    // objects of the same list are removed, so a failure code does not mean that nothing changed.
    std::int32_t RemoveIds(std::vector<std::uint64_t> ids) {
        Json::Value args(Json::objectValue);
        args["ids"] = Json::Value(Json::arrayValue);
        for (std::uint64_t id : ids) args["ids"].append(Json::UInt64(id));
        return Call(kBackupManager, 5, args);
    }

    // Adds one condition at the end of a filter. The conjunction stored with a condition joins it
    // to those before it: ObjectId == 1 followed by ObjectId == 3 with OR selects both objects. It
    // is static so that filters can be built without a connection.
    static void Append(qel::QueryConditions& conditions, const char16_t* field, const char16_t* operation,
                       ura::types::variant_t value, const char16_t* conjunction = u"AND") {
        qel::QueryCondition& condition = conditions.emplace_back();
        condition.fieldName = field;
        condition.operation = operation;
        condition.value = std::move(value);
        condition.conjunction = conjunction;
    }

private:
    std::shared_ptr<Channel> m_channel;
    ura::objptr_t<Receiver> m_receiver;
};

// The filters the backup page builds, as the storage receives them.
qel::QueryConditions ListFilter(const char16_t* list) {
    qel::QueryConditions conditions;
    Client::Append(conditions, u"ThreatListType", u"==", ura::types::variant_t(ura::types::string16_t(list)));
    // Backup and Quarantined each need a second condition on the status, and the two are
    // opposites. In the storage scenario items 1 and 2 name no list, and item 2 has the status
    // AddedByUser, so the Backup filter gives {1}. Item 3 is in Quarantined with that status and
    // is the one the other filter gives. Other list names, such as Untreated, get the list
    // condition alone.
    if (std::u16string(list) == u"Backup")
        Client::Append(conditions, u"ThreatStatus", u"!=",
                       ura::types::variant_t(ura::types::string16_t(u"AddedByUser")));
    if (std::u16string(list) == u"Quarantined")
        Client::Append(conditions, u"ThreatStatus", u"==",
                       ura::types::variant_t(ura::types::string16_t(u"AddedByUser")));
    return conditions;
}

// Builds a change list from name and value pairs, in the given order and with duplicates kept.
// Nothing is checked here, so tests can pass unknown names, values that are too long or a foreign
// settings id and leave the refusal to the service.
qel::settings::SettingsChangeList Changes(std::vector<std::pair<std::string, std::string>> changes,
                                          std::uint32_t settingsId = qel::settings::AppSettings::serid) {
    qel::settings::SettingsChangeList list;
    list.settingsId = settingsId;
    for (const auto& [name, value] : changes) {
        qel::settings::SettingChange& change = list.changes.emplace_back();
        change.name = ura::types::string8_t(name);
        change.value = ura::types::string8_t(value);
    }
    return list;
}

// Keeps the message numbers in their order and drops the arguments, so that a whole answer can be
// compared with a literal list such as {379, 116}. Arguments need a check of their own.
std::vector<std::int32_t> MessageIds(const qel::ValidationMessages& messages) {
    std::vector<std::int32_t> ids;
    for (const qel::TranslatedMessage& message : messages) ids.push_back(message.message);
    return ids;
}

// ---------------------------------------------------------------------------------------------

struct SettingsRow {
    const char* name;
    std::vector<std::string> script;  // control command before the call; empty for none
    std::vector<std::pair<std::string, std::string>> changes;
    std::uint32_t settingsId;
    // The code alone does not tell whether the change took effect, which is why `applied` is a
    // separate member: a scripted 1 still applies the change, while the equally positive
    // 0x2D280003 refuses it.
    std::int32_t expected;
    std::vector<std::int32_t> messages;
    bool applied;  // the changes took effect and ApplicationSettingsChanged followed the answer
};

// A refused change must leave every setting as it was and send no settings event; an accepted
// one must be readable at once and announced after the answer.
TEST(StandinState, SetAppSettingsAnswersAsScriptedAndAnnouncesChanges) {
    StandinProcess service("empty");
    Client client(service);
    Receiver& receiver = client.Subscribe();
    const std::uint32_t kId = qel::settings::AppSettings::serid;
    // The proxy address travels in the IPC form; a plain one is no base64 and is refused.
    const std::string proxy = "alice:s3cret@proxy.example:3128";
    // The encryption below works in place, so it gets its own copy. The clear text in `proxy` is
    // needed again, for the row that must be refused and for the comparison at the end of the
    // test.
    ura::types::string8_t proxyIpc(proxy.data(), proxy.size());
    qel::tools::EncryptForIpc(proxyIpc);
    // The rows share one service, and a scripted answer stays in force until another script
    // replaces or clears it. That is why the row with the unknown value first sends "clear":
    // without it the answer of the row before would be given again. The policy lock likewise stays
    // on for the last row, which depends on it. Keep the order when adding rows.
    const SettingsRow rows[] = {
        {"trace level by value name", {}, {{"TraceLevel", "Detailed"}}, kId, 0, {}, true},
        {"proxy address in the IPC form",
         {},
         {{"ProxyServer", std::string(proxyIpc.data(), proxyIpc.size())}},
         kId,
         0,
         {},
         true},
        {"proxy address in the clear", {}, {{"ProxyServer", proxy}}, kId, 0x2D280003, {379}, false},
        {"cloud usage by value name", {}, {{"UseQRB", "Basic"}}, kId, 0, {}, true},
        {"scripted 1 still applies", {"app-settings-answer", "1"}, {{"TraceLevel", "None"}}, kId, 1, {}, true},
        {"scripted invalid settings with messages",
         {"app-settings-answer", "0x2D280003", "379:Loud,TraceLevel", "116"},
         {{"TraceLevel", "MediumDetailed"}},
         kId,
         0x2D280003,
         {379, 116},
         false},
        {"scripted access denied",
         {"app-settings-answer", "0x80000045"},
         {{"TraceLevel", "Detailed"}},
         kId,
         kAccessDenied,
         {},
         false},
        {"scripted statement not accepted",
         {"app-settings-answer", "0xAD280009"},
         {{"UseQRB", "Extended"}},
         kId,
         static_cast<std::int32_t>(0xAD280009u),
         {},
         false},
        {"scripted not allowed in this mode",
         {"app-settings-answer", "0xAD28004E"},
         {{"UseQRB", "Extended"}},
         kId,
         static_cast<std::int32_t>(0xAD28004Eu),
         {},
         false},
        {"unknown value refuses the whole list",
         {"app-settings-answer", "clear"},
         {{"UseQRB", "Extended"}, {"TraceLevel", "Loud"}},
         kId,
         0x2D280003,
         {379},
         false},
        {"unknown setting", {}, {{"Tracelevel", "None"}}, kId, 0x2D280003, {379}, false},
        {"value over 4096 bytes", {}, {{"TraceLevel", std::string(4097, 'x')}}, kId, 0x2D280003, {78}, false},
        {"change list of another settings type", {}, {{"TraceLevel", "None"}}, 0x12345678, kInvalidArgument, {}, false},
        {"cloud usage locked by the policy",
         {"policy-lock", "on"},
         {{"UseQRB", "Extended"}},
         kId,
         static_cast<std::int32_t>(0xAD280003u),
         {},
         false},
        {"a lock on cloud usage leaves the trace level free", {}, {{"TraceLevel", "NotDetailed"}}, kId, 0, {}, true},
    };
    // The policy lock needs a policy in force.
    service.Ctl({"policy", "on", "1"});
    // The rows before the lock row change UseQRB and expect either success or their scripted code,
    // so they need the policy in force but its lock off.
    service.Ctl({"policy-lock", "off"});
    for (const SettingsRow& row : rows) {
        if (!row.script.empty()) {
            // What the script itself announces (a policy change) arrives before the call.
            const std::size_t before = receiver.Events().size();
            // The script may send a settings event of its own. The marker injected after it and
            // the wait for that marker bring such an event in before `seen` is taken below.
            // Otherwise it would count as the announcement of a change that was refused.
            service.Ctl(row.script);
            service.Ctl({"inject", "ApplicationStarted"});
            ASSERT_GE(receiver.WaitFor(22, before), 0) << row.name;
        }
        // Read after the script has run, so the comparison below shows what the call did and not
        // what the script did.
        const qel::settings::AppSettings before = client.AppSettings();
        // Taken before the call, because the announcement can arrive before the test thread gets
        // round to waiting for it.
        const std::size_t seen = receiver.Events().size();
        qel::ValidationMessages messages;
        const auto list = Changes(row.changes, row.settingsId);
        EXPECT_EQ(client.SetAppSettings(list, &messages), row.expected) << row.name;
        EXPECT_EQ(MessageIds(messages), row.messages) << row.name;
        const qel::settings::AppSettings after = client.AppSettings();
        if (row.applied) {
            EXPECT_GE(receiver.WaitFor(23, seen), 0) << row.name << ": no ApplicationSettingsChanged";
            for (const auto& [name, value] : row.changes) {
                if (name == "TraceLevel") {
                    // The position in the table is the number the service stores, so "Detailed"
                    // must read back as 2. The proxy row matches neither of the two names; its
                    // value is checked after the loop with proxy-is.
                    const char* levels[] = {"None", "NotDetailed", "Detailed", "MediumDetailed"};
                    EXPECT_EQ(levels[after.TraceLevel], value) << row.name;
                }
                if (name == "UseQRB") {
                    // The numbers do not follow the amount of usage: "Extended" is 1 and "Basic"
                    // is 2.
                    const char* usages[] = {"No", "Extended", "Basic"};
                    EXPECT_EQ(usages[after.UseQRB], value) << row.name;
                }
            }
        } else {
            // Both settings are compared even when a row changes one of them. In the row that
            // refuses a whole list, UseQRB = Extended comes first and is valid by itself, so this
            // catches a service that applies changes one by one until it meets the bad one.
            EXPECT_EQ(after.TraceLevel, before.TraceLevel) << row.name;
            EXPECT_EQ(after.UseQRB, before.UseQRB) << row.name;
            // A marker shows that everything sent before it has arrived.
            service.Ctl({"inject", "ApplicationStarted"});
            const long marker = receiver.WaitFor(22, seen);
            ASSERT_GE(marker, 0) << row.name;
            // The range checked runs from `seen` up to the marker, without it. Both are absolute
            // indexes. If the marker is the first event after the call, the range is empty and the
            // check passes, which is the usual case for a refusal.
            const auto events = receiver.Events();
            EXPECT_TRUE(std::none_of(events.begin() + static_cast<long>(seen), events.begin() + marker,
                                     [](const qel::Event& e) { return e.eventName == 23; }))
                << row.name << ": a refused change was announced";
        }
    }
    // The scripted messages keep their arguments.
    service.Ctl({"app-settings-answer", "0x2D280003", "379:Loud,TraceLevel"});
    qel::ValidationMessages messages;
    client.SetAppSettings(Changes({{"TraceLevel", "None"}}), &messages);
    // The script text "379:Loud,TraceLevel" is one message: the number before the colon, then the
    // arguments split at the comma. The counts are asserted, not just expected, since the next
    // line indexes into both lists.
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].arguments.size(), 2u);
    EXPECT_EQ(std::string(messages[0].arguments[1].text->data(), messages[0].arguments[1].text->size()), "TraceLevel");
    // The service compares the address itself and answers yes or no with a line end. The address
    // came in with the second row, and no later row has replaced it.
    EXPECT_EQ(service.Ctl({"proxy-is", proxy}), "yes\n") << "decoded with the shared key";
    // The counter-check: a command that said yes to everything would pass the line above.
    EXPECT_EQ(service.Ctl({"proxy-is", "other"}), "no\n");
}

// Guards the answer to a list of many changes the product does not know: each got a message, so
// a change file of 300,000 such names was answered with as many, 480 MB built for an answer no
// frame could carry (0x80000044). The list is still checked whole and refused, its faults
// reported up to the first 1,000; a good change in it is not applied.
TEST(StandinState, AListOfManyFaultsIsReportedUpToItsFirstThousand) {
    StandinProcess service("empty");
    Client client(service);
    // 1,500 faults followed by one valid change, 1,501 in all. The valid one stands behind the
    // thousandth fault, so the end of the reporting must not be taken for the end of the checking,
    // and the change must still not be applied.
    std::vector<std::pair<std::string, std::string>> changes(1500, {"NotASetting", "x"});
    changes.emplace_back("TraceLevel", "Detailed");
    const qel::settings::AppSettings before = client.AppSettings();
    qel::ValidationMessages messages;
    EXPECT_EQ(client.SetAppSettings(Changes(changes), &messages), 0x2D280003);
    EXPECT_EQ(messages.size(), 1000u);
    EXPECT_EQ(client.AppSettings().TraceLevel, before.TraceLevel);
}

// ---------------------------------------------------------------------------------------------

struct QueryRow {
    const char* name;
    qel::QueryConditions conditions;
    // A refused row leaves `ids` empty because the list is not compared in that case. An empty
    // list with the expected code 0 is a real expectation: the query succeeds and finds nothing.
    std::int32_t expected;
    std::vector<std::uint64_t> ids;
};

// Runs each filter against the same four stored items and only reads, so unlike the settings rows
// these do not depend on their order.
TEST(StandinState, BackupQueryUnderstandsTheFiltersThePagesBuild) {
    ScenarioFile scenario(kStorageScenario);
    StandinProcess service(scenario.Path());
    Client client(service);
    using ura::types::string16_t;
    using ura::types::variant_t;
    // Takes the filter by value and returns it, so calls can be nested. The innermost call adds
    // its condition first: in the OR row, ObjectId == 1 comes before ObjectId == 3.
    const auto with = [](qel::QueryConditions conditions, const char16_t* field, const char16_t* operation,
                         variant_t value, const char16_t* conjunction = u"AND") {
        Client::Append(conditions, field, operation, std::move(value), conjunction);
        return conditions;
    };
    // Item 4 holds the children 900 and 901, so "contains 901" gives {4} and "contains 902" an
    // empty success. The later rows show how strict the vocabulary is: the value's type, the
    // status name, the field name and the operator for a field must all fit, or the whole query is
    // refused. Text "1" is not taken as the number 1.
    const QueryRow rows[] = {
        {"backup list leaves out what a user added", ListFilter(u"Backup"), 0, {1}},
        {"quarantine takes only what a user added", ListFilter(u"Quarantined"), 0, {3}},
        {"untreated list", ListFilter(u"Untreated"), 0, {4}},
        {"no condition: everything", {}, 0, {1, 2, 3, 4}},
        {"object filter", with(ListFilter(u"Backup"), u"ObjectId", u"==", variant_t(std::uint64_t{1})), 0, {1}},
        {"object filter of an excluded object",
         with(ListFilter(u"Backup"), u"ObjectId", u"==", variant_t(std::uint64_t{2})),
         0,
         {}},
        {"parent filter finds the holder of a child",
         with(ListFilter(u"Untreated"), u"ChildrenList", u"contains", variant_t(std::uint64_t{901})),
         0,
         {4}},
        {"parent filter of no child",
         with(ListFilter(u"Untreated"), u"ChildrenList", u"contains", variant_t(std::uint64_t{902})),
         0,
         {}},
        {"alternatives joined by OR",
         with(with({}, u"ObjectId", u"==", variant_t(std::uint64_t{1})), u"ObjectId", u"==",
              variant_t(std::uint64_t{3}), u"OR"),
         0,
         {1, 3}},
        {"object id as text is refused",
         with({}, u"ObjectId", u"==", variant_t(string16_t(u"1"))),
         kInvalidArgument,
         {}},
        {"status by number is refused",
         with({}, u"ThreatStatus", u"!=", variant_t(std::int32_t{7})),
         kInvalidArgument,
         {}},
        {"unknown status name", with({}, u"ThreatStatus", u"==", variant_t(string16_t(u"Nope"))), kInvalidArgument, {}},
        {"unknown field", with({}, u"Path", u"==", variant_t(string16_t(u"/"))), kInvalidArgument, {}},
        {"children compared by ==",
         with({}, u"ChildrenList", u"==", variant_t(std::uint64_t{900})),
         kInvalidArgument,
         {}},
    };
    for (const QueryRow& row : rows) {
        std::vector<std::uint64_t> ids;
        EXPECT_EQ(client.Query(row.conditions, &ids), row.expected) << row.name;
        // Client::Query does not touch the ids after a refusal, so there is nothing to compare
        // then.
        if (row.expected >= 0) {
            EXPECT_EQ(ids, row.ids) << row.name;
        }
    }
}

// Scripts decide each object's fate; a failure keeps the object and sends nothing, a success
// answers first and announces the object's departure afterwards.
TEST(StandinState, RestoreAndRemoveFollowEachObjectsScript) {
    ScenarioFile scenario(kStorageScenario);
    StandinProcess service(scenario.Path());
    Client client(service);
    Receiver& receiver = client.Subscribe();
    // A script belongs to one object and one operation. Object 1 refuses to be restored but not to
    // be removed, and object 4 the other way round. It stays until it is set back to 0, as happens
    // to both further down.
    service.Ctl({"backup-fail-restore", "1", "0x80000059"});
    service.Ctl({"backup-fail-remove", "4", "0x80000045"});
    const qel::QueryConditions all;
    std::vector<std::uint64_t> ids;

    // The scripted code must come through as it is. An object that is not stored has a code of its
    // own, so the two failures can be told apart.
    EXPECT_EQ(client.Restore(1), static_cast<std::int32_t>(0x80000059u));
    EXPECT_EQ(client.Restore(77), static_cast<std::int32_t>(0x8000004Cu)) << "no such object";
    // A successful restore also takes the object out of the storage, which the query below
    // confirms: 2 is missing there along with the removed 3.
    EXPECT_EQ(client.Restore(2), 0);
    EXPECT_GE(receiver.WaitFor(16, 0, 2), 0) << "a restore announces the object";
    EXPECT_EQ(client.RemoveIds({3, 999}), 0) << "an id already gone is no failure";
    EXPECT_GE(receiver.WaitFor(15, 0, 3), 0);
    // Object 4 stands alone in this list, so the code can come from no other object. It is still
    // stored afterwards.
    EXPECT_EQ(client.RemoveIds({4}), kAccessDenied);
    client.Query(all, &ids);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 4})) << "failed objects stay, done ones are gone";
    // Events without an object id pass, since an empty optional is unequal to both numbers.
    for (const qel::Event& event : receiver.Events())
        EXPECT_TRUE(Receiver::ObjectIdOf(event) != 1u && Receiver::ObjectIdOf(event) != 4u)
            << "event " << event.eventName << " for an object that stayed";

    // With this restore object 1 leaves too, so object 4 is the last of the scenario's items still
    // stored. The counts below start from that.
    service.Ctl({"backup-fail-restore", "1", "0"});
    EXPECT_EQ(client.Restore(1), 0) << "a script set back to 0 succeeds";

    // Saving a path already stored replaces the object: its removal first, then the new one.
    const std::size_t seen = receiver.Events().size();
    const std::string saved = service.Ctl({"backup-save", "/home/user/x.exe", "Trojan.X"});
    // The answer is text with the new id after the first space, and the conversion stops at the
    // first character that is no digit. It throws if no number is there, which ends the test.
    const std::uint64_t first = std::stoull(saved.substr(saved.find(' ') + 1));
    ASSERT_GE(receiver.WaitFor(17, seen, first), 0);
    const std::string again = service.Ctl({"backup-save", "/home/user/x.exe", "Trojan.X2"});
    const std::uint64_t second = std::stoull(again.substr(again.find(' ') + 1));
    // Both waits search from the same starting point and give indexes into the same list, so
    // comparing them proves the order. The first save's own event 17 lies in that range as well,
    // but it carries the first id and is skipped in the search for the second.
    const long removed = receiver.WaitFor(15, seen, first);
    const long added = receiver.WaitFor(17, seen, second);
    ASSERT_GE(removed, 0);
    // This covers a missing event too: if the new object was never announced, `added` is -1 and
    // the comparison fails, because `removed` is known to be at least 0.
    EXPECT_LT(removed, added);
    client.Query(all, &ids);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), first), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), second), 1);

    // This event is a warning. The object stays stored and is still part of the count below.
    service.Ctl({"backup-remove-soon", std::to_string(second)});
    EXPECT_GE(receiver.WaitFor(60, seen, second), 0);

    // Many objects at once, for removal in chunks.
    service.Ctl({"backup-add", "300"});
    client.Query(all, &ids);
    // 302 is object 4, the second saved object and the 300 added just now.
    EXPECT_EQ(ids.size(), 302u);
    std::vector<std::uint64_t> chunk(ids.begin(), ids.begin() + 100);
    // A refusing object does not stop the others. Of the 100 ids in the chunk, 99 are removed and
    // object 4 stays, so 302 - 99 = 203 are left, although the call as a whole reports access
    // denied.
    EXPECT_EQ(client.RemoveIds(chunk), kAccessDenied) << "object 4 is in the chunk and refuses";
    client.Query(all, &ids);
    EXPECT_EQ(ids.size(), 203u);

    // Removal by filter takes the listed objects only.
    Json::Value args(Json::objectValue);
    args["filter"] = codec::EncodeQueryConditions(ListFilter(u"Untreated"));
    EXPECT_EQ(client.Call(kBackupManager, 4, args), kAccessDenied) << "object 4 is untreated and refuses";
    service.Ctl({"backup-fail-remove", "4", "0"});
    // The same filter is sent again after the script was set back. The call works on a copy of
    // `args`, so the value is still intact.
    EXPECT_EQ(client.Call(kBackupManager, 4, args), 0);
    client.Query(ListFilter(u"Untreated"), &ids);
    EXPECT_TRUE(ids.empty());

    // The product's own removal of several objects in one go, each announced; a list naming an
    // object not stored removes none.
    client.Query(all, &ids);
    // Asserted because the steps below index up to stored[2].
    ASSERT_GE(ids.size(), 3u);
    const std::vector<std::uint64_t> stored = ids;
    // TryCtl gives the result code as well, so a refusal can be checked. This removal is all or
    // nothing: the unknown 999999 keeps stored[0] in place. RemoveIds behaves differently, as it
    // skips unknown ids and removes the rest.
    EXPECT_LT(service.TryCtl({"backup-remove", std::to_string(stored[0]), "999999"}).result, 0);
    client.Query(all, &ids);
    EXPECT_EQ(ids, stored);
    const std::size_t announced = receiver.Events().size();
    service.Ctl({"backup-remove", std::to_string(stored[0]), std::to_string(stored[2])});
    EXPECT_GE(receiver.WaitFor(15, announced, stored[0]), 0);
    EXPECT_GE(receiver.WaitFor(15, announced, stored[2]), 0);
    client.Query(all, &ids);
    EXPECT_EQ(ids.size(), stored.size() - 2);
    // The sum is zero only if both counts are. Together with the size check above it shows that
    // these two objects went and no others.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), stored[0]) + std::count(ids.begin(), ids.end(), stored[2]), 0);
}

TEST(StandinState, BackupSettingsAndOverflowComeFromTheScenarioAndKnobs) {
    ScenarioFile scenario(kStorageScenario);
    StandinProcess service(scenario.Path());
    Client client(service);
    Json::Value args(Json::objectValue);
    // The class id and the record's serid must both fit. The test breaks one at a time: it puts
    // the right class id back before it sets a wrong serid, so each refusal has a single cause.
    args["classId"] = 0x649A6864u;
    args["serid"] = 0x89C83B66u;
    Json::Value out;
    ASSERT_EQ(client.Call(kServiceManager, 6, args, &out), 0);
    qel::settings::QBSettings settings = codec::DecodeQBSettings(out["settings"]);
    EXPECT_EQ(settings.MaxSizeMb, 100u);
    EXPECT_EQ(settings.StorageDays, 14);
    EXPECT_EQ(std::string(settings.Folder.data(), settings.Folder.size()), "/tmp/objects/");
    args["classId"] = 0x649A6865u;
    EXPECT_LT(client.Call(kServiceManager, 6, args), 0) << "another service's settings";
    args["classId"] = 0x649A6864u;
    args["serid"] = 0x12345678u;
    EXPECT_LT(client.Call(kServiceManager, 6, args), 0) << "a record of another type";

    // The overflow slot returns its value as the result code itself. The 5 is the scenario's
    // number, neither an error nor a count of objects.
    EXPECT_EQ(client.Call(kBackupManager, 7, Json::Value(Json::objectValue)), 5);
    service.Ctl({"backup-overflow", "0"});
    service.Ctl({"backup-settings", "0", "30"});
    EXPECT_EQ(client.Call(kBackupManager, 7, Json::Value(Json::objectValue)), 0);
    // `args` still carries the wrong serid from the refused call above. Without this line the read
    // would fail.
    args["serid"] = 0x89C83B66u;
    ASSERT_EQ(client.Call(kServiceManager, 6, args, &out), 0);
    EXPECT_EQ(codec::DecodeQBSettings(out["settings"]).MaxSizeMb, 0u);
}

// ---------------------------------------------------------------------------------------------

TEST(StandinState, PolicyAndApplicationInfoFollowTheKnobs) {
    StandinProcess service("empty");
    Client client(service);
    Receiver& receiver = client.Subscribe();
    const Json::Value none(Json::objectValue);
    Json::Value out;
    // A result of 1 means there is nothing to return. It is not negative, so it is no failure, and
    // callers have to test for exactly 0 before they decode the answer.
    EXPECT_EQ(client.Call(kPolicyManager, 5, none, &out), 1) << "no policy in force";

    std::size_t seen = receiver.Events().size();
    service.Ctl({"policy", "on", "1"});
    service.Ctl({"policy-lock", "on"});
    EXPECT_GE(receiver.WaitFor(23, seen), 0) << "a policy change is a settings change";
    ASSERT_EQ(client.Call(kPolicyManager, 5, none, &out), 0);
    qel::QelPolicy policy = codec::DecodePolicy(out["policy"]);
    EXPECT_EQ(policy.policyType, 1);
    // The lock is looked up by section and setting name in the policy record the service sent, so
    // this also checks that the lock survives the encoding.
    EXPECT_TRUE(policy.IsSettingLocked(u"QrbSettings", u"UseQRB"));
    service.Ctl({"policy-lock", "off"});
    ASSERT_EQ(client.Call(kPolicyManager, 5, none, &out), 0);
    EXPECT_FALSE(codec::DecodePolicy(out["policy"]).IsSettingLocked(u"QrbSettings", u"UseQRB"));

    Json::Value section(Json::objectValue);
    section["name"] = "SystemWatcherSettings";
    EXPECT_EQ(client.Call(kPolicyManager, 10, section, &out), 1) << "no such section yet";
    // The two flags after "present" are the setting's value and then whether it is mandatory. Both
    // are true here and the test looks at the second.
    service.Ctl({"policy-section", "present", "true", "true"});
    ASSERT_EQ(client.Call(kPolicyManager, 10, section, &out), 0);
    const codec::SystemWatcherSection watcher = codec::DecodeSystemWatcherSection(out["section"]);
    EXPECT_EQ(watcher.serid, 0x96358CCDu);
    EXPECT_TRUE(watcher.useAepMandatory);
    // The name differs in the case of its first letter alone. The answer is then the same as for a
    // section that is not there, not an error.
    section["name"] = "systemWatcherSettings";
    EXPECT_EQ(client.Call(kPolicyManager, 10, section, &out), 1) << "names compare exactly";

    // Locks are named as section, dot, setting. The question below asks for a section:
    // "QrbSettings" is mandatory because one setting in it is locked, while "Qrb" is not, as a
    // part of a name does not count. The settings id has to fit as well.
    service.Ctl({"policy-locked", "QrbSettings.UseQRB", "TraceSettings.Level"});
    // A second connection, because Client offers no call that hands back a returned value. It is a
    // bare channel without Client's destructor, so the test closes it itself.
    std::shared_ptr<Channel> channel;
    ASSERT_EQ(Channel::Open(service.SocketPath(), channel), 0);
    const struct {
        std::uint32_t id;
        const char* node;
        bool expected;
    } nodes[] = {{0x6009A125, "QrbSettings", true},
                 {0x6009A125, "TraceSettings", true},
                 {0x6009A125, "Qrb", false},
                 {0x6009A125, "ProxySettings", false},
                 {0x12345678, "QrbSettings", false}};
    for (const auto& node : nodes) {
        Json::Value args(Json::objectValue);
        args["settingsId"] = node.id;
        args["node"] = node.node;
        Json::Value returned, ignored;
        ASSERT_EQ(channel->CallReturning(kMandatoriness, 3, args, returned, ignored), 0) << node.node;
        EXPECT_EQ(returned.asBool(), node.expected) << node.node;
    }
    // The list of locked names is not cleared here. The question must be answered with false all
    // the same, because no policy is in force.
    service.Ctl({"policy", "off"});
    EXPECT_EQ(client.Call(kPolicyManager, 5, none, &out), 1);
    Json::Value args(Json::objectValue);
    args["settingsId"] = 0x6009A125u;
    args["node"] = "QrbSettings";
    Json::Value returned, ignored;
    ASSERT_EQ(channel->CallReturning(kMandatoriness, 3, args, returned, ignored), 0);
    EXPECT_FALSE(returned.asBool()) << "nothing is mandatory without a policy";
    channel->Close();

    // Application info and the switches.
    seen = receiver.Events().size();
    service.Ctl({"component", "3", "11", "on"});
    EXPECT_GE(receiver.WaitFor(28, seen), 0) << "a change of availability is announced";
    service.Ctl({"oas", "off"});
    service.Ctl({"bases", "2"});
    service.Ctl({"restart-state", "5"});
    service.Ctl({"rollback-available", "yes"});
    service.Ctl({"policy-details", "Office", "1700000000", "Servers", "Main", "Night"});
    const qel::AppInfo info = client.AppInfo();
    // The component number in the command is the index into taskStates, so component 3 with 11 and
    // "on" shows up in slot 3 as availability 11 and enabled. Slot 0 shows the effect of "oas
    // off".
    EXPECT_EQ(info.taskStates[3].availability, 11);
    EXPECT_TRUE(info.taskStates[3].enabled);
    EXPECT_FALSE(info.taskStates[0].enabled);
    EXPECT_EQ(info.basesInfo.state, 2);
    EXPECT_EQ(info.restartState, 5);
    EXPECT_TRUE(info.rollbackAvailable);
    EXPECT_EQ(std::string(info.policyName.data(), info.policyName.size()), "Office");
    // The command takes seconds and the record holds the converted form, so the expected value
    // goes through the same conversion.
    EXPECT_EQ(info.policyApplyDate, product_service::codec::FileTimeOf(1700000000));
    // The names at the end of the command, Main and Night, make two profiles.
    ASSERT_EQ(info.policyProfileNames.size(), 2u);
    EXPECT_EQ(std::string(info.productVersion.data(), info.productVersion.size()), "12.3.0.1162");

    // In the first of these two interfaces 0 means active and 1 inactive. In the pop-up interface
    // 0 means they are shown and 1 that they are disabled. Reading either result as a plain yes or
    // no gets it backwards.
    EXPECT_EQ(client.Call(kCloudSandbox, 3, none), 1) << "inactive by default";
    service.Ctl({"sandbox", "active"});
    EXPECT_EQ(client.Call(kCloudSandbox, 3, none), 0);
    EXPECT_EQ(client.Call(kGuiSettings, 3, none), 0) << "pop-ups on by default";
    service.Ctl({"popups", "off"});
    EXPECT_EQ(client.Call(kGuiSettings, 3, none), 1);

    // The state dump carries all of it.
    Json::Value state;
    // The dump is JSON text, and parsing it is a check in itself. The members read afterwards were
    // set earlier in this test, so the dump must show the current state and not the one at the
    // start.
    ASSERT_TRUE(codec::ParseDocument(service.Ctl({"state"}), state));
    EXPECT_EQ(state["product"]["appInfo"]["restartState"].asInt(), 5);
    EXPECT_TRUE(state["product"]["popupsDisabled"].asBool());
    EXPECT_TRUE(state["product"].isMember("backup"));
}

// One event as the table below names it: its kind, and for a task's state its new state.
std::string Told(const qel::Event& event) {
    std::string text = std::to_string(event.eventName);
    // Field 9 is read for events of kind 1 only. A task that stops therefore gives "1/5" and then
    // "1/6", while a change of the bases is just "34".
    for (const qel::AdditionalField& field : event.additionalFields)
        if (event.eventName == 1 && field.name == 9) text += "/" + std::to_string(field.data.as_uint32());
    return text;
}

// One step of a sequence: a control command, the exact list of events it may cause, and optionally
// the protection switch afterwards. An empty `told` demands silence, and an empty `protection`
// means the switch is not looked at.
struct AnnouncedRow {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> told;    // in order: the kind, "1/STATE" for a task's state
    std::optional<bool> protection;   // the file threat protection switch afterwards
};

// Guards the knobs that change what a page shows: each is announced as the product announces
// that change, so a page shows it at once and not at its next periodic read (a minute for the
// main page's summary); one that changes nothing announces nothing. The file threat protection
// is switched by running or stopping its task, whose state events say so and whose state the
// switch follows. The rows run in order on one service, each from where the last left it.
TEST(StandinState, KnobsThatChangeWhatAPageShowsAnnounceIt) {
    StandinProcess service("empty");  // protection task running, its switch off; bases not loaded
    Client client(service);
    Receiver& receiver = client.Subscribe();
    // A row called unchanged makes sense only after the row that set the same value: "bases 2"
    // gives 34 the first time and nothing the second. The protection rows depend on the task in
    // the same way. Switching on while it already runs repeats "1/1", whereas after a stop it goes
    // through "1/0" first. Moving or dropping a row changes what its successors should announce.
    const AnnouncedRow rows[] = {
        {"a running protection task says so: the switch follows", {"oas", "on"}, {"1/1"}, true},
        {"protection off stops its task", {"oas", "off"}, {"1/5", "1/6"}, false},
        {"off again: the task says it is stopped", {"oas", "off"}, {"1/6"}, false},
        {"protection on starts its task", {"oas", "on"}, {"1/0", "1/1"}, true},
        {"bases out of date", {"bases", "2"}, {"34"}, std::nullopt},
        {"bases unchanged", {"bases", "2"}, {}, std::nullopt},
        {"bases totally out of date", {"bases", "3"}, {"33"}, std::nullopt},
        {"bases applied", {"bases", "1"}, {"28"}, std::nullopt},
        {"bases not loaded", {"bases", "0"}, {"51"}, std::nullopt},
        {"patch ready", {"restart-state", "2"}, {"81"}, std::nullopt},
        {"restart required", {"restart-state", "3"}, {"82"}, std::nullopt},
        {"restart required, the other value", {"restart-state", "4"}, {"82"}, std::nullopt},
        {"application restart required", {"restart-state", "5"}, {"86"}, std::nullopt},
        {"no restart due", {"restart-state", "0"}, {"82"}, std::nullopt},
        {"restart unchanged", {"restart-state", "0"}, {}, std::nullopt},
        {"cloud sandbox on", {"sandbox", "active"}, {"23"}, std::nullopt},
        {"cloud sandbox unchanged", {"sandbox", "active"}, {}, std::nullopt},
        {"cloud sandbox off", {"sandbox", "inactive"}, {"23"}, std::nullopt},
        {"policy section", {"policy-section", "present", "true", "true"}, {"23"}, std::nullopt},
        {"storage limit reached", {"backup-overflow", "0"}, {"59"}, std::nullopt},
        {"storage limit still reached", {"backup-overflow", "0"}, {}, std::nullopt},
        {"storage limit left: nothing the product would say", {"backup-overflow", "1"}, {}, std::nullopt},
        {"storage settings", {"backup-settings", "100", "14"}, {"23"}, std::nullopt},
        {"task rights", {"task-rights", "true", "false"}, {"23"}, std::nullopt},
        {"task rights unchanged", {"task-rights", "true", "false"}, {}, std::nullopt},
    };
    for (const AnnouncedRow& row : rows) {
        const std::size_t seen = receiver.Events().size();
        service.Ctl(row.command);
        // Whatever the command announced goes out before the marker the test sends after it.
        service.Ctl({"inject", "ThreatDetected"});
        // The marker has kind 6, which no row expects, so it cannot be confused with an
        // announcement. A row added here must not announce that kind, or the search would stop at
        // the wrong event.
        const long marker = receiver.WaitFor(6, seen);
        ASSERT_GE(marker, 0) << row.name << ": the marker never came";
        const std::vector<qel::Event> events = receiver.Events();
        std::vector<std::string> told;
        // Everything between the two indexes is collected and compared as a list. A missing event,
        // an extra one and a wrong order all fail, with no waiting for events that should not
        // come.
        for (std::size_t i = seen; i < static_cast<std::size_t>(marker); ++i) told.push_back(Told(events[i]));
        EXPECT_EQ(told, row.told) << row.name;
        if (row.protection) {
            EXPECT_EQ(client.AppInfo().taskStates[0].enabled, *row.protection) << row.name;
        }
    }
}

// The commands fail for different reasons: a missing argument, a word or number outside the
// accepted set, one argument too many, or an object the empty storage does not have. Each must
// report a failure with a text, and together they must leave the state untouched.
TEST(StandinState, MalformedKnobsChangeNothing) {
    StandinProcess service("empty");
    const std::string before = service.Ctl({"state"});
    const std::vector<std::vector<std::string>> commands = {
        {"popups"},
        {"popups", "maybe"},
        {"bases", "4"},
        {"component", "16", "1"},
        {"component", "3", "x"},
        {"policy", "on", "2"},
        {"policy", "off", "1"},
        {"policy-section", "present", "true"},
        {"app-settings-answer", "zero"},
        {"app-settings-read", "8", "0"},
        {"backup-fail-restore", "1", "0x80000045"},  // no such object
        {"backup-fail-remove", "1", "5"},
        {"backup-add", "0"},
        {"backup-remove", "1"},  // no such object
        {"restart-state", "-1"},
    };
    for (const auto& command : commands) {
        // A negative result alone is not enough; the answer also has to say something the person
        // at the command line can read.
        const codec::ControlAnswer answer = service.TryCtl(command);
        EXPECT_LT(answer.result, 0) << command[0];
        EXPECT_FALSE(answer.text.empty()) << command[0];
    }
    // Both dumps are parsed and their "product" members compared in styled form. The objects are
    // written with sorted keys, so equal content gives equal text. The rest of the dump is left
    // out of the comparison.
    Json::Value a, b;
    ASSERT_TRUE(codec::ParseDocument(before, a));
    ASSERT_TRUE(codec::ParseDocument(service.Ctl({"state"}), b));
    EXPECT_EQ(a["product"].toStyledString(), b["product"].toStyledString());
}

// The arguments are raw JSON text and not built with the codec, because most of these shapes are
// ones its encoders would not produce.
struct MalformedRow {
    const char* name;
    std::uint32_t iid;
    int slot;
    const char* args;
};

// A request the state's slots cannot read fails that call alone; the service answers the next.
TEST(StandinState, MalformedArgumentsFailTheCallOnly) {
    ScenarioFile scenario(kStorageScenario);
    StandinProcess service(scenario.Path());
    Client client(service);
    // JSON has no hexadecimal numbers: 1611243813 is 0x6009A125. The id has to be right here, so
    // that the row fails for its missing record or value and not for a foreign settings type.
    const MalformedRow rows[] = {
        {"section name missing", kPolicyManager, 10, R"({})"},
        {"section name a number", kPolicyManager, 10, R"({"name": 5})"},
        {"node missing", kMandatoriness, 3, R"({"settingsId": 1})"},
        {"request record missing", kAppSettingsHandler, 4, R"({"changes": {"settingsId": 1611243813, "changes": []}})"},
        {"change without a value", kAppSettingsHandler, 4,
         R"({"changes": {"settingsId": 1611243813, "changes": [{"name": "TraceLevel"}]},
             "request": {"source": 1, "requestFlag": false, "lastFlag": false}})"},
        {"filter not a list", kBackupManager, 3, R"({"filter": {}})"},
        {"ids of texts", kBackupManager, 5, R"({"ids": ["1"]})"},
        {"negative id", kBackupManager, 5, R"({"ids": [-1]})"},
        {"restore without credential", kBackupManager, 6, R"({"filter": [], "text": ""})"},
        {"settings class a text", kServiceManager, 6, R"({"classId": "x", "serid": 1})"},
    };
    // All rows use the same connection, so a call that broke it would show in the next row.
    for (const MalformedRow& row : rows) {
        Json::Value args;
        ASSERT_TRUE(codec::ParseDocument(row.args, args)) << row.name;
        EXPECT_EQ(client.Call(row.iid, row.slot, args), kInvalidArgument) << row.name;
    }
    std::vector<std::uint64_t> ids;
    // An empty filter selects everything, so all four items of the scenario must still be there
    // after the malformed remove and restore calls.
    EXPECT_EQ(client.Query({}, &ids), 0);
    EXPECT_EQ(ids.size(), 4u) << "nothing was removed by a malformed call";
}

// ---------------------------------------------------------------------------------------------

struct Operation {
    const char* name;
    std::uint32_t iid;
    int slot;
    Json::Value args;
    bool write;  // needs the administrator bit
    // The result a permitted role gets, which need not be 0: without a policy the reads give 1,
    // the overflow read gives the scenario's 5, and the restore fails because its object does not
    // exist. That failure differs from access denied, so it still proves that the role was let
    // through.
    std::int32_t allowed;
};

// Every role against every operation of the state: no role gets nothing, reads (the
// application settings among them) need any role, changes need the administrator bit; combined
// roles get the union.
TEST(StandinState, RolesDecideEveryStateOperation) {
    ScenarioFile scenario(kStorageScenario);
    StandinProcess service(scenario.Path());
    const Json::Value none(Json::objectValue);
    Json::Value section(Json::objectValue);
    section["name"] = "SystemWatcherSettings";
    Json::Value mandatory(Json::objectValue);
    mandatory["settingsId"] = 0x6009A125u;
    mandatory["node"] = "QrbSettings";
    Json::Value query(Json::objectValue);
    query["filter"] = codec::EncodeQueryConditions(ListFilter(u"Backup"));
    Json::Value removeIds(Json::objectValue);
    removeIds["ids"] = Json::Value(Json::arrayValue);
    // No stored object has the id 999. Removing it succeeds without an effect, so the same
    // operation can run once per role and always meet the same storage.
    removeIds["ids"].append(999);
    Json::Value removeFilter(Json::objectValue);
    qel::QueryConditions nothing;
    Client::Append(nothing, u"ObjectId", u"==", ura::types::variant_t(std::uint64_t{999}));
    removeFilter["filter"] = codec::EncodeQueryConditions(nothing);
    // Copied after the filter was set, so the restore names the same missing object. A role
    // without the right must get access denied and not the code for a missing object, which shows
    // that the role is checked first.
    Json::Value restore = removeFilter;
    restore["text"] = "";
    restore["cred"] = codec::EncodeUserCred(UserCred{});
    Json::Value settings(Json::objectValue);
    settings["classId"] = 0x649A6864u;
    settings["serid"] = 0x89C83B66u;
    Json::Value change(Json::objectValue);
    change["changes"] = codec::EncodeSettingsChangeList(Changes({{"TraceLevel", "None"}}));
    change["request"] = codec::EncodeSettingsRequestContext(qel::SettingsRequestContext{});

    const Operation operations[] = {
        {"GetPolicy", kPolicyManager, 5, none, false, 1},
        {"GetPolicySection", kPolicyManager, 10, section, false, 1},
        {"GetAppInfo", kAppInfoProvider, 3, none, false, 0},
        {"IsActive", kCloudSandbox, 3, none, false, 1},
        {"ArePopupsDisabled", kGuiSettings, 3, none, false, 0},
        {"Query", kBackupManager, 3, query, false, 0},
        {"BackupOverflow", kBackupManager, 7, none, false, 5},
        {"GetServiceSettings2", kServiceManager, 6, settings, false, 0},
        {"GetAppSettings", kAppSettingsHandler, 3, none, false, 0},
        {"SetAppSettings", kAppSettingsHandler, 4, change, true, 0},
        {"Remove by filter", kBackupManager, 4, removeFilter, true, 0},
        {"Remove by ids", kBackupManager, 5, removeIds, true, 0},
        {"Restore", kBackupManager, 6, restore, true, static_cast<std::int32_t>(0x8000004Cu)},
    };
    // Roles are assigned per user id. The test connects as its own user, so its own id is the one
    // whose role it changes.
    const std::string uid = std::to_string(::getuid());
    // The role is a set of three bits, so 0 to 7 covers each combination. Bit 1 is the
    // administrator.
    for (std::int32_t role = 0; role <= 7; ++role) {
        service.Ctl({"role", uid, std::to_string(role)});
        // Connected after the role was set, so the row holds whether the service looks at the role
        // when a client connects or at each call.
        Client client(service);
        for (const Operation& op : operations) {
            // Role 0 is refused everything. Role 2 may read, but for a write 2 & 1 is 0, so it is
            // denied. Role 3 has the bit and gets the operation's own result.
            const std::int32_t expected = role == 0 || (op.write && !(role & 1)) ? kAccessDenied : op.allowed;
            EXPECT_EQ(client.Call(op.iid, op.slot, op.args), expected) << op.name << " as role " << role;
        }
        std::shared_ptr<Channel> channel;
        ASSERT_EQ(Channel::Open(service.SocketPath(), channel), 0);
        Json::Value returned, ignored;
        // This one stands outside the table because it needs CallReturning. It is a read, so role
        // 0 alone is refused. Just the code is checked here, not the returned value.
        EXPECT_EQ(channel->CallReturning(kMandatoriness, 3, mandatory, returned, ignored),
                  role == 0 ? kAccessDenied : 0)
            << "IsMandatory as role " << role;
        channel->Close();
    }

    // The refusal of the settings read can be chosen per role, either way.
    service.Ctl({"role", uid, "1"});
    // The knob is kept per role: 1 and 4 get a refusal here and role 2 is not mentioned, which the
    // last block relies on.
    service.Ctl({"app-settings-read", "1", "0x80000045"});
    service.Ctl({"app-settings-read", "4", "0x80000045"});
    {
        Client client(service);
        EXPECT_EQ(client.Call(kAppSettingsHandler, 3, none), kAccessDenied) << "administrator refused by the knob";
    }
    service.Ctl({"role", uid, "4"});
    {
        Client client(service);
        EXPECT_EQ(client.Call(kAppSettingsHandler, 3, none), kAccessDenied) << "auditor refused by the knob";
    }
    // "default" takes the chosen answer back for role 4 only. Role 1 keeps its refusal, which no
    // longer matters once the user has role 2.
    service.Ctl({"app-settings-read", "4", "default"});
    service.Ctl({"role", uid, "2"});
    {
        Client client(service);
        EXPECT_EQ(client.Call(kAppSettingsHandler, 3, none), 0) << "a user reads them by default";
        // Being allowed to read does not open the write: role 2 lacks the administrator bit,
        // whatever the read knob says.
        EXPECT_EQ(client.Call(kAppSettingsHandler, 4, change), kAccessDenied) << "still no changes for a user";
    }
}

// ---------------------------------------------------------------------------------------------

struct BadStateRow {
    const char* name;
    const char* text;
    // The member's path with its quotes, as the message must contain it. The closing quote
    // matters: without it 'state.policy' would also match a message about a member further inside.
    const char* named;
};

// The scenarios are loaded in this process, so the exception and its text can be examined
// directly, which a service that fails to start would not allow.
TEST(StandinState, ScenarioStateIsCheckedMemberByMember) {
    const BadStateRow rows[] = {
        {"unknown member", R"({"state": {"sandbox": true}})", "'state.sandbox'"},
        {"flag of the wrong type", R"({"state": {"sandboxActive": 1}})", "'state.sandboxActive'"},
        {"bases state out of range", R"({"state": {"appInfo": {"basesState": 4}}})", "'state.appInfo.basesState'"},
        {"components not 16", R"({"state": {"appInfo": {"components": [1, 1]}}})", "'state.appInfo.components'"},
        {"unknown trace level", R"({"state": {"traceLevel": "Loud"}})", "'state.traceLevel'"},
        {"locked names not texts", R"({"state": {"policy": {"locked": [1]}}})", "'state.policy.locked'"},
        {"item without a path", R"({"state": {"backup": {"items": [{"size": 1}]}}})", "'state.backup.items[0].path'"},
        {"unknown item status", R"({"state": {"backup": {"items": [{"path": "/a", "status": "Gone"}]}}})",
         "'state.backup.items[0].status'"},
        {"unknown item member", R"({"state": {"backup": {"items": [{"path": "/a", "owner": 1}]}}})",
         "'state.backup.items[0].owner'"},
        {"negative size", R"({"state": {"backup": {"items": [{"path": "/a", "size": -1}]}}})",
         "'state.backup.items[0].size'"},
    };
    for (const BadStateRow& row : rows) {
        ScenarioFile scenario(row.text);
        try {
            product_service::LoadScenario(scenario.Path());
            // Reached only if loading did not throw. The failure is recorded and the loop goes on
            // with the next row.
            ADD_FAILURE() << row.name << " was accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(scenario.Path()), std::string::npos) << row.name << ": " << message;
            // The message has to name both the file and the member. For a list element the path
            // includes its position, as in items[0], so whoever wrote the file can find the place.
            EXPECT_NE(message.find(row.named), std::string::npos) << row.name << ": " << message;
        }
    }
    // The shipped demo passes its own checks and shows the exclusion of a user's object.
    const product_service::Scenario demo = product_service::LoadScenario(VORN_STANDIN_SCENARIO_DIR "/demo.json");
    // The entry counted is in the backup list and was added by a user, exactly what the second
    // condition of ListFilter(u"Backup") leaves out. The demo must contain one such entry.
    EXPECT_EQ(std::count_if(demo.state.backupItems.begin(), demo.state.backupItems.end(),
                            [](const product_service::BackupEntry& e) {
                                return e.listType == product_service::kListBackup &&
                                       e.status == product_service::kStatusAddedByUser;
                            }),
              1);
}

// ---------------------------------------------------------------------------------------------

// What the task engine reports reaches the application info before the news about it.
TEST(ProductState, TaskEngineReportsSetTheStateBeforeTheirEvents) {
    // The callback needs the object it is passed to, which does not exist yet when the lambda is
    // written. The pointer is filled in right after construction, so no event may be sent while
    // the constructor runs.
    product_service::ProductState* self = nullptr;
    std::vector<std::pair<std::int32_t, bool>> seen;  // kind, rollback flag when sent
    std::vector<bool> queryable;
    product_service::ProductState state(product_service::StateScenario{}, [&](qel::Event event) {
        // The callback calls back into the state on each event, so it records what a listener
        // would read at that very moment. It also means that the state must accept such a call
        // while it is sending.
        seen.emplace_back(event.eventName, self->AppInfo().rollbackAvailable);
        if (event.eventName == 17) {
            qel::QueryConditions conditions;
            // An event of kind 17 must carry an object id, since the optional is read without a
            // check. The query then runs before the sender gets control back, so it finds the
            // object only if it was stored before the event went out.
            Client::Append(conditions, u"ObjectId", u"==", ura::types::variant_t(*Receiver::ObjectIdOf(event)));
            qel::BackupItems items;
            self->QueryBackup(conditions, items);
            queryable.push_back(items.size() == 1);
        }
    });
    self = &state;

    // A running rollback hides the offer and its end brings it back: true, then false, then true
    // again. The knob below is stronger: after "no" the end of a rollback leaves the flag off.
    state.OnRollbackState(true);
    EXPECT_FALSE(state.AppInfo().rollbackAvailable) << "no rollback offered while one runs";
    state.OnRollbackState(false);
    EXPECT_TRUE(state.AppInfo().rollbackAvailable) << "the flag is back when the rollback ends";
    EXPECT_TRUE(seen.empty()) << "the engine announces the rollback's result itself";
    bool handled = false;
    std::int32_t result = 0;
    state.Control({"rollback-available", "no"}, result, handled);
    state.OnRollbackState(true);
    state.OnRollbackState(false);
    EXPECT_FALSE(state.AppInfo().rollbackAvailable) << "the knob decides what the end leaves";

    state.OnUpdateApplied(false);
    EXPECT_EQ(state.AppInfo().lastUpdateTime, 0) << "a failed update changes nothing";
    state.OnUpdateApplied(true);
    EXPECT_EQ(seen.back().first, 28);
    // The exact time is not known to the test, so it is compared with a fixed moment in the past.
    // That is enough to show that the update stored a real time and not the initial 0.
    EXPECT_GT(state.AppInfo().lastUpdateTime, product_service::codec::FileTimeOf(1700000000));
    EXPECT_EQ(state.AppInfo().basesInfo.state, 1);

    state.OnTaskFinished(2, u"ODS", false);
    EXPECT_EQ(state.AppInfo().lastMyCompScanTime, 0) << "only a finished scan counts";
    state.OnTaskFinished(2, u"ODS", true);
    EXPECT_GT(state.AppInfo().lastMyCompScanTime, 0);
    // The switch is turned on first, so that the false below is the effect of the task finishing
    // and not the value it had before.
    state.OnOasEnabled(true);
    state.OnTaskFinished(1, u"OAS", true);
    EXPECT_FALSE(state.AppInfo().taskStates[0].enabled) << "isOASEnabled follows the protection task";

    const std::uint64_t id = state.SaveDetectionToBackup(u"/tmp/eicar.com", "EICAR-Test-File", 4, 68, {5, 6});
    EXPECT_EQ(seen.back().first, 17);
    // The comparison with a one-element list checks two things: that one event of kind 17 was
    // sent, and that its object could be queried at that moment.
    EXPECT_EQ(queryable, std::vector<bool>{true}) << "stored before ObjectSavedToBackup";
    // The object was saved with the children 5 and 6, so asking for the holder of 6 must lead back
    // to the id that the save returned.
    qel::QueryConditions parent;
    Client::Append(parent, u"ChildrenList", u"contains", ura::types::variant_t(std::uint64_t{6}));
    qel::BackupItems items;
    ASSERT_EQ(state.QueryBackup(parent, items), 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].objectId, id);
}

// ---------------------------------------------------------------------------------------------

TEST(StateCodec, RecordsCrossUnchanged) {
    qel::AppInfo info;
    info.lastUpdateTime = 133000000000000000;
    info.basesInfo.state = 3;
    info.policyName = ura::types::string8_t(std::string("\xff\xfe", 2));  // not UTF-8
    info.policyProfileNames.push_back(ura::types::string8_t("a"));
    info.taskStates[15].availability = 11;
    info.taskStates[0].enabled = true;
    const qel::AppInfo back = codec::DecodeAppInfo(codec::EncodeAppInfo(info));
    EXPECT_EQ(back.Tie(), info.Tie());
    // The last and the first slot are looked at separately, which would show a list that is
    // shifted or cut short by one.
    EXPECT_EQ(back.taskStates[15].availability, 11);
    EXPECT_TRUE(back.taskStates[0].enabled);
    Json::Value shortArray = codec::EncodeAppInfo(info);
    // A shorter array must be refused. Filling the missing slot with defaults would hide that the
    // sender and the receiver disagree about the record.
    shortArray["taskStates"].resize(15);
    EXPECT_THROW(codec::DecodeAppInfo(shortArray), codec::CodecError) << "the state array has 16 slots";

    qel::BackupItem item;
    // The largest unsigned 64-bit value fits neither a signed 64-bit number nor a double exactly,
    // so it fails if the codec takes either way round.
    item.objectId = 0xFFFFFFFFFFFFFFFFull;
    // 0xD800 alone is half of a surrogate pair and not valid UTF-16, so it has no UTF-8 form. File
    // names may contain such units, and the path must come back unit for unit. The closing 0 ends
    // the string.
    const char16_t lone[] = {u'/', 0xD800, u'x', 0};
    item.path = lone;
    item.detectName = ura::types::string8_t("Trojan.\xc3\xa9");
    // This is 2^63 + 1. A double has 53 significant bits and would drop the last one.
    item.addedTime = 0x8000000000000001ull;
    item.fileSize = 1ull << 40;
    item.field5 = 255;
    const qel::BackupItem itemBack = codec::DecodeBackupItem(codec::EncodeBackupItem(item));
    EXPECT_EQ(itemBack.objectId, item.objectId);
    EXPECT_TRUE(itemBack.path == item.path);
    EXPECT_TRUE(itemBack.detectName == item.detectName);
    EXPECT_EQ(itemBack.addedTime, item.addedTime);
    EXPECT_EQ(itemBack.fileSize, item.fileSize);
    EXPECT_EQ(itemBack.field5, 255);
    Json::Value bigField = codec::EncodeBackupItem(item);
    // 255 above is the largest value that fits in one byte. 256 has to throw, because a plain
    // narrowing would quietly turn it into 0.
    bigField["field5"] = 256;
    EXPECT_THROW(codec::DecodeBackupItem(bigField), codec::CodecError);

    qel::settings::SettingsChangeList list = Changes({{"ProxyServer", std::string("\x01\xff", 2)}});
    // Absent and empty are two different things for the optional list: first it must stay absent,
    // and after emplace() it must come back present although it holds nothing.
    EXPECT_FALSE(codec::DecodeSettingsChangeList(codec::EncodeSettingsChangeList(list)).extra.has_value());
    list.extra.emplace();
    const auto listBack = codec::DecodeSettingsChangeList(codec::EncodeSettingsChangeList(list));
    ASSERT_TRUE(listBack.extra.has_value()) << "an empty optional list stays present";
    EXPECT_TRUE(listBack.changes[0].value == list.changes[0].value);

    qel::SettingsRequestContext request;
    // The user is optional as well. A default request crosses without one, and a filled one must
    // arrive with its name.
    EXPECT_FALSE(codec::DecodeSettingsRequestContext(codec::EncodeSettingsRequestContext(request)).user);
    request.user = UserCred{0, u"root", 2, -1, 1};
    const auto requestBack = codec::DecodeSettingsRequestContext(codec::EncodeSettingsRequestContext(request));
    ASSERT_TRUE(requestBack.user);
    EXPECT_TRUE(requestBack.user->userName == u"root");
}

// ---------------------------------------------------------------------------------------------

// The program's side: each interface found on the remote locator, its records filled as the
// program reads them.
TEST(StandinStateClient, ProxiesCarryTheStateToTheProgram) {
    ScenarioFile scenario(kStorageScenario);
    StandinProcess service(scenario.Path());
    ura::objptr_t<IRemoteConnectionFactory> factory;
    ASSERT_GE(app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref())), 0);
    ura::remoting::ConnectionSettings connectionSettings;
    // The service's socket path is the endpoint, so this connection reaches the same process that
    // the control commands steer.
    connectionSettings.endpoint = ura::types::string8_t(service.SocketPath().c_str());
    IRemoteConnection* raw = nullptr;
    ASSERT_GE(factory->CreateRemoteRpc(utils::MakeAnyptr(connectionSettings), &raw), 0);
    ura::objptr_t<IRemoteConnection> connection(raw, false);

    auto appInfo = vorn::test::Lookup<qel::IAppInfoProvider>(connection.get());
    auto appSettings = vorn::test::Lookup<qel::IAppSettingsHandler>(connection.get());
    auto policy = vorn::test::Lookup<qel::IPolicyManager>(connection.get());
    auto mandatoriness = vorn::test::Lookup<qel::IPolicyMandatorinessProvider>(connection.get());
    auto sandbox = vorn::test::Lookup<ICloudSandboxStatusProvider>(connection.get());
    auto gui = vorn::test::Lookup<qel::IGuiSettingsProvider>(connection.get());
    auto backup = vorn::test::Lookup<qel::IQeltBackupManager>(connection.get());
    auto serviceManager = vorn::test::Lookup<app_core::facade::IServiceManager>(connection.get());
    // Asserted in one go, because every line below calls through one of these pointers.
    ASSERT_TRUE(appInfo && appSettings && policy && mandatoriness && sandbox && gui && backup && serviceManager);

    service.Ctl({"component", "15", "11", "on"});
    qel::AppInfo info;
    ASSERT_EQ(appInfo->GetAppInfo(info), 0);
    EXPECT_EQ(info.taskStates[15].availability, 11);

    qel::ValidationMessages messages;
    qel::SettingsRequestContext request;
    // The refused change and its message number come out of the typed proxy as they do from the
    // raw call in the settings test. The same `messages` variable is then passed on to the
    // accepted change.
    EXPECT_EQ(appSettings->SetAppSettings(Changes({{"TraceLevel", "Loud"}}), messages, request), 0x2D280003);
    EXPECT_EQ(MessageIds(messages), std::vector<std::int32_t>{379}) << "a refusal brings its messages";
    EXPECT_EQ(appSettings->SetAppSettings(Changes({{"TraceLevel", "Detailed"}}), messages, request), 0);
    qel::settings::AppSettings settings;
    ASSERT_EQ(appSettings->GetAppSettings(settings), 0);
    EXPECT_EQ(settings.TraceLevel, 2);

    qel::QelPolicy read;
    EXPECT_EQ(policy->GetPolicy(read), 1);
    service.Ctl({"policy", "on", "1"});
    service.Ctl({"policy-lock", "on"});
    ASSERT_EQ(policy->GetPolicy(read), 0);
    EXPECT_EQ(read.policyType, 1);
    EXPECT_TRUE(read.IsSettingLocked(u"QrbSettings", u"UseQRB"));
    ura::any_struct_t section;
    EXPECT_EQ(policy->GetPolicySection(u"SystemWatcherSettings", section), 1);
    // A present section arrives as the typed record, value and flag each in its own place.
    service.Ctl({"policy-section", "present", "false", "true"});
    ASSERT_EQ(policy->GetPolicySection(u"SystemWatcherSettings", section), 0);
    // The cast gives null if the section holds another type, so the assertion below is the check
    // of the type and also guards the two reads after it.
    const auto* watcher = ura::anyptr_cast_checked<qel::settings::SystemWatcherSettings>(section);
    ASSERT_NE(watcher, nullptr);
    // The command set the value to false and the mandatory flag to true. With two different values
    // a mix-up of the two fields cannot go unnoticed.
    EXPECT_FALSE(watcher->useAep.value);
    EXPECT_TRUE(watcher->useAep.mandatory);
    service.Ctl({"policy-section", "absent"});
    // The section was taken away just before, so the answer rests on the policy lock on UseQRB,
    // which was switched on above.
    EXPECT_TRUE(mandatoriness->IsMandatory(0x6009A125, "QrbSettings"));
    EXPECT_FALSE(mandatoriness->IsMandatory(0x6009A125, "Other"));

    EXPECT_EQ(sandbox->IsActive(), 1);
    EXPECT_EQ(gui->ArePopupsDisabled(), 0);

    qel::BackupItems items;
    // An item with the made-up id 77 is put in before the query. The answer adds object 1, so the
    // list must hold two items with the answered one at index 1.
    items.emplace_back().objectId = 77;
    ASSERT_EQ(backup->Query(ListFilter(u"Backup"), items), 0);
    ASSERT_EQ(items.size(), 2u) << "the answer is appended to what the list held";
    EXPECT_EQ(items[1].objectId, 1u);
    EXPECT_EQ(items[1].fileSize, 1000u);
    EXPECT_EQ(std::string(items[1].detectName.data(), items[1].detectName.size()), "Trojan.A");
    EXPECT_EQ(backup->BackupOverflow(), 5);
    ura::types::vector_t<std::uint64_t> ids;
    ids.push_back(2);
    EXPECT_EQ(backup->Remove(ids), 0);
    qel::QueryConditions one;
    Client::Append(one, u"ObjectId", u"==", ura::types::variant_t(std::uint64_t{3}));
    EXPECT_EQ(backup->Restore(one, u"", UserCred{0, u"", 1, -1, 0}), 0);
    // Needed because Query appends. After the removal of object 2 and the restore of object 3,
    // objects 1 and 4 are left, which gives the 2 expected below.
    items.clear();
    ASSERT_EQ(backup->Query(qel::QueryConditions{}, items), 0);
    EXPECT_EQ(items.size(), 2u);

    qel::settings::QBSettings qb;
    std::uint32_t revision = 0;
    // The record belongs to the caller and is filled through the typed pointer. The type id
    // travels with that pointer and has to match what the service class returns.
    ASSERT_EQ(serviceManager->GetServiceSettings2(0x649A6864, utils::MakeAnyptr(qb), revision), 0);
    EXPECT_EQ(qb.MaxSizeMb, 100u);
    EXPECT_EQ(qb.StorageDays, 14);
    // Points at the same record but claims another type id, so the id alone must cause the
    // refusal.
    utils::anyptr_t wrong{&qb, 0x12345678, nullptr};
    EXPECT_LT(serviceManager->GetServiceSettings2(0x649A6864, wrong, revision), 0) << "a record of another type";
    connection->Close();
}

}  // namespace
