// The control commands, taken from the service's own uid only: events injected and floods,
// failures and latencies armed, roles, the store and the clock, and the state as JSON.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "service_internal.h"

namespace product_service {

using namespace internal;

namespace internal {

// Reads a whole number from 0 to max. Base 0 lets the text choose its base: "31" and "0x1F" are
// both 31, and "010" is 8. Anything else throws a runtime_error that names what was being read,
// which Control turns into the answer's text.
std::uint64_t ParseUnsigned(const std::string& text, std::uint64_t max, const char* what) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        // std::stoull accepts a minus sign and wraps, so "-1" would become 18446744073709551615
        // and pass a check against UINT64_MAX.
        if (text.empty() || text[0] == '-') throw std::invalid_argument(text);
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // used must reach the end of the text: "12x" stops at 2 of 3 characters and is refused. A
    // failed conversion has set used to 0, which differs from any length but that of an empty
    // text, hence the separate test for it.
    if (used != text.size() || text.empty() || value > max)
        throw std::runtime_error(std::string("bad ") + what + " '" + text + "'");
    return value;
}

// The signed counterpart of ParseUnsigned, with the same choice of base and the same check that
// the whole text was used. Both bounds are inclusive, and a value beyond 64 bits is refused too,
// since std::stoll throws for it.
std::int64_t ParseSigned(const std::string& text, std::int64_t min, std::int64_t max, const char* what) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < min || value > max)
        throw std::runtime_error(std::string("bad ") + what + " '" + text + "'");
    return value;
}

}  // namespace internal

namespace {

struct InterfaceName {
    const char* name;
    std::uint32_t iid;
};

// Names that commands may use in place of an interface's number, matched exactly, case included.
// The ids have to equal those in the table of slots: a failure or latency is stored under the id
// found here and looked up by the id a request carries.
const InterfaceName kInterfaces[] = {
    {"IProductInfoProvider", kProductInfoProvider},
    {"IEventSubscriber", kEventSubscriber},
    {"IEventStorer", kEventStorer},
    {"IQelTaskManager", kTaskManager},
    {"IPolicyProvider", kPolicyProvider},
    {"IPolicyManager", 0x6E7BAC6C},
    {"IPolicyMandatorinessProvider", 0xA2ED91A7},
    {"IAppSettingsHandler", 0x9D6CC750},
    {"IAppInfoProvider", 0x679B17DC},
    {"IGuiSettingsProvider", 0x13B510E3},
    {"ICloudSandboxStatusProvider", 0xF36B05B7},
    {"IQeltBackupManager", 0x52125C7D},
    {"IServiceManager", 0x36D8AA31},
};

// The unsigned spelling needs its own path because it lies beyond INT32_MAX: 0x80000045 is
// 2147483717, and the cast to 32 signed bits makes it -2147483579. A text with a leading minus is
// read as that signed number directly.
std::int32_t ParseCode(const std::string& text) {
    // Codes are written as their unsigned spelling (0x80000045) or as a signed number.
    if (!text.empty() && text[0] == '-')
        return static_cast<std::int32_t>(ParseSigned(text, INT32_MIN, INT32_MAX, "code"));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ParseUnsigned(text, UINT32_MAX, "code")));
}

// An empty optional means the name is not in the table, so an entry whose value is 0 is still
// found and the caller can go on to read the text as a number.
template <std::size_t N>
std::optional<std::int32_t> FindName(const NameEntry (&table)[N], const std::string& name) {
    for (const NameEntry& entry : table)
        if (name == entry.name) return entry.value;
    return std::nullopt;
}

// A name is tried first and then a number, so an interface that has no name here can still be
// given by its id. A misspelt name ends in the error for a bad interface.
std::uint32_t ParseInterface(const std::string& text) {
    for (const InterfaceName& entry : kInterfaces)
        if (text == entry.name) return entry.iid;
    return static_cast<std::uint32_t>(ParseUnsigned(text, UINT32_MAX, "interface"));
}

// Events without a name can be given by number, negative ones included, so kinds outside the table
// can be injected too.
std::int32_t ParseEventName(const std::string& text) {
    if (auto named = FindName(kEventNameNames, text)) return *named;
    return static_cast<std::int32_t>(ParseSigned(text, INT32_MIN, INT32_MAX, "event"));
}

// The text is wrapped as a JSON value so that the codec's own conversion to UTF-16 does the work.
ura::types::string16_t Utf16(const std::string& text) {
    return codec::DecodeString16(Json::Value(text));
}

// TYPE:VALUE, the value in the type the field needs.
ura::types::variant_t ParseTypedValue(const std::string& text) {
    // The first colon splits, so the value may hold more of them: "s8:a:b" is the type s8 with the
    // value "a:b".
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) throw std::runtime_error("value '" + text + "' has no type (TYPE:VALUE)");
    const std::string type = text.substr(0, colon);
    const std::string value = text.substr(colon + 1);
    using ura::types::variant_t;
    if (type == "bool") {
        if (value == "true") return variant_t(true);
        if (value == "false") return variant_t(false);
        throw std::runtime_error("bad flag '" + value + "'");
    }
    // Each integer type passes its own limits, so the cast after the check cannot change the
    // value: "i8:200" is an error and does not become -56.
    if (type == "i8") return variant_t(static_cast<std::int8_t>(ParseSigned(value, INT8_MIN, INT8_MAX, "i8")));
    if (type == "i16") return variant_t(static_cast<std::int16_t>(ParseSigned(value, INT16_MIN, INT16_MAX, "i16")));
    if (type == "i32") return variant_t(static_cast<std::int32_t>(ParseSigned(value, INT32_MIN, INT32_MAX, "i32")));
    if (type == "i64") return variant_t(static_cast<std::int64_t>(ParseSigned(value, INT64_MIN, INT64_MAX, "i64")));
    if (type == "u8") return variant_t(static_cast<std::uint8_t>(ParseUnsigned(value, UINT8_MAX, "u8")));
    if (type == "u16") return variant_t(static_cast<std::uint16_t>(ParseUnsigned(value, UINT16_MAX, "u16")));
    if (type == "u32") return variant_t(static_cast<std::uint32_t>(ParseUnsigned(value, UINT32_MAX, "u32")));
    if (type == "u64") return variant_t(static_cast<std::uint64_t>(ParseUnsigned(value, UINT64_MAX, "u64")));
    if (type == "double") {
        // The same test as in ParseUnsigned: used must cover the whole value, so "1.5x" is
        // refused, and so is an empty value.
        std::size_t used = 0;
        double d = 0;
        try {
            d = std::stod(value, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != value.size() || value.empty()) throw std::runtime_error("bad double '" + value + "'");
        return variant_t(d);
    }
    // A datetime is read as a 64-bit number like i64, so it goes through the named function; the
    // plain constructor would store it as an i64.
    if (type == "datetime") return variant_t::datetime(ParseSigned(value, INT64_MIN, INT64_MAX, "datetime"));
    // The text after the colon is taken as it is, so "s8:" gives an empty string and not an error.
    // s8 keeps the bytes, while s16 converts them.
    if (type == "s8") return variant_t(ura::types::string8_t(value.data(), value.size()));
    if (type == "s16") return variant_t(Utf16(value));
    throw std::runtime_error("unknown value type '" + type + "'");
}

// Always eight digits, so 69 prints as 0x00000045. That is 10 characters and the closing zero,
// which fit the buffer of 16.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

// The list is built on the first call, and the language makes that safe when several workers call
// at once. Control compares only the names with it; the second text describes the arguments, and
// each command checks its own count.
const std::vector<ControlCommand>& ControlCommands() {
    static const std::vector<ControlCommand> commands = {
        {"inject", "EVENT [FIELD=TYPE:VALUE|danger=N|initiator=N|user=UID:NAME|date=SECONDS|rt.N=TYPE:VALUE]..."},
        {"role", "UID BITS"},
        {"drop", ""},
        {"fail", "INTERFACE SLOT CODE | clear"},
        {"fail-lookup", "INTERFACE [CODE]"},
        {"latency", "INTERFACE SLOT MS"},
        {"push-before-answer", "EVENT [FIELD=VALUE]..."},
        {"seed", "N [DAYS]"},
        {"step", "SECONDS"},
        {"store-hold", "[on|off]"},
        {"loop-pause", "MS"},
        {"hang-bulk", "on|off"},
        {"flood", "EVENT RATE SECONDS [FIELD=VALUE]..."},
        {"held", ""},
        {"release", ""},
        {"state", ""},
        {"stop", ""},
        // Tasks and statistics
        {"clock", "real|stepped"},
        {"start", "TASK"},
        {"oas", "on|off"},
        {"task-state", "TASK STATE"},
        {"task-setting", "TASK FIELD JSON"},
        {"task-rights", "LOCAL GROUP"},
        {"hide-task", "TASK ROLES"},
        {"update-fails", "BOOL"},
        {"rollback-fails", "BOOL"},
        {"counter", "TASK INDEX VALUE"},
        {"statistic-type", "wrong|right"},
        {"temp-scan", "UID:NAME [scope=PATH]... [custom=BOOL] [sandbox=BOOL]"},
        // Application state
        {"popups", "on|off"},
        {"sandbox", "active|inactive"},
        {"bases", "0-3"},
        {"rollback-available", "yes|no"},
        {"restart-state", "0-5"},
        {"component", "SLOT AVAILABILITY [on|off]"},
        {"policy", "off | on [TYPE]"},
        {"policy-lock", "on|off"},
        {"policy-locked", "[SECTION.SETTING]..."},
        {"policy-details", "NAME APPLIED GROUP [PROFILE]..."},
        {"policy-section", "absent | present USEAEP MANDATORY"},
        {"app-settings-answer", "CODE [MESSAGE[:ARG,...]]... | clear"},
        {"app-settings-read", "ROLE CODE|default"},
        {"backup-overflow", "CODE"},
        {"backup-settings", "MAXMB DAYS [FOLDER]"},
        {"backup-fail-restore", "OBJECTID CODE"},
        {"backup-fail-remove", "OBJECTID CODE"},
        {"backup-add", "N"},
        {"backup-save", "PATH DETECTNAME [DANGER [SIZE]]"},
        {"backup-added-time", "OBJECTID FILETIME"},
        {"backup-remove-soon", "OBJECTID"},
        {"backup-remove", "OBJECTID..."},
        {"backup-remove-calls", ""},
        {"proxy-is", "ADDRESS"},
        {"use-qrb", "No|Extended|Basic"},
        {"on-access-blocking", "on|off"},
    };
    return commands;
}

// Reads words[first] as the kind of event and each later word as FIELD=VALUE. danger, initiator,
// date and user overwrite, so the last one counts; runtime and additional fields are appended, so
// a repeated field stays in the event twice. Any bad word throws, and the caller gets no event.
qel::Event Service::ParseEvent(const std::vector<std::string>& words, std::size_t first, bool* dated) {
    if (words.size() <= first) throw std::runtime_error("an event kind is needed");
    qel::Event event;
    event.eventName = ParseEventName(words[first]);
    // Stands unless a danger= word replaces it.
    event.dangerLevel = 4;
    for (std::size_t i = first + 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The first '=' splits, so the value may contain more of them.
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) throw std::runtime_error("'" + word + "' is not FIELD=VALUE");
        const std::string key = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        if (key == "danger") {
            auto named = FindName(kDangerLevelNames, value);
            event.dangerLevel =
                named ? *named : static_cast<std::int32_t>(ParseSigned(value, INT32_MIN, INT32_MAX, "danger"));
        } else if (key == "initiator") {
            auto named = FindName(kInitiatorNames, value);
            event.initiator =
                named ? *named : static_cast<std::int32_t>(ParseSigned(value, INT32_MIN, INT32_MAX, "initiator"));
        } else if (key == "date") {
            // Any time at all: the program must show what a broken service could send.
            event.date = ParseSigned(value, INT64_MIN, INT64_MAX, "date");
            // The flag is only ever raised here, so the caller must start it at false. It tells a
            // date given on purpose from one left out; callers with no use for that pass no
            // pointer.
            if (dated) *dated = true;
        } else if (key == "user") {
            // Only the first colon splits, so a name may contain colons: "1000:a:b" is user 1000
            // with the name "a:b".
            const std::size_t colon = value.find(':');
            if (colon == std::string::npos) throw std::runtime_error("user needs UID:NAME");
            event.initiatorUser = qel::InitiatorUser{
                static_cast<std::int32_t>(ParseSigned(value.substr(0, colon), INT32_MIN, INT32_MAX, "user id")),
                Utf16(value.substr(colon + 1))};
        } else if (key.rfind("rt.", 0) == 0) {
            // The new element is filled in place through the reference. If its number or value is
            // bad, the exception drops the whole event, so no half-filled field gets out.
            qel::RuntimeField& field = event.runtimeFields.emplace_back();
            field.name = static_cast<std::int32_t>(ParseSigned(key.substr(3), INT32_MIN, INT32_MAX, "runtime field"));
            field.data = ParseTypedValue(value);
        } else {
            std::optional<std::int32_t> name = FindName(kAdditionalNameNames, key);
            // A number is tried only when the key starts with a digit, so a misspelt name is
            // reported as an unknown field and not as a bad number. The cast matters because
            // std::isdigit is undefined for a negative char.
            if (!name && !key.empty() && std::isdigit(static_cast<unsigned char>(key[0])))
                name = static_cast<std::int32_t>(ParseSigned(key, 0, INT32_MAX, "field"));
            if (!name) throw std::runtime_error("unknown field '" + key + "'");
            qel::AdditionalField& field = event.additionalFields.emplace_back();
            field.name = *name;
            field.data = ParseTypedValue(value);
        }
    }
    return event;
}

// Gathers the state piece by piece under different locks, so the parts may come from slightly
// different moments: events can be added between the count read first and the connections read
// later.
Json::Value Service::StateJson() {
    Json::Value state(Json::objectValue);
    state["uid"] = m_ownUid;
    state["scenario"] = m_options.scenario;
    state["socket"] = m_options.socketPath;
    state["events"]["count"] = Json::UInt64(m_store->Count());
    state["events"]["lastId"] = Json::UInt64(m_store->LastId());
    state["tasks"] = m_tasks->StateJson();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The member appears with its first entry, so with no roles "roles" is missing from the
        // answer. Lists such as "peers" and "failures" are set to an empty array first and are
        // always there.
        for (const auto& [uid, role] : m_roles) state["roles"][std::to_string(uid)] = role;
        for (const auto& [slot, cred] : m_credentials) state["credentials"][slot] = cred;
        state["connections"] = static_cast<Json::UInt>(m_connections.size());
        Json::Value& peers = state["peers"] = Json::Value(Json::arrayValue);
        for (const auto& [serial, connection] : m_connections) {
            Json::Value item;
            // A connection's mutex is taken while m_mutex is held. Code that holds a connection's
            // mutex must not then wait for m_mutex, or the two could deadlock.
            std::lock_guard<std::mutex> own(connection->mutex);
            item["uid"] = connection->uid;
            item["pid"] = connection->pid;
            item["taken"] = Json::UInt64(connection->taken);
            item["waiting"] = static_cast<Json::UInt>(connection->waiting.size());
            item["inFlight"] = static_cast<Json::UInt>(connection->inFlight);
            item["output"] = Json::UInt64(connection->outBytes);
            item["outputPeak"] = Json::UInt64(connection->outPeak);
            item["reading"] = connection->Reading();
            item["parked"] = static_cast<Json::UInt>(connection->parked.size());
            item["held"] = Json::UInt64(connection->held.load());
            item["requestsHeld"] = Json::UInt64(connection->requestsHeld.load());
            item["requestsPeak"] = Json::UInt64(connection->requestsPeak.load());
            item["hung"] = connection->hung;
            peers.append(item);
        }
        // These totals are kept per uid, while the "held" of a peer above belongs to one
        // connection.
        for (const auto& [uid, account] : m_accounts) {
            state["held"][std::to_string(uid)] = Json::UInt64(account->held.load());
            state["heldPeak"][std::to_string(uid)] = Json::UInt64(account->peak.load());
        }
        state["refused"]["overCap"] = Json::UInt64(m_refusedOverCap);
        state["refused"]["noDescriptor"] = Json::UInt64(m_refusedNoDescriptor);
        state["refused"]["hogsDisconnected"] = Json::UInt64(m_hogsDisconnected);
        state["refused"]["overBudget"] = Json::UInt64(m_overBudgetClosed);
        state["refused"]["requests"] = Json::UInt64(m_requestsRefused);
        state["refused"]["slowed"] = Json::UInt64(m_slowedTotal);
        state["hungBulk"] = Json::UInt64(m_hungBulk.load());
        // Relaxed order is enough for a count that is only shown: no other data is read on the
        // strength of it.
        state["refused"]["hungUp"] = Json::UInt64(m_hungUpClosed.load(std::memory_order_relaxed));
        state["failures"] = Json::Value(Json::arrayValue);
        for (const auto& [key, code] : m_failures) {
            Json::Value item;
            item["interface"] = Hex(key.first);
            item["slot"] = key.second;
            // The cast prints a negative code in its unsigned spelling, so -2147483579 shows as
            // 0x80000045, the form ParseCode accepts.
            item["code"] = Hex(static_cast<std::uint32_t>(code));
            state["failures"].append(item);
        }
        state["failedLookups"] = Json::Value(Json::arrayValue);
        for (const auto& [iid, code] : m_failedLookups) {
            Json::Value item;
            item["interface"] = Hex(iid);
            item["code"] = Hex(static_cast<std::uint32_t>(code));
            state["failedLookups"].append(item);
        }
        state["latencies"] = Json::Value(Json::arrayValue);
        for (const auto& [key, ms] : m_latencies) {
            Json::Value item;
            item["interface"] = Hex(key.first);
            item["slot"] = key.second;
            item["ms"] = ms;
            state["latencies"].append(item);
        }
        state["pushBeforeAnswer"] = static_cast<Json::UInt>(m_pushBeforeAnswer.size());
        state["steppedSeconds"] = Json::Int64(m_steppedSeconds);
    }
    state["memory"]["giveBacks"] = Json::UInt64(m_giveBacks.load());
    // Nanoseconds divided by a million are milliseconds; as a double it keeps the fraction, so
    // 2500000 shows as 2.5.
    state["memory"]["longestGiveBackMs"] = static_cast<double>(m_longestGiveBackNs.load()) / 1e6;
    // Without a product the member is left out.
    if (m_product) state["product"] = m_product->StateJson();
    {
        // Taken only after the block above has released m_mutex, so the two are not nested here.
        std::lock_guard<std::mutex> lock(m_subscriptionMutex);
        state["subscriptions"] = Json::Value(Json::arrayValue);
        for (const auto& [order, s] : m_subscriptions) {
            Json::Value item;
            item["uid"] = s->connection->uid;
            item["receiver"] = s->receiverName;
            item["kinds"] = static_cast<Json::UInt>(s->kinds.size());  // of those the product has
            state["subscriptions"].append(item);
        }
    }
    return state;
}

// Tries the commands below first, then TaskControl, then the product. The return value is text for
// a person, and result carries the outcome. Answer has already checked the caller's uid, so
// nothing here checks it again.
std::string Service::Control(const std::shared_ptr<Connection>& caller, const std::vector<std::string>& words,
                             std::int32_t& result) {
    // Failure is the starting point: a branch sets sOk only once its arguments have been accepted,
    // so an early return or a thrown error leaves the command failed.
    result = ura::errors::eInvalidArgument;
    if (words.empty()) return "no command\n";
    const std::string& command = words[0];
    // Only a listed command runs: one added without its line in the list (and so without the
    // stand-in's own tests' rows for it, which follow the list) is refused.
    const std::vector<ControlCommand>& listed = ControlCommands();
    if (std::none_of(listed.begin(), listed.end(), [&](const ControlCommand& c) { return command == c.name; }))
        return "unknown command '" + command + "'\n";
    // Counts the arguments without the command itself: need(2) wants three words. A mismatch
    // throws into the catch below and is answered as, for example, "role takes 2 arguments".
    const auto need = [&](std::size_t count) {
        if (words.size() != count + 1)
            throw std::runtime_error(command + " takes " + std::to_string(count) + " argument" +
                                     (count == 1 ? "" : "s"));
    };
    try {
        if (command == "inject") {
            bool dated = false;
            qel::Event event = ParseEvent(words, 1, &dated);
            Publish(event, dated);
            result = ura::sOk;
            return "injected\n";
        }
        if (command == "flood") {
            if (words.size() < 4) throw std::runtime_error("flood takes EVENT RATE SECONDS [FIELD=VALUE]...");
            // Leaves out RATE and SECONDS, so ParseEvent sees the same layout as for inject:
            // "flood E 5 10 danger=2" becomes "flood E danger=2". The check for four words above
            // makes begin() + 4 valid.
            std::vector<std::string> eventWords{words[0], words[1]};
            eventWords.insert(eventWords.end(), words.begin() + 4, words.end());
            qel::Event event = ParseEvent(eventWords, 1);
            const std::uint64_t rate = ParseUnsigned(words[2], 1000000, "rate");
            const std::uint64_t seconds = ParseUnsigned(words[3], 3600, "seconds");
            // ParseUnsigned has only an upper limit, so 0 has to be refused here. A duration of 0
            // seconds is accepted.
            if (rate == 0) throw std::runtime_error("a flood needs a rate above 0");
            // Taken after all the parsing, so a bad argument throws before the lock is held and
            // before m_floods changes.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_floods.emplace_back(&Service::Flood, this, std::move(event), rate, seconds);
            result = ura::sOk;
            return "flooding\n";
        }
        if (command == "push-before-answer") {
            qel::Event event = ParseEvent(words, 1);
            std::lock_guard<std::mutex> lock(m_mutex);
            // Armed events pile up in order with each command; "state" shows how many are waiting.
            m_pushBeforeAnswer.push_back(std::move(event));
            result = ura::sOk;
            return "armed\n";
        }
        if (command == "role") {
            need(2);
            const auto uid = static_cast<std::uint32_t>(ParseUnsigned(words[1], UINT32_MAX, "uid"));
            // At most 7, so any mix of the three lowest bits. 0 takes the role away, as RoleOf
            // also answers 0 for a uid it does not know.
            const auto bits = static_cast<std::int32_t>(ParseUnsigned(words[2], 7, "role bits"));
            {
                // The lock covers only the change of the map and is gone before DropConnections
                // runs. The new role is in place by then, so a program that connects again at once
                // reads it.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_roles[uid] = bits;
            }
            // The program reads the role once per connection: make it connect again.
            DropConnections(uid, caller);
            result = ura::sOk;
            return "role set\n";
        }
        if (command == "drop") {
            need(0);
            // The control connection itself stays, to carry the answer.
            DropConnections(std::nullopt, caller);
            result = ura::sOk;
            return "dropped\n";
        }
        if (command == "fail") {
            if (words.size() == 2 && words[1] == "clear") {
                // Clears both kinds of armed failure, those of calls and those of lookups.
                // Latencies stay; each is removed by setting it to 0.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_failures.clear();
                m_failedLookups.clear();
                result = ura::sOk;
                return "cleared\n";
            }
            need(3);
            const std::uint32_t iface = ParseInterface(words[1]);
            const int slot = static_cast<int>(ParseUnsigned(words[2], 255, "slot"));
            const std::int32_t code = ParseCode(words[3]);
            std::lock_guard<std::mutex> lock(m_mutex);
            // Arming the same slot again replaces its code. The interface need not be served,
            // since Answer looks here before Call. The code may also be 0 or above: the call then
            // succeeds without its handler having run.
            m_failures[{iface, slot}] = code;
            result = ura::sOk;
            return "armed\n";
        }
        if (command == "fail-lookup") {
            if (words.size() != 2 && words.size() != 3) throw std::runtime_error("fail-lookup takes INTERFACE [CODE]");
            const std::uint32_t iface = ParseInterface(words[1]);
            // Without a code the lookup fails just as it would for an interface that is not
            // served.
            const std::int32_t code = words.size() == 3 ? ParseCode(words[2]) : ura::errors::eNoInterface;
            // Answer sends this code as the lookup's result, where only a negative number means
            // failure.
            if (code >= 0) throw std::runtime_error("a failing lookup needs a negative code");
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failedLookups[iface] = code;
            result = ura::sOk;
            return "armed\n";
        }
        if (command == "latency") {
            need(3);
            const std::uint32_t iface = ParseInterface(words[1]);
            const int slot = static_cast<int>(ParseUnsigned(words[2], 255, "slot"));
            const int ms = static_cast<int>(ParseUnsigned(words[3], 600000, "milliseconds"));
            std::lock_guard<std::mutex> lock(m_mutex);
            // 0 removes the entry, so "state" no longer lists it and the slot is answered straight
            // away again.
            if (ms == 0)
                m_latencies.erase({iface, slot});
            else
                m_latencies[{iface, slot}] = ms;
            result = ura::sOk;
            return "set\n";
        }
        if (command == "held") {
            // How many slowed answers wait to be sent: a test sees a call still held.
            need(0);
            std::lock_guard<std::mutex> lock(m_delayMutex);
            result = ura::sOk;
            return std::to_string(m_delayed.size()) + "\n";
        }
        if (command == "release") {
            // Every slowed answer is sent now: a test that has seen what it held a call for goes
            // on without waiting out the latency.
            need(0);
            std::size_t released = 0;
            {
                std::lock_guard<std::mutex> lock(m_delayMutex);
                const auto now = std::chrono::steady_clock::now();
                // Each due time only moves earlier, to at most now: the heap's order holds.
                for (Delayed& delayed : m_delayed) delayed.due = std::min(delayed.due, now);
                released = m_delayed.size();
            }
            // DelayLoop may be asleep until the front's old due time. The signal makes it read the
            // front again; since all due times have now passed, it then sends the answers one
            // after another.
            m_delayReady.notify_one();
            result = ura::sOk;
            return std::to_string(released) + "\n";
        }
        if (command == "seed") {
            // With three words DAYS is given; otherwise need(1) insists on N alone and the span is
            // kSeedSpanDays.
            if (words.size() != 3) need(1);
            const std::uint64_t count = ParseUnsigned(words[1], 100000000, "count");
            const auto days =
                words.size() == 3 ? static_cast<std::int64_t>(ParseUnsigned(words[2], 36500, "days")) : kSeedSpanDays;
            // Read once, so the events of all chunks are generated against the same moment,
            // however long the seeding takes.
            const std::int64_t now = Now();
            // In chunks, so a million events never sit in memory at once.
            for (std::uint64_t done = 0; done < count;) {
                // A count of 50000 goes in chunks of 20000, 20000 and 10000. done + i numbers an
                // event within the whole count, so where the chunks are cut does not change what
                // is generated. A count of 0 skips the loop and still succeeds.
                const std::uint64_t chunk = std::min<std::uint64_t>(count - done, 20000);
                std::vector<qel::Event> events;
                events.reserve(chunk);
                for (std::uint64_t i = 0; i < chunk; ++i) events.push_back(GeneratedEvent(done + i, count, now, days));
                {
                    // Held for one chunk at a time and not while events are generated, so other
                    // holders of this mutex get their turn between chunks.
                    std::lock_guard<std::mutex> lock(m_publishMutex);
                    m_store->AppendSeeded(events);
                }
                done += chunk;
            }
            result = ura::sOk;
            return "seeded " + std::to_string(count) + "\n";
        }
        if (command == "store-hold") {
            // Slow storage: appends and queries wait, holding the store, until released.
            if (words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
                // "on" and "off" switch the hold; the form without an argument, below, changes
                // nothing and answers with the number of waiting operations.
                m_store->Hold(words[1] == "on");
                result = ura::sOk;
                return words[1] == "on" ? "holding\n" : "released\n";
            }
            if (words.size() != 1) throw std::runtime_error("store-hold takes on, off or nothing");
            result = ura::sOk;
            return std::to_string(m_store->Waiting()) + "\n";
        }
        if (command == "hang-bulk") {
            // A second socket accepted and never served: each connection that opens with a query
            // (as the program's bulk socket does) from now on has its requests taken and dropped.
            if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
                throw std::runtime_error("hang-bulk takes on or off");
            m_hangBulk.store(words[1] == "on");
            result = ura::sOk;
            return words[1] == "on" ? "hanging\n" : "serving\n";
        }
        if (command == "loop-pause") {
            // A busy loop thread: its next turn waits, while workers and publishers go on.
            need(1);
            const auto ms = static_cast<std::int64_t>(ParseUnsigned(words[1], 60000, "milliseconds"));
            // The end of the pause is stored as a plain count of nanoseconds on the steady clock,
            // so whoever reads it must compare it with that same clock. A new command replaces the
            // earlier end, and 0 ms sets it to the present moment.
            m_loopPausedUntil.store(
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    (std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)).time_since_epoch())
                    .count());
            result = ura::sOk;
            return "pausing\n";
        }
        if (command == "step") {
            need(1);
            // Negative steps are refused, so this command moves the clock forward only.
            const std::int64_t seconds = ParseSigned(words[1], 0, INT32_MAX, "seconds");
            {
                // Steps add up: two of 60 make 120. The lock is released before the tasks are
                // stepped, so m_tasks->Step does not run under m_mutex.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_steppedSeconds += seconds;
            }
            m_tasks->Step(seconds);
            result = ura::sOk;
            return "stepped\n";
        }
        if (command == "state") {
            need(0);
            result = ura::sOk;
            return StateJson().toStyledString();
        }
        if (command == "stop") {
            need(0);
            result = ura::sOk;
            // Only a flag, because stopping here would come before the answer. WorkerLoop reads it
            // after it has sent this command's text.
            m_stopAfterAnswer = true;
            return "stopping\n";
        }
        // An empty optional means the command is not one of the tasks' own, and the search goes on
        // below. Being inside the try, an error thrown here is answered as text too.
        if (std::optional<std::string> text = TaskControl(words, result)) return *text;
    } catch (const std::exception& e) {
        // Set again because result may already have been changed before the exception. The message
        // gets the line end that the other answers have.
        result = ura::errors::eInvalidArgument;
        return std::string(e.what()) + "\n";
    }
    bool handled = false;
    // This call stands outside the try, so an exception from it reaches Answer, which reports it
    // in the member "error" and not as "text".
    std::string text = m_product->Control(words, result, handled);
    if (handled) return text;
    // Reached by a command that is listed but that no one handled. result is set again, as the
    // product was given it to write to.
    result = ura::errors::eInvalidArgument;
    return "unknown command '" + command + "'\n";
}

}  // namespace product_service
