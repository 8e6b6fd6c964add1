#include "service.h"

#include <fcntl.h>
#include <json/reader.h>
#include <json/writer.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "codec.h"
#include "control_client.h"
#include "framing.h"

namespace product_service {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kProductInfoProvider = 0xAA26645F;
constexpr std::uint32_t kEventSubscriber = 0x3A110E55;
constexpr std::uint32_t kEventStorer = 0xE343F256;
constexpr std::uint32_t kTaskManager = 0x887632C7;
constexpr std::uint32_t kPolicyProvider = 0x64E90A4E;
constexpr std::uint32_t kBackupManager = 0x52125C7D;

constexpr std::int32_t kOdsProgressChanged = 47;
constexpr std::int32_t kUpdateProgressChanged = 42;

// What a query's answer may take while it is built, at its peak: the rows read and the frame
// made of them, each up to a whole frame.
constexpr std::size_t kQueryAnswerCost = 2 * codec::kMaxFrameSize;
// What a parsed request holds per value, about: jsoncpp's values take 100 to 160 bytes.
constexpr std::size_t kParsedValueBytes = 128;
// What a request holds per byte of its text while it is parsed and answered, at most: the text,
// each string decoded into a text of its own and then copied into its value (or, once the text
// is gone, the value and a handler's UTF-16 copy of it).
constexpr std::size_t kParsedTextFactor = 3;
// A connection that held this much when it closed leaves enough free heap to give back.
constexpr std::size_t kTrimAfterClose = 1u << 20;
// Output that took no byte for this long belongs to a peer that does not read.
constexpr auto kStalledAfter = std::chrono::seconds(1);

// The queries, whose answers grow with the store (events, stored objects) up to a whole frame.
bool IsQuery(const Json::Value& request) {
    const Json::Value& iface = request["iface"];
    const Json::Value& slot = request["slot"];
    if (!iface.isUInt() || !slot.isInt()) return false;
    return (iface.asUInt() == kEventStorer && slot.asInt() == 4) ||
           (iface.asUInt() == kBackupManager && slot.asInt() == 3);
}

struct NameEntry {
    const char* name;
    std::int32_t value;
};

#define QEL_ENUM_BEGIN(Name, table, converters) [[maybe_unused]] const NameEntry k##Name##Names[] = {
#define QEL_VALUE(name, number) {#name, static_cast<std::int32_t>(number##u)},
#define QEL_ENUM_END() \
    }                  \
    ;
#include "qel_common/types/enumerations.def"
#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END

struct InterfaceName {
    const char* name;
    std::uint32_t iid;
};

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

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::uint64_t ParseUnsigned(const std::string& text, std::uint64_t max, const char* what) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        if (text.empty() || text[0] == '-') throw std::invalid_argument(text);
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value > max)
        throw std::runtime_error(std::string("bad ") + what + " '" + text + "'");
    return value;
}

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

std::int32_t ParseCode(const std::string& text) {
    // Codes are written as their unsigned spelling (0x80000045) or as a signed number.
    if (!text.empty() && text[0] == '-')
        return static_cast<std::int32_t>(ParseSigned(text, INT32_MIN, INT32_MAX, "code"));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ParseUnsigned(text, UINT32_MAX, "code")));
}

template <std::size_t N>
std::optional<std::int32_t> FindName(const NameEntry (&table)[N], const std::string& name) {
    for (const NameEntry& entry : table)
        if (name == entry.name) return entry.value;
    return std::nullopt;
}

std::uint32_t ParseInterface(const std::string& text) {
    for (const InterfaceName& entry : kInterfaces)
        if (text == entry.name) return entry.iid;
    return static_cast<std::uint32_t>(ParseUnsigned(text, UINT32_MAX, "interface"));
}

std::int32_t ParseEventName(const std::string& text) {
    if (auto named = FindName(kEventNameNames, text)) return *named;
    return static_cast<std::int32_t>(ParseSigned(text, INT32_MIN, INT32_MAX, "event"));
}

ura::types::string16_t Utf16(const std::string& text) {
    return codec::DecodeString16(Json::Value(text));
}

// TYPE:VALUE, the value in the type the field needs.
ura::types::variant_t ParseTypedValue(const std::string& text) {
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
    if (type == "i8") return variant_t(static_cast<std::int8_t>(ParseSigned(value, INT8_MIN, INT8_MAX, "i8")));
    if (type == "i16") return variant_t(static_cast<std::int16_t>(ParseSigned(value, INT16_MIN, INT16_MAX, "i16")));
    if (type == "i32") return variant_t(static_cast<std::int32_t>(ParseSigned(value, INT32_MIN, INT32_MAX, "i32")));
    if (type == "i64") return variant_t(static_cast<std::int64_t>(ParseSigned(value, INT64_MIN, INT64_MAX, "i64")));
    if (type == "u8") return variant_t(static_cast<std::uint8_t>(ParseUnsigned(value, UINT8_MAX, "u8")));
    if (type == "u16") return variant_t(static_cast<std::uint16_t>(ParseUnsigned(value, UINT16_MAX, "u16")));
    if (type == "u32") return variant_t(static_cast<std::uint32_t>(ParseUnsigned(value, UINT32_MAX, "u32")));
    if (type == "u64") return variant_t(static_cast<std::uint64_t>(ParseUnsigned(value, UINT64_MAX, "u64")));
    if (type == "double") {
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
    if (type == "datetime") return variant_t::datetime(ParseSigned(value, INT64_MIN, INT64_MAX, "datetime"));
    if (type == "s8") return variant_t(ura::types::string8_t(value.data(), value.size()));
    if (type == "s16") return variant_t(Utf16(value));
    throw std::runtime_error("unknown value type '" + type + "'");
}

std::string WriteCompact(const Json::Value& value) {
    static thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream text;
    writer->write(value, &text);
    return text.str();
}

// The 4-byte length a frame of size bytes starts with.
std::string LengthPrefix(std::size_t size) {
    const auto n = static_cast<std::uint32_t>(size);
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The kinds of event the product has, sorted: no filter takes more than these.
const std::vector<std::int32_t>& KnownKinds() {
    static const std::vector<std::int32_t> kinds = [] {
        std::vector<std::int32_t> sorted;
        for (const NameEntry& entry : kEventNameNames) sorted.push_back(entry.value);
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        return sorted;
    }();
    return kinds;
}

bool KnownKind(std::int32_t kind) {
    return std::binary_search(KnownKinds().begin(), KnownKinds().end(), kind);
}

// The kinds of the product a filter takes, sorted: all when it includes none, less those it
// excludes. Repeats and kinds the product does not have cost nothing.
std::vector<std::int32_t> KindsTaken(const qel::EventFilter& filter) {
    const std::vector<std::int32_t>& known = KnownKinds();
    std::vector<bool> taken(known.size(), filter.includedEvents.empty());
    const auto mark = [&](const ura::types::vector_t<std::int32_t>& list, bool value) {
        for (std::int32_t kind : list) {
            const auto at = std::lower_bound(known.begin(), known.end(), kind);
            if (at != known.end() && *at == kind) taken[static_cast<std::size_t>(at - known.begin())] = value;
        }
    };
    mark(filter.includedEvents, true);
    mark(filter.excludedEvents, false);
    std::vector<std::int32_t> kinds;
    for (std::size_t i = 0; i < known.size(); ++i)
        if (taken[i]) kinds.push_back(known[i]);
    return kinds;
}

// Report sources and the task each one's events carry.
struct SourceTask {
    std::uint64_t taskId;
    const char16_t* taskType;
    const char16_t* taskName;
    std::int32_t kinds[3];
};

const SourceTask kSourceTasks[] = {
    {0, u"", u"", {22, 23, 21}},  // the system audit: application events without a task
    {13, u"AntiCryptor", u"Anti_Cryptor", {6, 1, 12}},
    {11, u"OAFIM", u"File_Integrity_Monitoring", {1, 12, 6}},
    {12, u"Firewall", u"Firewall_Management", {1, 12, 6}},
    {14, u"WTP", u"Web_Threat_Protection", {6, 1, 12}},
    {21, u"AppControl", u"Application_Control", {12, 1, 6}},
    {15, u"DeviceControl", u"Device_Control", {12, 1, 6}},
    {16, u"RDS", u"Removable_Drives_Scan", {1, 6, 12}},
    {17, u"NTP", u"Network_Threat_Protection", {6, 1, 12}},
    {20, u"BehaviorDetection", u"Behavior_Detection", {6, 1, 12}},
    {20, u"BehaviorDetection", u"Behavior_Detection", {6, 6, 6}},  // AEP detections
    {1, u"OAS", u"File_Threat_Protection", {6, 1, 12}},
    {26, u"WebControl", u"Web_Control", {12, 1, 6}},
    {2, u"ODS", u"Scan_My_Computer", {1, 6, 12}},
    {6, u"Update", u"Update", {1, 1, 29}},
    {22, u"ODFIM", u"Integrity_Check", {1, 12, 6}},
    {32, u"Prevention", u"Prevention", {12, 1, 6}},
    {30, u"MOVAEDRPrevention", u"MOVAEDRPrevention", {12, 1, 6}},
};
constexpr std::size_t kSourceCount = sizeof(kSourceTasks) / sizeof(kSourceTasks[0]);

// Generated history reaches this far back unless the seed command names its own span.
constexpr std::int64_t kSeedSpanDays = 5 * 365;

qel::Event GeneratedEvent(std::uint64_t index, std::uint64_t total, std::int64_t now,
                          std::int64_t spanDays = kSeedSpanDays) {
    const SourceTask& source = kSourceTasks[index % kSourceCount];
    const std::uint64_t round = index / kSourceCount;
    qel::Event event;
    event.eventName = source.kinds[round % 3];
    // The system audit's own kinds: application, bases, policy, backup and role events.
    static const std::int32_t kAuditKinds[] = {22, 23, 21, 24, 25, 29, 30, 33, 34, 43, 49, 59, 60, 79, 80, 108, 109};
    if (source.taskId == 0) event.eventName = kAuditKinds[round % std::size(kAuditKinds)];
    // Every danger level, the deprecated ones included.
    static const std::int32_t kDangers[] = {4, 2, 0, 5, 1, 3};
    event.dangerLevel = kDangers[round % std::size(kDangers)];
    // Dense in the last hours and days, sparse years back; ascending with the index.
    const double age = static_cast<double>(total - 1 - index) / static_cast<double>(total);
    event.date = now - static_cast<std::int64_t>(static_cast<double>(spanDays) * 86400 * age * age * age) - 1;
    auto add = [&event](std::int32_t name, ura::types::variant_t value) {
        qel::AdditionalField& field = event.additionalFields.emplace_back();
        field.name = name;
        field.data = std::move(value);
    };
    if (source.taskId != 0) {
        add(8, ura::types::variant_t(source.taskId));
        add(12, ura::types::variant_t(ura::types::string16_t(source.taskType)));
        add(5, ura::types::variant_t(ura::types::string16_t(source.taskName)));
    }
    // Enumeration fields are unsigned 32-bit numbers, as the product's service sends them.
    if (event.eventName == 1) {
        add(9, ura::types::variant_t(std::uint32_t{6}));
        add(10, ura::types::variant_t(std::uint32_t{1}));
    } else if (event.eventName == 6) {
        add(11, ura::types::variant_t(ura::types::string16_t(u"EICAR-Test-File")));
        add(0, ura::types::variant_t(ura::types::string16_t(u"/home/user/Downloads/eicar.com")));
        if (source.kinds[0] == 6 && source.kinds[1] == 6) add(184, ura::types::variant_t(true));
        add(19, ura::types::variant_t(static_cast<std::uint32_t>(round % 10)));  // DetectType
        add(20, ura::types::variant_t(static_cast<std::uint32_t>(round % 5)));   // DetectSource
        add(54, ura::types::variant_t(static_cast<std::uint32_t>(round % 15)));  // FileModificationType
    }
    if (round % 5 == 0) {
        event.initiator = 1;
        event.initiatorUser = qel::InitiatorUser{1000, ura::types::string16_t(u"user")};
    } else if (round % 5 == 2) {
        // A user known only by the event's own fields.
        event.initiator = 1;
        add(37, ura::types::variant_t(ura::types::string16_t(u"alice")));  // AccessUser
        add(38, ura::types::variant_t(std::uint32_t{1001}));               // AccessUserId
    }
    return event;
}

// Keys of the loop's own descriptors; connections are keyed by their serial, from 1.
constexpr std::uint64_t kStopKey = UINT64_MAX;
constexpr std::uint64_t kWakeKey = UINT64_MAX - 1;
constexpr int kWorkers = 8;
// Connections waiting to be accepted. Short: a new peer waits behind every one queued before
// it, and peers that churn keep the queue full; past it a connecting peer waits in the
// kernel's queue of connecting peers, in turn with the churning ones.
constexpr int kBacklog = 128;
// Output waiting for a peer is kept in chunks of about this size.
constexpr std::size_t kChunk = 64 * 1024;
// Bytes kept free past a query's events for the answer built around them.
constexpr std::size_t kAnswerRoom = 512;

// The store holds every event, so no other user may read the folder or its files. SQLite makes
// the -wal, -shm and -journal files itself, without following links and with the database's
// mode, in a folder no other uid can add to once it is the service's own at 0700.
const char* const kStateFiles[] = {"events.db", "events.db-wal", "events.db-shm", "events.db-journal"};

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::runtime_error StateRefused(const std::string& path, const std::string& why) {
    return std::runtime_error("the state " + path + " " + why + "; not starting on it");
}

// An entry of the state must be the service's own folder or file, and a file must have no
// other name through which another user could read it.
void CheckStateEntry(const std::string& path, const struct stat& info, bool folder) {
    if (S_ISLNK(info.st_mode)) throw StateRefused(path, "is a link");
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        throw StateRefused(path, folder ? "is not a folder" : "is not a regular file");
    if (info.st_uid != ::getuid())
        throw StateRefused(path, "belongs to uid " + std::to_string(info.st_uid) + ", not to this service's uid " +
                                     std::to_string(::getuid()));
    if (!folder && info.st_nlink != 1)
        throw StateRefused(path, "has " + std::to_string(info.st_nlink) + " hard links, so others may read it");
}

// Checks the folder and each state file before it changes anything, so a refusal leaves them as
// they were; then tightens them through their descriptors, never through a name that could be
// a link.
void PrepareStateFolder(std::string path) {
    // A name ending in a slash would be followed, link or not.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::filesystem::path folder(path);
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path());
    ::umask(077);
    if (::mkdir(path.c_str(), 0700) < 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the state folder " + path + ": " + std::strerror(errno));
    const Descriptor dir{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir.fd < 0)
        throw StateRefused(path, errno == ELOOP || errno == ENOTDIR
                                     ? "is a link or not a folder"
                                     : std::string("cannot be opened: ") + std::strerror(errno));
    struct stat info {};
    if (::fstat(dir.fd, &info) < 0) throw StateRefused(path, std::string("cannot be read: ") + std::strerror(errno));
    CheckStateEntry(path, info, true);
    for (const char* name : kStateFiles) {
        struct stat entry {};
        if (::fstatat(dir.fd, name, &entry, AT_SYMLINK_NOFOLLOW) == 0)
            CheckStateEntry(path + "/" + name, entry, false);
        else if (errno != ENOENT)
            throw StateRefused(path + "/" + name, std::string("cannot be read: ") + std::strerror(errno));
    }
    // The folder first: from then on no other uid can add, rename or remove a file in it.
    if ((info.st_mode & 07077) && ::fchmod(dir.fd, info.st_mode & 0700) < 0)
        throw std::runtime_error("cannot tighten the state folder " + path + ": " + std::strerror(errno));
    for (const char* name : kStateFiles) {
        const std::string file = path + "/" + name;
        // Non-blocking, in case what is there now is a pipe; it is refused below.
        const Descriptor opened{::openat(dir.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
        if (opened.fd < 0 && errno == ENOENT) continue;
        if (opened.fd < 0)
            throw StateRefused(file,
                               errno == ELOOP ? "is a link" : std::string("cannot be opened: ") + std::strerror(errno));
        struct stat entry {};
        if (::fstat(opened.fd, &entry) < 0)
            throw StateRefused(file, std::string("cannot be read: ") + std::strerror(errno));
        CheckStateEntry(file, entry, false);
        if ((entry.st_mode & 07177) && ::fchmod(opened.fd, entry.st_mode & 0600) < 0)
            throw std::runtime_error("cannot tighten the state file " + file + ": " + std::strerror(errno));
    }
}

int g_stopFd = -1;
extern "C" void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopFd, &byte, 1);
}

}  // namespace

// What all the connections of one uid hold together, and its queries waiting for room in it.
struct Service::UidAccount {
    std::atomic<std::size_t> held{0};
    std::atomic<std::size_t> peak{0};
    std::atomic<bool> reported{false};  // handed to the loop and not yet looked at
    std::mutex shedMutex;               // one thread at a time closes its connections
    std::atomic<bool> hasWaiting{false};
    std::mutex mutex;  // guards waiting
    std::vector<std::weak_ptr<Connection>> waiting;
};

struct Service::Connection {
    int fd = -1;
    std::uint32_t uid = 0;
    std::int32_t pid = 0;
    std::uint64_t serial = 0;
    bool roleless = false;  // decided at accept: a role change drops the uid's connections
    std::size_t outputPause = 0;
    std::size_t maxWaiting = 0;
    std::size_t inputPause = 0;
    std::size_t readAhead = 0;
    // What it holds of its uid's budget, and of it what its requests hold (the frame under way,
    // those waiting, those being parsed and answered) with their peak. All of it is given back
    // to the account when the connection closes (detached), whatever its workers still hold.
    std::shared_ptr<UidAccount> account;
    std::atomic<std::size_t> held{0};
    std::atomic<std::size_t> requestsHeld{0};
    std::atomic<std::size_t> requestsPeak{0};
    std::mutex heldMutex;  // guards detached, and orders it with the counts
    bool detached = false;
    // Loop thread only: the frame under way, and bytes read past a pause of reading.
    codec::FrameReader reader;
    std::string ahead;
    std::size_t aheadAt = 0;
    std::size_t readerCharged = 0;  // bytes of the frame under way counted in held
    bool used = false;              // has sent a request

    std::mutex mutex;  // guards what follows
    std::deque<std::string> out;
    std::size_t outOffset = 0;  // bytes of out.front() already written
    std::size_t outBytes = 0;   // bytes of out not yet written
    std::size_t outPeak = 0;
    std::deque<std::string> waiting;
    std::deque<std::string> parked;  // queries put aside until their answer has room
    std::size_t queuedBytes = 0;     // of waiting and parked
    std::size_t inFlight = 0;
    std::size_t queries = 0;  // query answers under way
    std::size_t late = 0;     // slowed answers not sent yet
    bool inputEnded = false;  // the peer shut its side: answer what was read, then close
    // When the output last took bytes, or began to wait.
    std::chrono::steady_clock::time_point progressAt;
    std::uint32_t interest = 0;       // what epoll watches for
    std::atomic<bool> reading{true};  // Reading() as of the last Watch, for the loop's reads
    std::atomic<bool> hasAhead{false};
    std::uint64_t taken = 0;  // requests read
    bool hung = false;        // hang-bulk: its requests are dropped unanswered
    bool closed = false;

    // Guarded by the service's m_subscriptionMutex.
    std::map<std::uint64_t, std::shared_ptr<Subscription>> subscriptions;
    bool subscriptionsRefused = false;  // traced once

    ~Connection() {
        if (fd >= 0) ::close(fd);
        if (account && !detached) account->held.fetch_sub(held.load());
    }
    [[nodiscard]] bool OutputFull() const { return outBytes > outputPause; }
    // Reading stops while the peer does not read what it asked for, or its requests pile up.
    [[nodiscard]] bool Reading() const {
        return !closed && !inputEnded && !OutputFull() && waiting.size() + parked.size() < maxWaiting &&
               requestsHeld.load() < inputPause;
    }
};

Scenario LoadScenario(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error(path + ": cannot be read");
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    Json::Value document;
    std::string errors;
    if (!Json::parseFromStream(builder, file, &document, &errors)) throw std::runtime_error(path + ": " + errors);
    if (!document.isObject()) throw std::runtime_error(path + ": not a JSON object");
    Scenario scenario;
    for (const std::string& member : document.getMemberNames()) {
        const Json::Value& value = document[member];
        if (member == "description") {
            if (!value.isString()) throw std::runtime_error(path + ": member 'description' must be a text");
        } else if (member == "seedPerSource") {
            if (!value.isUInt()) throw std::runtime_error(path + ": member 'seedPerSource' must be a count");
            scenario.seedPerSource = value.asUInt();
        } else if (member == "state") {
            scenario.state = LoadStateScenario(value, path);
        } else if (member == "roles") {
            if (!value.isObject()) throw std::runtime_error(path + ": member 'roles' must be an object");
            for (const std::string& uid : value.getMemberNames()) {
                if (!value[uid].isInt())
                    throw std::runtime_error(path + ": member 'roles." + uid + "' must be a number");
                try {
                    scenario.roles[static_cast<std::uint32_t>(ParseUnsigned(uid, UINT32_MAX, "uid"))] =
                        value[uid].asInt();
                } catch (const std::runtime_error&) {
                    throw std::runtime_error(path + ": member 'roles." + uid + "' is not a uid");
                }
            }
        } else if (member == "ownRole") {
            if (!value.isInt() || value.asInt() < 0 || value.asInt() > 7)
                throw std::runtime_error(path + ": member 'ownRole' must be role bits 0 to 7");
            scenario.ownRole = value.asInt();
        } else if (member == "tasks") {
            scenario.tasks = ParseTaskScenario(path, value);
        } else {
            throw std::runtime_error(path + ": unknown member '" + member + "'");
        }
    }
    return scenario;
}

std::vector<qel::Event> GenerateEvents(std::uint32_t perSource, std::int64_t now) {
    const std::uint64_t total = std::uint64_t{perSource} * kSourceCount;
    std::vector<qel::Event> events;
    events.reserve(total);
    for (std::uint64_t i = 0; i < total; ++i) events.push_back(GeneratedEvent(i, total, now));
    return events;
}

Service::Service(ServiceOptions options) : m_options(std::move(options)), m_ownUid(::getuid()) {}

Service::~Service() {
    StopTaskEngine();
    for (int fd : {m_stopPipe[0], m_stopPipe[1], m_epollFd, m_reserveFd, m_wakeFd, m_acceptStopFd})
        if (fd >= 0) ::close(fd);
}

int Service::Run() {
    std::string scenarioPath = m_options.scenario;
    if (scenarioPath.find('/') == std::string::npos)
        scenarioPath = m_options.scenarioDir + "/" + scenarioPath + ".json";
    m_scenario = LoadScenario(scenarioPath);
    m_roles = m_scenario.roles;
    m_product =
        std::make_unique<ProductState>(m_scenario.state, [this](qel::Event event) { Publish(std::move(event)); });
    m_productHooks = std::make_unique<ProductStateTaskHooks>(*m_product);
    m_stateHooks = m_productHooks.get();
    if (!m_roles.count(m_ownUid)) m_roles[m_ownUid] = m_scenario.ownRole.value_or(1);

    // A block of a megabyte or more (an answer, a frame) gets a mapping of its own, given back
    // when freed; left to the heap's own threshold, which rises with every large free, a few
    // large answers would stay with the process for good.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    PrepareStateFolder(m_options.stateDir);
    m_store = std::make_unique<EventStore>(m_options.stateDir + "/events.db", m_options.reset);
    if (m_store->LastId() == 0 && m_scenario.seedPerSource > 0) {
        std::vector<qel::Event> events = GenerateEvents(m_scenario.seedPerSource, Now());
        m_store->AppendSeeded(events);
    }
    StartTaskEngine();

    std::string error;
    const int probe = codec::ConnectUnixSocket(m_options.socketPath, 200, &error);
    if (probe >= 0) {
        ::close(probe);
        std::cerr << "vorn-standin-service: a service already answers on " << m_options.socketPath << "\n";
        return 2;
    }
    // Connections are capped well below the hard limit; the soft one may be far lower.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::unlink(m_options.socketPath.c_str());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_options.socketPath.size() >= sizeof(address.sun_path)) {
        std::cerr << "vorn-standin-service: socket path too long\n";
        return 2;
    }
    std::memcpy(address.sun_path, m_options.socketPath.c_str(), m_options.socketPath.size() + 1);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(m_listenFd, kBacklog) < 0) {
        std::cerr << "vorn-standin-service: cannot listen on " << m_options.socketPath << ": " << std::strerror(errno)
                  << "\n";
        return 2;
    }
    // Every local user may connect; what each may do is decided by its peer uid. Set after
    // bind, so the service's umask does not narrow it.
    ::chmod(m_options.socketPath.c_str(), 0666);
    if (::pipe2(m_stopPipe, O_CLOEXEC) < 0) return 2;
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_acceptStopFd = ::eventfd(0, EFD_CLOEXEC);
    epoll_event stop{EPOLLIN, {}};
    stop.data.u64 = kStopKey;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{EPOLLIN, {}};
    wake.data.u64 = kWakeKey;
    if (m_epollFd < 0 || m_acceptStopFd < 0 || ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_stopPipe[0], &stop) < 0 ||
        ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake) < 0) {
        std::cerr << "vorn-standin-service: cannot watch the socket: " << std::strerror(errno) << "\n";
        return 2;
    }
    g_stopFd = m_stopPipe[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    for (int i = 0; i < kWorkers; ++i) m_workers.emplace_back(&Service::WorkerLoop, this);
    m_delayThread = std::thread(&Service::DelayLoop, this);
    m_trimThread = std::thread(&Service::TrimLoop, this);
    m_acceptThread = std::thread(&Service::AcceptLoop, this);
    std::cout << "vorn-standin-service: serving scenario " << scenarioPath << " on " << m_options.socketPath
              << std::endl;

    Loop();
    {
        m_acceptStopping.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_acceptStopFd, &one, sizeof one);
    }
    m_acceptThread.join();
    m_store->Hold(false);
    StopTaskEngine();

    ::close(m_listenFd);
    ::unlink(m_options.socketPath.c_str());
    m_shuttingDown.store(true);
    {
        std::vector<std::thread> floods;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            floods.swap(m_floods);
        }
        for (std::thread& flood : floods) flood.join();
    }
    {
        std::vector<std::shared_ptr<Connection>> open;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& [serial, connection] : m_connections) open.push_back(connection);
        }
        // What the socket takes at once still goes (the answer to `ctl stop`, for one).
        for (const auto& connection : open) {
            Flush(connection);
            CloseConnection(connection);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_stopping = true;
    }
    m_jobReady.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    { std::lock_guard<std::mutex> lock(m_delayMutex); }
    m_delayReady.notify_all();
    m_delayThread.join();
    {
        std::lock_guard<std::mutex> lock(m_trimMutex);
        m_trimStopping = true;
    }
    m_trimWake.notify_all();
    m_trimThread.join();
    return 0;
}

void Service::RequestStop() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &byte, 1);
}

void Service::Loop() {
    epoll_event events[64];
    for (;;) {
        // Connections slowed for their uid's budget are looked at again as it refills.
        const int timeout = m_slowed.empty() ? -1 : SlowedWaitMs();
        const int count = ::epoll_wait(m_epollFd, events, 64, timeout);
        if (count < 0) {
            if (errno == EINTR) continue;
            std::cerr << "vorn-standin-service: epoll_wait: " << std::strerror(errno) << "\n";
            return;
        }
        if (const std::int64_t until = m_loopPausedUntil.exchange(0))
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
        for (int i = 0; i < count; ++i) {
            const std::uint64_t key = events[i].data.u64;
            if (key == kStopKey) return;
            if (key == kWakeKey) {
                ReadResumed();
                ServeAccepted();
                SettleAccounts();
                continue;
            }
            std::shared_ptr<Connection> connection;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto found = m_connections.find(key);
                if (found != m_connections.end()) connection = found->second;
            }
            if (!connection) continue;  // closed by another thread meanwhile
            const std::uint32_t ready = events[i].events;
            if (ready & EPOLLOUT) Flush(connection);
            if (ready & EPOLLIN) ReadFrom(connection);
            // The peer is gone; nothing more can reach it.
            if (ready & (EPOLLHUP | EPOLLERR)) CloseConnection(connection);
        }
        if (!m_slowed.empty()) ServeSlowed();
    }
}

void Service::ReadResumed() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
    std::vector<std::uint64_t> serials;
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        serials.swap(m_resumed);
    }
    for (std::uint64_t serial : serials) {
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_connections.find(serial);
            if (found != m_connections.end()) connection = found->second;
        }
        if (connection) ReadFrom(connection);
    }
}

void Service::AcceptLoop() {
    // The stop first, so it is watched alone while the listening socket cannot be taken from.
    pollfd watched[2] = {{m_acceptStopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
    for (;;) {
        // Out of descriptors and without a reserve: look again in a while instead of spinning
        // on a listening socket that stays ready.
        const bool shortOfReserve = m_reserveFd < 0;
        const int ready = ::poll(watched, shortOfReserve ? 1 : 2, shortOfReserve ? 100 : -1);
        if (ready < 0 && errno != EINTR) {
            std::cerr << "vorn-standin-service: poll: " << std::strerror(errno) << "\n";
            return;
        }
        if (ready > 0 && watched[0].revents) return;
        if (shortOfReserve) m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Until the backlog is empty: a peer of another uid waits behind no more than the
        // connections that knocked before it, however fast a churning peer knocks. Peers that
        // knock faster than they are taken never empty it, so the stop is looked at between.
        while (!m_acceptStopping.load(std::memory_order_relaxed) && AcceptOne()) {
        }
    }
}

bool Service::AcceptOne() {
    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) return true;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        // Out of descriptors (or kernel memory): close the waiting peer at once with the
        // reserve's place, so the socket does not stay ready while nothing can be taken.
        if (!m_descriptorsShort) {
            m_descriptorsShort = true;
            std::cerr << "vorn-standin-service: cannot accept a connection: " << std::strerror(errno)
                      << "; new connections are closed at once until descriptors come free\n";
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_refusedNoDescriptor;
        }
        if (m_reserveFd < 0) return false;
        ::close(m_reserveFd);
        fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) ::close(fd);
        m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && m_reserveFd >= 0) return true;
        // Nothing could be taken: without the reserve, the socket is looked at again in a while.
        if (m_reserveFd >= 0) ::close(std::exchange(m_reserveFd, -1));
        return false;
    }
    m_descriptorsShort = false;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) < 0) {
        ::close(fd);
        return true;
    }
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto role = m_roles.find(peer.uid);
        const bool roleless = peer.uid != m_ownUid && (role == m_roles.end() || role->second == 0);
        std::size_t& count = m_connectionsPerUid[peer.uid];
        const bool over = roleless ? count >= m_limits.rolelessPerUid || m_rolelessConnections >= m_limits.rolelessTotal
                                   : count >= m_limits.perUidWithRole;
        // Refused before anything is made for it, off the loop: a peer that churns costs this
        // thread a close and the loop nothing.
        if (over) {
            ++m_refusedOverCap;
            if (count == 0) m_connectionsPerUid.erase(peer.uid);
            if (m_refusing.insert(peer.uid).second)
                std::cerr << "vorn-standin-service: uid " << peer.uid << " is at its cap of "
                          << (roleless ? m_limits.rolelessPerUid : m_limits.perUidWithRole) << " connections"
                          << (roleless ? " (or role-less peers at theirs)" : "")
                          << "; its new connections are closed at once\n";
            ::close(fd);
            return true;
        }
        connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->uid = peer.uid;
        connection->pid = peer.pid;
        connection->roleless = roleless;
        ++count;
        if (connection->roleless) ++m_rolelessConnections;
        connection->serial = m_nextSerial++;
        m_connections.emplace(connection->serial, connection);
        std::shared_ptr<UidAccount>& account = m_accounts[peer.uid];
        if (!account) account = std::make_shared<UidAccount>();
        connection->account = account;
    }
    connection->reader = codec::FrameReader(connection->roleless ? m_limits.maxRolelessRequest : m_limits.maxRequest);
    connection->outputPause = connection->roleless ? m_limits.rolelessOutputPause : m_limits.outputPause;
    connection->maxWaiting = m_limits.maxWaiting;
    connection->inputPause = m_limits.inputPause;
    connection->readAhead = connection->roleless ? 4 * m_limits.maxRolelessRequest : 64 * 1024;
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        m_accepted.push_back(std::move(connection));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    return true;
}

void Service::ServeAccepted() {
    std::vector<std::shared_ptr<Connection>> accepted;
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        accepted.swap(m_accepted);
    }
    for (const std::shared_ptr<Connection>& connection : accepted) {
        {
            // Dropped meanwhile (ctl drop, or the service stopping).
            std::lock_guard<std::mutex> lock(connection->mutex);
            if (connection->closed) continue;
        }
        const std::uint32_t uid = connection->uid;
        if (TakeUnusedBudget(uid)) {
            Serve(connection);
            continue;
        }
        // Counted and held, but not served until its uid's budget refills.
        m_slowed.push_back(connection);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_slowedTotal;
        }
        if (!std::exchange(m_unusedBudgets[uid].traced, true))
            std::cerr << "vorn-standin-service: uid " << uid
                      << " opens connections faster than it uses them; its new ones wait to be served\n";
    }
}

void Service::Serve(const std::shared_ptr<Connection>& connection) {
    connection->interest = EPOLLIN;
    epoll_event watch{EPOLLIN, {}};
    watch.data.u64 = connection->serial;
    if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, connection->fd, &watch) < 0) CloseConnection(connection);
}

bool Service::TakeUnusedBudget(std::uint32_t uid) {
    const auto now = std::chrono::steady_clock::now();
    const auto burst = static_cast<double>(m_limits.unusedConnectionBurst);
    auto found = m_unusedBudgets.try_emplace(uid, UnusedBudget{burst, now, false}).first;
    UnusedBudget& budget = found->second;
    budget.left = std::min(burst, budget.left + std::chrono::duration<double>(now - budget.at).count() *
                                                    static_cast<double>(m_limits.unusedConnectionsPerSecond));
    budget.at = now;
    if (budget.left >= burst) budget.traced = false;
    if (budget.left < 1) return false;
    budget.left -= 1;
    return true;
}

void Service::GiveBackUnusedBudget(std::uint32_t uid) {
    const auto found = m_unusedBudgets.find(uid);
    if (found == m_unusedBudgets.end()) return;
    // A full budget is what a uid not seen yet gets.
    if ((found->second.left += 1) >= static_cast<double>(m_limits.unusedConnectionBurst)) m_unusedBudgets.erase(found);
}

int Service::SlowedWaitMs() {
    // One connection's worth of budget comes back in this time.
    return static_cast<int>(1000 / std::max<std::size_t>(m_limits.unusedConnectionsPerSecond, 1)) + 1;
}

void Service::ServeSlowed() {
    // Only once some budget may have come back.
    const auto now = std::chrono::steady_clock::now();
    if (now < m_slowedScanAt) return;
    m_slowedScanAt = now + std::chrono::milliseconds(SlowedWaitMs());
    for (auto it = m_slowed.begin(); it != m_slowed.end();) {
        bool closed;
        {
            std::lock_guard<std::mutex> lock((*it)->mutex);
            closed = (*it)->closed;
        }
        if (closed) {
            it = m_slowed.erase(it);
        } else if (TakeUnusedBudget((*it)->uid)) {
            Serve(*it);
            it = m_slowed.erase(it);
        } else {
            ++it;
        }
    }
}

void Service::ReadFrom(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    // A share of the loop per readiness, so one busy peer does not hold up the others.
    for (std::size_t budget = 256 * 1024; budget > 0;) {
        if (!c.reading.load()) return;
        // Bytes read ahead before reading stopped come first.
        if (c.aheadAt < c.ahead.size()) {
            const std::optional<std::size_t> used =
                TakeFrames(connection, c.ahead.data() + c.aheadAt, c.ahead.size() - c.aheadAt);
            if (!used) return;
            c.aheadAt += *used;
            if (c.aheadAt == c.ahead.size()) {
                std::string().swap(c.ahead);
                c.aheadAt = 0;
                c.hasAhead.store(false);
            }
            continue;
        }
        // One read takes a small request whole; what it takes past a pause waits in ahead.
        char buffer[64 * 1024];
        const std::size_t chunk = std::min({sizeof buffer, c.readAhead, budget});
        const ssize_t got = ::recv(c.fd, buffer, chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got < 0) {
            CloseConnection(connection);
            return;
        }
        if (got == 0) {
            // The peer shut its side: what it asked for is still answered, then the connection ends.
            bool finished;
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                c.inputEnded = true;
                Watch(c);
                finished = Finished(c);
            }
            if (finished) CloseConnection(connection);
            return;
        }
        budget -= static_cast<std::size_t>(got);
        const std::optional<std::size_t> used = TakeFrames(connection, buffer, static_cast<std::size_t>(got));
        if (!used) return;
        if (*used < static_cast<std::size_t>(got)) {
            c.ahead.assign(buffer + *used, static_cast<std::size_t>(got) - *used);
            c.aheadAt = 0;
            // Published before reading is looked at again, so a resume either sees the bytes
            // and wakes the loop, or happened first and the loop goes on with them now.
            c.hasAhead.store(true);
            continue;
        }
        // Less than asked for: the socket is empty for now, and epoll says when it is not.
        if (static_cast<std::size_t>(got) < chunk) return;
    }
}

std::optional<std::size_t> Service::TakeFrames(const std::shared_ptr<Connection>& connection, const char* data,
                                               std::size_t size) {
    std::size_t taken = 0;
    while (taken < size && connection->reading.load()) {
        std::size_t used = 0;
        std::string body;
        const codec::FrameReader::Status status = connection->reader.Take(data + taken, size - taken, used, body);
        if (status == codec::FrameReader::Status::kBadFrame) {
            CloseConnection(connection, "a frame of length 0 or over its limit");
            return std::nullopt;
        }
        taken += used;
        // The frame under way counts against the uid's budget as its bytes come.
        const std::size_t held = connection->reader.Held() + body.size();
        Charge(*connection, held - connection->readerCharged, true);
        connection->readerCharged = status == codec::FrameReader::Status::kFrame ? 0 : held;
        if (status == codec::FrameReader::Status::kFrame) Enqueue(connection, std::move(body));
    }
    return taken;
}

void Service::Enqueue(const std::shared_ptr<Connection>& connection, std::string body) {
    if (!std::exchange(connection->used, true)) GiveBackUnusedBudget(connection->uid);
    std::size_t handed = 0;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        if (connection->closed) return;
        if (HangsAsBulk(*connection, body)) {
            // Taken and dropped: the peer hears nothing, and the service holds nothing for it.
            Release(*connection, body.size(), true);
            return;
        }
        ++connection->taken;
        connection->queuedBytes += body.size();
        connection->waiting.push_back(std::move(body));
        handed = Dispatch(connection);
        Watch(*connection);
    }
    Wake(handed);
}

bool Service::HangsAsBulk(Connection& connection, const std::string& body) {
    if (connection.hung) return true;
    if (connection.taken > 0 || !m_hangBulk.load()) return false;
    // Parsed only while a test has it armed, and only a connection's first request. A query's
    // arguments hold a few dozen values; one with more is not the program's second socket.
    Json::Value request;
    if (!codec::ParseDocument(body, request, nullptr, 4096) || !IsQuery(request)) return false;
    connection.hung = true;
    ++m_hungBulk;  // not under m_mutex, which is taken before a connection's own
    return true;
}

std::size_t Service::Dispatch(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    std::size_t handed = 0;
    while (!c.closed && !c.waiting.empty() && c.inFlight < m_limits.maxInFlight && !c.OutputFull()) {
        c.queuedBytes -= c.waiting.front().size();
        {
            std::lock_guard<std::mutex> lock(m_jobMutex);
            m_jobs.push_back(Job{connection, std::move(c.waiting.front())});
        }
        c.waiting.pop_front();
        ++c.inFlight;
        ++handed;
    }
    return handed;
}

void Service::Wake(std::size_t workers) {
    // Outside the connection's lock, so a woken worker does not wait for it at once.
    if (workers == 1)
        m_jobReady.notify_one();
    else if (workers > 1)
        m_jobReady.notify_all();
}

void Service::Watch(Connection& connection) {
    if (connection.closed) return;
    const bool reading = connection.Reading();
    const bool was = connection.reading.exchange(reading);
    const bool resumed = reading && !was;
    // Bytes read ahead wait for the loop, which no socket event may bring: wake it.
    if (resumed && connection.hasAhead.load()) {
        {
            std::lock_guard<std::mutex> lock(m_resumedMutex);
            m_resumed.push_back(connection.serial);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    const std::uint32_t wanted = (reading ? EPOLLIN : 0u) | (connection.outBytes ? EPOLLOUT : 0u);
    if (wanted == connection.interest) return;
    epoll_event watch{wanted, {}};
    watch.data.u64 = connection.serial;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, connection.fd, &watch);
    connection.interest = wanted;
}

void Service::Rewatch(Connection& connection) {
    std::lock_guard<std::mutex> lock(connection.mutex);
    Watch(connection);
}

bool Service::Send(const std::shared_ptr<Connection>& connection, std::string frame, Outgoing kind, bool query) {
    std::size_t handed = 0;
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        Connection& c = *connection;
        if (query) {
            --c.queries;
            Release(c, kQueryAnswerCost);
        }
        if (kind == Outgoing::kLateAnswer) --c.late;
        if (c.closed) return true;
        if (kind == Outgoing::kEvent && c.outBytes + frame.size() > m_limits.eventBacklog) return false;
        // Tried at once when nothing is queued (without blocking); the rest waits for the loop.
        std::size_t sent = 0;
        if (c.out.empty()) {
            while (sent < frame.size()) {
                const ssize_t n = ::send(c.fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                    break;  // full, or failed: the loop sees the error
            }
            if (sent < frame.size()) c.outOffset = sent;
        }
        if (sent < frame.size()) {
            if (sent > 0 || c.outBytes == 0) c.progressAt = std::chrono::steady_clock::now();
            c.outBytes += frame.size() - sent;
            c.outPeak = std::max(c.outPeak, c.outBytes);
            Charge(c, frame.size() - sent);
            // Small frames share a chunk, so a backlog of events costs its bytes and little more.
            if (!c.out.empty() && frame.size() < kChunk / 4 && c.out.back().size() + frame.size() <= kChunk)
                c.out.back() += frame;
            else
                c.out.push_back(std::move(frame));
        }
        if (kind != Outgoing::kEvent) {
            // An answer frees its request's place: the next one waiting may go, a query put
            // aside too once this one's answer is out of the way.
            if (kind == Outgoing::kAnswer) --c.inFlight;
            if (query) Unpark(c);
            handed = Dispatch(connection);
        }
        Watch(c);
        finished = Finished(c);
    }
    Wake(handed);
    if (finished) CloseConnection(connection);
    // Shed here, not on the loop's next turn: a busy loop would let the uid's other senders
    // go on past the budget meanwhile.
    if (connection->account && connection->account->held.load() > m_limits.perUidBudget) Shed(connection->account);
    return true;
}

void Service::Flush(const std::shared_ptr<Connection>& connection) {
    bool failed = false;
    bool finished = false;
    std::size_t handed = 0;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        Connection& c = *connection;
        const bool wasFull = c.OutputFull();
        std::size_t written = 0;
        while (!c.closed && !c.out.empty()) {
            const std::string& front = c.out.front();
            const ssize_t n =
                ::send(c.fd, front.data() + c.outOffset, front.size() - c.outOffset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                failed = true;
                break;
            }
            written += static_cast<std::size_t>(n);
            c.outOffset += static_cast<std::size_t>(n);
            c.outBytes -= static_cast<std::size_t>(n);
            if (c.outOffset == front.size()) {
                c.out.pop_front();
                c.outOffset = 0;
            }
        }
        if (written > 0) {
            c.progressAt = std::chrono::steady_clock::now();
            Release(c, written);
        }
        // Below its cap again: its waiting requests go on, its queries put aside too, and
        // reading resumes.
        if (wasFull) Unpark(c);
        handed = Dispatch(connection);
        Watch(c);
        finished = Finished(c);
    }
    Wake(handed);
    if (failed || finished) CloseConnection(connection);
}

bool Service::Finished(const Connection& c) {
    return c.inputEnded && !c.closed && c.waiting.empty() && c.parked.empty() && c.inFlight == 0 && c.late == 0 &&
           c.out.empty();
}

void Service::Unpark(Connection& c) {
    if (c.parked.empty() || c.queries > 0 || c.OutputFull()) return;
    // In front of what came after them, in their own order.
    for (; !c.parked.empty(); c.parked.pop_back()) c.waiting.push_front(std::move(c.parked.back()));
}

namespace {
void RaisePeak(std::atomic<std::size_t>& peak, std::size_t value) {
    for (std::size_t seen = peak.load(); value > seen && !peak.compare_exchange_weak(seen, value);) {
    }
}
}  // namespace

void Service::Charge(Connection& c, std::size_t bytes, bool request) {
    if (bytes == 0) return;
    std::size_t held = 0;
    {
        std::lock_guard<std::mutex> lock(c.heldMutex);
        c.held.fetch_add(bytes);
        if (request) RaisePeak(c.requestsPeak, c.requestsHeld.fetch_add(bytes) + bytes);
        if (c.detached) return;
        held = c.account->held.fetch_add(bytes) + bytes;
    }
    RaisePeak(c.account->peak, held);
    if (held > m_limits.perUidBudget) Report(c.account);
}

void Service::Release(Connection& c, std::size_t bytes, bool request) {
    if (bytes == 0) return;
    std::size_t held = 0;
    {
        std::lock_guard<std::mutex> lock(c.heldMutex);
        c.held.fetch_sub(bytes);
        if (request) c.requestsHeld.fetch_sub(bytes);
        if (c.detached) return;
        held = c.account->held.fetch_sub(bytes) - bytes;
    }
    if (c.account->hasWaiting.load() && held + kQueryAnswerCost <= m_limits.perUidBudget) Report(c.account);
}

void Service::TrimSoon() {
    {
        std::lock_guard<std::mutex> lock(m_trimMutex);
        if (m_trimWanted) return;
        m_trimWanted = true;
    }
    m_trimWake.notify_one();
}

void Service::TrimLoop() {
    std::unique_lock<std::mutex> lock(m_trimMutex);
    for (;;) {
        m_trimWake.wait(lock, [this] { return m_trimStopping || m_trimWanted; });
        if (m_trimStopping) return;
        m_trimWanted = false;
        lock.unlock();
        // The output chunks and requests a peer left are below the mapping threshold: freed,
        // they stay with the heap (each thread's arena) until handed back here. Not on the
        // loop, since it walks every arena, each one's lock held for a moment.
        ::malloc_trim(0);
        lock.lock();
        // At most once a second; what is freed meanwhile waits for the next one.
        m_trimWake.wait_for(lock, std::chrono::seconds(1), [this] { return m_trimStopping; });
    }
}

void Service::Report(const std::shared_ptr<UidAccount>& account) {
    if (account->reported.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        m_reported.push_back(account);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void Service::Shed(const std::shared_ptr<UidAccount>& account) {
    std::lock_guard<std::mutex> shedding(account->shedMutex);
    std::size_t held = account->held.load();
    if (held <= m_limits.perUidBudget) return;
    // Its connections that read nothing first, the largest of them; else the largest.
    struct Candidate {
        std::shared_ptr<Connection> connection;
        bool stalled;
        std::size_t held;
    };
    std::vector<Candidate> own;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [serial, connection] : m_connections) {
            if (connection->account != account) continue;
            std::lock_guard<std::mutex> guard(connection->mutex);
            own.push_back({connection, connection->outBytes > 0 && now - connection->progressAt >= kStalledAfter,
                           connection->held.load()});
        }
    }
    while (held > m_limits.perUidBudget && !own.empty()) {
        const auto largest = std::max_element(own.begin(), own.end(), [](const auto& a, const auto& b) {
            return std::tie(a.stalled, a.held) < std::tie(b.stalled, b.held);
        });
        held -= std::min(held, largest->held);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_overBudgetClosed;
        }
        const std::string why = "its uid's connections hold more than their budget of " +
                                std::to_string(m_limits.perUidBudget >> 20) + " MiB, and it " +
                                (largest->stalled ? "reads nothing" : "is the largest");
        CloseConnection(largest->connection, why.c_str());
        own.erase(largest);
    }
}

void Service::SettleAccounts() {
    std::vector<std::shared_ptr<UidAccount>> accounts;
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        accounts.swap(m_reported);
    }
    for (const auto& account : accounts) {
        account->reported.store(false);
        Shed(account);
        // Queries put aside for room in the budget try again.
        if (!account->hasWaiting.load() || account->held.load() + kQueryAnswerCost > m_limits.perUidBudget) continue;
        std::vector<std::weak_ptr<Connection>> waiting;
        {
            std::lock_guard<std::mutex> lock(account->mutex);
            waiting.swap(account->waiting);
            account->hasWaiting.store(false);
        }
        for (const auto& weak : waiting) {
            const std::shared_ptr<Connection> connection = weak.lock();
            if (!connection) continue;
            std::size_t handed = 0;
            {
                std::lock_guard<std::mutex> lock(connection->mutex);
                Unpark(*connection);
                handed = Dispatch(connection);
                Watch(*connection);
            }
            Wake(handed);
        }
    }
}

bool Service::StartQuery(const std::shared_ptr<Connection>& connection, std::string& body) {
    std::size_t handed = 0;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        Connection& c = *connection;
        if (c.closed) return false;
        UidAccount& account = *c.account;
        std::lock_guard<std::mutex> waiting(account.mutex);
        // Counted as a whole frame against the connection's output and its uid's budget before
        // it is built: one at a time per connection, and only while its output has room.
        const bool room = c.queries == 0 && !c.OutputFull();
        if (room && account.held.load() + kQueryAnswerCost <= m_limits.perUidBudget) {
            ++c.queries;
            Charge(c, kQueryAnswerCost);
            return true;
        }
        c.queuedBytes += body.size();
        c.parked.push_back(std::move(body));
        --c.inFlight;
        if (room) {
            // Waits for its uid's budget: the loop lets it go once there is room.
            account.waiting.push_back(connection);
            account.hasWaiting.store(true);
            if (account.held.load() + kQueryAnswerCost <= m_limits.perUidBudget) Report(c.account);
        }
        handed = Dispatch(connection);
        Watch(c);
    }
    Wake(handed);
    return false;
}

std::optional<Json::Value> Service::TakeRequest(const std::shared_ptr<Connection>& connection, std::string& body,
                                                std::size_t& parseCost, bool& query) {
    Connection& c = *connection;
    {
        // A closed connection's requests are not parsed: what it held is no longer counted.
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.closed) {
            Release(c, body.size(), true);
            std::string().swap(body);
            return std::nullopt;
        }
    }
    const codec::DocumentShape shape = codec::ShapeOf(body);
    if (!shape.withinDepth || (c.roleless && shape.values > m_limits.maxRequestValues)) {
        CloseConnection(connection,
                        "a request that does not parse: document nested too deeply or holding too many values");
        return std::nullopt;
    }
    // What the request holds while it is parsed and answered must fit its connection's and its
    // uid's budgets; past them the request is refused, not the connection. Its text is counted
    // already, and stays counted until it is answered.
    parseCost = kParsedTextFactor * body.size() + shape.values * kParsedValueBytes;
    const std::size_t more = parseCost - body.size();
    if (c.requestsHeld.load() + more > m_limits.perConnectionRequests ||
        c.account->held.load() + more > m_limits.perUidBudget) {
        const std::optional<std::uint64_t> id = codec::TopLevelId(body);
        if (!id) {
            CloseConnection(connection, "a request too large to parse, without an id to answer");
            return std::nullopt;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_requestsRefused;
        }
        std::cerr << "vorn-standin-service: refused a request of " << body.size() << " bytes and up to " << shape.values
                  << " values from uid " << c.uid << " (pid " << c.pid
                  << "): more than its connection's or its uid's budget has room for\n";
        Release(c, body.size(), true);
        std::string().swap(body);
        Json::Value failure(Json::objectValue);
        failure["id"] = Json::UInt64(*id);
        failure["result"] = ura::errors::eOutOfMemory;
        failure["out"]["error"] =
            "the request needs more memory than its connection's or its uid's budget has room for";
        Send(connection, codec::RawFrame(WriteCompact(failure)), Outgoing::kAnswer);
        return std::nullopt;
    }
    const std::size_t before = c.requestsHeld.load();
    Charge(c, more, true);
    // Holding this much, the connection's next requests wait to be read until it is answered.
    if (before < c.inputPause && before + more >= c.inputPause) Rewatch(c);
    Json::Value request;
    std::string why;
    // A frame that is no request ends the connection; the other clients are not affected.
    if (!codec::ParseDocument(body, request, &why) || !request["id"].isUInt64()) {
        Release(c, parseCost, true);
        CloseConnection(connection, why.empty() ? nullptr : ("a request that does not parse: " + why).c_str());
        return std::nullopt;
    }
    query = IsQuery(request);
    if (query && !StartQuery(connection, body)) {
        // Put aside with its text, which stays counted.
        Release(c, more, true);
        Rewatch(c);
        return std::nullopt;
    }
    std::string().swap(body);
    return request;
}

void Service::CloseConnection(const std::shared_ptr<Connection>& connection, const char* why) {
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        if (connection->closed) return;
        connection->closed = true;
        connection->reading.store(false, std::memory_order_relaxed);
        connection->out.clear();
        connection->outBytes = 0;
        connection->waiting.clear();
        connection->parked.clear();
        connection->queuedBytes = 0;
        ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, connection->fd, nullptr);
        // The descriptor itself closes with the last reference, so a worker still answering
        // never writes to a number given to another peer.
        ::shutdown(connection->fd, SHUT_RDWR);
    }
    // Everything it holds leaves its uid's account now: what its workers still parse or answer
    // is no longer the uid's, so a shed that closed it does not go on to close another. What
    // they still hold goes with them.
    if (connection->account) {
        std::size_t held = 0;
        std::size_t left = 0;
        {
            std::lock_guard<std::mutex> lock(connection->heldMutex);
            if (!std::exchange(connection->detached, true)) {
                held = connection->held.load();
                left = connection->account->held.fetch_sub(held) - held;
            }
        }
        if (held > 0 && connection->account->hasWaiting.load() && left + kQueryAnswerCost <= m_limits.perUidBudget)
            Report(connection->account);
        if (held >= kTrimAfterClose) TrimSoon();
    }
    if (why)
        std::cerr << "vorn-standin-service: closed the connection of uid " << connection->uid << " (pid "
                  << connection->pid << "): " << why << "\n";
    {
        // Not m_publishMutex, which waits on the store: this may be the loop thread.
        std::lock_guard<std::mutex> lock(m_subscriptionMutex);
        for (auto& [id, subscription] : connection->subscriptions) RemoveSubscription(*subscription);
        connection->subscriptions.clear();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_connections.erase(connection->serial) == 0) return;  // refused at accept, never counted
    const auto count = m_connectionsPerUid.find(connection->uid);
    std::size_t left = 0;
    if (count != m_connectionsPerUid.end() && (left = --count->second) == 0) {
        m_connectionsPerUid.erase(count);
        m_accounts.erase(connection->uid);
    }
    if (connection->roleless) --m_rolelessConnections;
    // Traced again once it has let go of a few, not at each place a churning peer frees.
    if (left + 4 <= (connection->roleless ? m_limits.rolelessPerUid : m_limits.perUidWithRole))
        m_refusing.erase(connection->uid);
}

void Service::DropConnections(std::optional<std::uint32_t> uid, const std::shared_ptr<Connection>& except) {
    std::vector<std::shared_ptr<Connection>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [serial, connection] : m_connections)
            if ((!uid || connection->uid == *uid) && connection != except) dropped.push_back(connection);
    }
    for (const auto& connection : dropped) CloseConnection(connection);
}

void Service::WorkerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_jobMutex);
            m_jobReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        std::size_t parseCost = 0;
        bool query = false;
        std::optional<Json::Value> request = TakeRequest(job.connection, job.body, parseCost, query);
        if (!request) continue;
        int latencyMs = 0;
        std::string frame = Answer(job.connection, *request, latencyMs);
        request.reset();
        Release(*job.connection, parseCost, true);
        if (latencyMs <= 0) {
            Send(job.connection, std::move(frame), Outgoing::kAnswer, query);
            FlushAfterAnswer();
            if (m_stopAfterAnswer.exchange(false)) RequestStop();
            continue;
        }
        // A slowed answer waits here, not in a worker, so other calls are not held up.
        {
            std::lock_guard<std::mutex> lock(m_delayMutex);
            m_delayed.push_back(Delayed{std::chrono::steady_clock::now() + std::chrono::milliseconds(latencyMs),
                                        job.connection, std::move(frame), query});
            std::push_heap(m_delayed.begin(), m_delayed.end(), std::greater<>());
        }
        m_delayReady.notify_one();
        FlushAfterAnswer();
        std::size_t handed = 0;
        {
            std::lock_guard<std::mutex> lock(job.connection->mutex);
            --job.connection->inFlight;
            ++job.connection->late;
            handed = Dispatch(job.connection);
            Watch(*job.connection);
        }
        Wake(handed);
    }
}

void Service::DelayLoop() {
    std::unique_lock<std::mutex> lock(m_delayMutex);
    for (;;) {
        {
            std::lock_guard<std::mutex> jobs(m_jobMutex);
            if (m_stopping) return;
        }
        if (m_delayed.empty()) {
            m_delayReady.wait_for(lock, 200ms);
            continue;
        }
        const auto due = m_delayed.front().due;
        if (m_delayReady.wait_until(lock, due) == std::cv_status::no_timeout && std::chrono::steady_clock::now() < due)
            continue;
        std::pop_heap(m_delayed.begin(), m_delayed.end(), std::greater<>());
        Delayed item = std::move(m_delayed.back());
        m_delayed.pop_back();
        lock.unlock();
        Send(item.connection, std::move(item.frame), Outgoing::kLateAnswer, item.query);
        lock.lock();
    }
}

std::int32_t Service::RoleOf(std::uint32_t uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_roles.find(uid);
    return found == m_roles.end() ? 0 : found->second;
}

std::string Service::Answer(const std::shared_ptr<Connection>& connection, const Json::Value& request, int& latencyMs) {
    std::string rawMember;
    Json::Value returned;
    Json::Value answer(Json::objectValue);
    answer["id"] = request["id"];
    Json::Value out(Json::objectValue);
    std::int32_t result = ura::sOk;
    try {
        if (request.isMember("ctl")) {
            const Json::Value& words = request["ctl"];
            std::vector<std::string> command;
            if (!words.isArray()) throw codec::CodecError("member 'ctl' is not an array");
            for (const Json::Value& word : words) {
                if (!word.isString()) throw codec::CodecError("control words must be texts");
                command.push_back(word.asString());
            }
            if (connection->uid != m_ownUid) {
                result = ura::errors::eAccessDenied;
                out["text"] = "control commands are accepted only from uid " + std::to_string(m_ownUid) + "\n";
            } else {
                out["text"] = Control(connection, command, result);
            }
        } else if (request.isMember("lookup")) {
            const std::uint32_t iid = codec::UInt32Of(request, "lookup");
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto failed = m_failedLookups.find(iid);
            result = failed != m_failedLookups.end() ? failed->second
                     : Served(iid)                   ? ura::sOk
                                                     : ura::errors::eNoInterface;
        } else {
            const std::uint32_t iface = codec::UInt32Of(request, "iface");
            const int slot = codec::Int32Of(request, "slot");
            std::optional<std::int32_t> injected;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto failure = m_failures.find({iface, slot});
                if (failure != m_failures.end()) injected = failure->second;
                const auto latency = m_latencies.find({iface, slot});
                if (latency != m_latencies.end()) latencyMs = latency->second;
            }
            result = injected ? *injected
                              : Call(connection, iface, slot, codec::Member(request, "args"), out, rawMember, returned);
        }
    } catch (const codec::CodecError& e) {
        // A malformed request fails its call, never the connection or the service.
        result = ura::errors::eInvalidArgument;
        out = Json::Value(Json::objectValue);
        out["error"] = e.what();
    } catch (const std::exception& e) {
        result = ura::errors::eUnexpected;
        out = Json::Value(Json::objectValue);
        out["error"] = e.what();
    }
    answer["result"] = returned.isNull() || result < 0 ? Json::Value(result) : returned;
    const bool outEmpty = out.empty();
    answer["out"] = std::move(out);
    const std::string body = WriteCompact(answer);
    const auto tooLarge = [&] {
        // Too large for one frame: the call fails, the connection stays.
        Json::Value failure(Json::objectValue);
        failure["id"] = request["id"];
        failure["result"] = ura::errors::eBufferTooSmall;
        failure["out"] = Json::Value(Json::objectValue);
        return codec::RawFrame(WriteCompact(failure));
    };
    if (rawMember.empty() || result < 0)
        return body.size() <= codec::kMaxFrameSize ? codec::RawFrame(body) : tooLarge();
    // {"id":..,"out":{..},"result":..}: the raw member goes in as the last member of "out". It
    // may be megabytes, so the answer is built around it in place rather than copied again.
    const std::size_t outEnd = body.rfind("},\"result\"");
    const std::string head = body.substr(0, outEnd) + (outEmpty ? "" : ",");
    const std::size_t size = head.size() + rawMember.size() + (body.size() - outEnd);
    if (size > codec::kMaxFrameSize) return tooLarge();
    std::string frame = std::move(rawMember);
    frame.insert(0, LengthPrefix(size) + head);
    frame.append(body, outEnd, std::string::npos);
    return frame;
}

// Every slot the service answers. A new interface or slot is one row and one member function;
// anyRole marks the slots that a caller without a role may use, adminOnly those that change
// what only an administrator may change.
const Service::SlotEntry Service::kSlots[] = {
    {kProductInfoProvider, 3, true, &Service::GetCurrentUserRole},
    {kEventSubscriber, 3, false, &Service::Subscribe},
    {kEventSubscriber, 4, false, &Service::Unsubscribe},
    {kEventStorer, 4, false, &Service::QueryEvents},
    // Tasks and statistics
    {kTaskManager, 3, false, &Service::GetTaskList},
    {kTaskManager, 11, false, &Service::SetTaskSettings, true},
    {kTaskManager, 12, false, &Service::GetTaskSchedule},
    {kTaskManager, 14, false, &Service::StartTask},
    {kTaskManager, 15, false, &Service::StopTask},
    {kTaskManager, 17, false, &Service::DeleteTask},
    {kTaskManager, 20, false, &Service::PauseTask},
    {kTaskManager, 21, false, &Service::ResumeTask},
    {kTaskManager, 23, false, &Service::GetStatistic},
    {kTaskManager, 24, false, &Service::GetStatistics},
    {kTaskManager, 25, false, &Service::GetOdsStatistics},
    {kTaskManager, 26, false, &Service::DeleteTaskStatistic},
    {kPolicyProvider, 3, false, &Service::CanBeStarted},
    {kPolicyProvider, 4, false, &Service::CanBeStopped},
    {kPolicyProvider, 9, false, &Service::GetUserTaskPermissions},
    // Policy, settings, application info and backup
    {0x6E7BAC6C, 5, false, &Service::GetPolicy},
    {0x6E7BAC6C, 10, false, &Service::GetPolicySection},
    {0xA2ED91A7, 3, false, &Service::IsMandatory},
    {0x9D6CC750, 3, false, &Service::GetAppSettings},
    {0x9D6CC750, 4, false, &Service::SetAppSettings},
    {0x679B17DC, 3, false, &Service::GetAppInfo},
    {0xF36B05B7, 3, false, &Service::IsCloudSandboxActive},
    {0x13B510E3, 3, false, &Service::ArePopupsDisabled},
    {0x52125C7D, 3, false, &Service::QueryBackup},
    {0x52125C7D, 4, false, &Service::RemoveBackupByFilter},
    {0x52125C7D, 5, false, &Service::RemoveBackupByIds},
    {0x52125C7D, 6, false, &Service::RestoreBackup},
    {0x52125C7D, 7, false, &Service::BackupOverflow},
    {0x36D8AA31, 6, false, &Service::GetServiceSettings2},
};

bool Service::Served(std::uint32_t iid) {
    for (const SlotEntry& entry : kSlots)
        if (entry.iid == iid) return true;
    return false;
}

std::int32_t Service::Call(const std::shared_ptr<Connection>& connection, std::uint32_t iface, int slot,
                           const Json::Value& args, Json::Value& out, std::string& rawMember, Json::Value& returned) {
    if (!Served(iface)) return ura::errors::eNoInterface;
    const CallContext call{connection, RoleOf(connection->uid), args, out, rawMember, returned};
    for (const SlotEntry& entry : kSlots) {
        if (entry.iid != iface || entry.slot != slot) continue;
        if (call.role == 0 && !entry.anyRole) return ura::errors::eAccessDenied;
        if (entry.adminOnly && !(call.role & kRoleAdministrator)) return ura::errors::eAccessDenied;
        return (this->*entry.handler)(call);
    }
    return ura::errors::eMethodNotFound;
}

TaskCaller Service::CallerOf(const CallContext& call) {
    return TaskCaller{call.connection->uid, call.role};
}

std::int32_t Service::GetCurrentUserRole(const CallContext& call) {
    call.out["role"] = call.role;
    return ura::sOk;
}

std::int32_t Service::Subscribe(const CallContext& call) {
    auto subscription = std::make_shared<Subscription>();
    subscription->connection = call.connection;
    subscription->id = codec::UInt64Of(call.args, "sub");
    const qel::EventFilter filter = codec::DecodeEventFilter(codec::Member(call.args, "filter"));
    subscription->receiverName = codec::TextOf(call.args, "name");
    codec::DecodeUserCred(codec::Member(call.args, "cred"));  // checked, never trusted
    subscription->kinds = KindsTaken(filter);
    subscription->otherKinds = filter.includedEvents.empty();
    std::vector<qel::Event> early;
    {
        std::lock_guard<std::mutex> lock(m_subscriptionMutex);
        auto& own = call.connection->subscriptions;
        if (own.count(subscription->id)) return ura::errors::eAlreadyDone;
        if (own.size() >= m_limits.subscriptionsPerConnection) {
            if (!std::exchange(call.connection->subscriptionsRefused, true))
                std::cerr << "vorn-standin-service: uid " << call.connection->uid << " (pid " << call.connection->pid
                          << ") is refused subscriptions past " << m_limits.subscriptionsPerConnection
                          << " on one connection\n";
            return ura::errors::eOutOfSpace;
        }
        // A closed connection is not delivered to: its subscription would only be kept alive.
        {
            std::lock_guard<std::mutex> closed(call.connection->mutex);
            if (call.connection->closed) return ura::errors::eUnexpected;
        }
        subscription->order = m_nextOrder++;
        own.emplace(subscription->id, subscription);
        AddSubscription(*subscription);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        early.swap(m_pushBeforeAnswer);
    }
    // Queued on the connection before this call's answer.
    for (qel::Event& event : early) Publish(std::move(event));
    return ura::sOk;
}

std::int32_t Service::Unsubscribe(const CallContext& call) {
    const std::uint64_t id = codec::UInt64Of(call.args, "sub");
    // After an event being published, so none of this subscription follows its answer.
    std::lock_guard<std::mutex> order(m_publishMutex);
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    auto& own = call.connection->subscriptions;
    const auto found = own.find(id);
    if (found == own.end()) return ura::errors::eNotFound;
    RemoveSubscription(*found->second);
    own.erase(found);
    return ura::sOk;
}

void Service::AddSubscription(Subscription& subscription) {
    subscription.places.resize(subscription.kinds.size());
    for (std::size_t i = 0; i < subscription.kinds.size(); ++i) {
        std::vector<Subscription*>& list = m_byKind[subscription.kinds[i]];
        subscription.places[i] = list.size();
        list.push_back(&subscription);
    }
    if (subscription.otherKinds) {
        subscription.otherPlace = m_otherKinds.size();
        m_otherKinds.push_back(&subscription);
    }
    m_subscriptions.emplace(subscription.order, &subscription);
}

void Service::RemoveSubscription(Subscription& subscription) {
    // The last of each list takes the leaving one's place.
    for (std::size_t i = 0; i < subscription.kinds.size(); ++i) {
        const std::int32_t kind = subscription.kinds[i];
        const auto list = m_byKind.find(kind);
        Subscription* last = list->second.back();
        list->second[subscription.places[i]] = last;
        const auto at = std::lower_bound(last->kinds.begin(), last->kinds.end(), kind);
        last->places[static_cast<std::size_t>(at - last->kinds.begin())] = subscription.places[i];
        list->second.pop_back();
        if (list->second.empty()) m_byKind.erase(list);
    }
    if (subscription.otherKinds) {
        Subscription* last = m_otherKinds.back();
        m_otherKinds[subscription.otherPlace] = last;
        last->otherPlace = subscription.otherPlace;
        m_otherKinds.pop_back();
    }
    m_subscriptions.erase(subscription.order);
}

std::vector<std::shared_ptr<Service::Subscription>> Service::SubscribersOf(std::int32_t kind) {
    std::vector<std::shared_ptr<Subscription>> subscribers;
    {
        std::lock_guard<std::mutex> lock(m_subscriptionMutex);
        const std::vector<Subscription*>* list = &m_otherKinds;
        if (KnownKind(kind)) {
            const auto found = m_byKind.find(kind);
            list = found == m_byKind.end() ? nullptr : &found->second;
        }
        if (list) {
            subscribers.reserve(list->size());
            for (Subscription* subscription : *list) subscribers.push_back(subscription->shared_from_this());
        }
    }
    std::sort(subscribers.begin(), subscribers.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    return subscribers;
}

std::int32_t Service::QueryEvents(const CallContext& call) {
    const qel::EventStoreQuery query = codec::DecodeEventStoreQuery(codec::Member(call.args, "query"));
    codec::DecodeUserCred(codec::Member(call.args, "cred"));
    // The stored events are already in wire form: spliced into the answer as they are read, and
    // read only while they fit its frame, so a query of every event costs no more than an
    // answer can hold.
    std::string& events = call.rawMember;
    events = "\"events\":[";
    const std::size_t empty = events.size();
    bool fits = true;
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const ura::result_t result = m_store->Query(
        query,
        [&](std::string_view body) {
            const std::size_t size = events.size() + 1 + body.size() + 1;  // with a comma and the bracket
            if (size > codec::kMaxFrameSize) return fits = false;
            // Room for the rest of the answer around the events, so it is built in place.
            if (size + kAnswerRoom > events.capacity())
                events.reserve(std::min(std::max(2 * events.capacity(), size), codec::kMaxFrameSize) + kAnswerRoom);
            if (events.size() > empty) events.push_back(',');
            events.append(body);
            return true;
        },
        &why);
    call.out["elapsedUs"] = Json::Int64(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    if (result < 0 || !fits) std::string().swap(events);
    if (result < 0) {
        call.out["error"] = why;
        return result;
    }
    if (!fits) {
        // As an answer found too large for its frame: the call fails, the connection stays.
        call.out = Json::Value(Json::objectValue);
        return ura::errors::eBufferTooSmall;
    }
    events.push_back(']');
    return ura::sOk;
}

void Service::Publish(qel::Event event, bool dated) {
    std::vector<std::shared_ptr<Connection>> hogs;
    {
        std::lock_guard<std::mutex> lock(m_publishMutex);
        if (!dated && event.date == 0) event.date = Now();
        // Progress is news, not history: delivered, never stored, so it has no id.
        if (event.eventName != kOdsProgressChanged && event.eventName != kUpdateProgressChanged) m_store->Append(event);
        // Only this event's own subscribers, in the order they subscribed.
        const std::vector<std::shared_ptr<Subscription>> targets = SubscribersOf(event.eventName);
        if (targets.empty()) return;
        const std::string encoded = WriteCompact(codec::EncodeEvent(event));
        for (const auto& subscription : targets) {
            if (!Send(subscription->connection,
                      codec::RawFrame("{\"sub\":" + std::to_string(subscription->id) + ",\"event\":" + encoded + "}"),
                      Outgoing::kEvent) &&
                std::find(hogs.begin(), hogs.end(), subscription->connection) == hogs.end())
                hogs.push_back(subscription->connection);
        }
    }
    for (const auto& hog : hogs) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_hogsDisconnected;
        }
        CloseConnection(hog, "its undelivered events passed the cap; the subscriber does not read them");
    }
}

void Service::Flood(qel::Event event, std::uint64_t rate, std::uint64_t seconds) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t total = rate * seconds;
    for (std::uint64_t i = 0; i < total && !m_shuttingDown.load(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(i * 1000000000ull / rate));
        qel::Event copy = event;
        qel::RuntimeField& sequence = copy.runtimeFields.emplace_back();
        sequence.name = kFloodSequenceField;
        sequence.data = ura::types::variant_t(i);
        qel::RuntimeField& sent = copy.runtimeFields.emplace_back();
        sent.name = kFloodSentField;
        sent.data = ura::types::variant_t(static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count()));
        Publish(std::move(copy));
    }
}

qel::Event Service::ParseEvent(const std::vector<std::string>& words, std::size_t first, bool* dated) {
    if (words.size() <= first) throw std::runtime_error("an event kind is needed");
    qel::Event event;
    event.eventName = ParseEventName(words[first]);
    event.dangerLevel = 4;
    for (std::size_t i = first + 1; i < words.size(); ++i) {
        const std::string& word = words[i];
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
            if (dated) *dated = true;
        } else if (key == "user") {
            const std::size_t colon = value.find(':');
            if (colon == std::string::npos) throw std::runtime_error("user needs UID:NAME");
            event.initiatorUser = qel::InitiatorUser{
                static_cast<std::int32_t>(ParseSigned(value.substr(0, colon), INT32_MIN, INT32_MAX, "user id")),
                Utf16(value.substr(colon + 1))};
        } else if (key.rfind("rt.", 0) == 0) {
            qel::RuntimeField& field = event.runtimeFields.emplace_back();
            field.name = static_cast<std::int32_t>(ParseSigned(key.substr(3), INT32_MIN, INT32_MAX, "runtime field"));
            field.data = ParseTypedValue(value);
        } else {
            std::optional<std::int32_t> name = FindName(kAdditionalNameNames, key);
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
        for (const auto& [uid, role] : m_roles) state["roles"][std::to_string(uid)] = role;
        for (const auto& [slot, cred] : m_credentials) state["credentials"][slot] = cred;
        state["connections"] = static_cast<Json::UInt>(m_connections.size());
        Json::Value& peers = state["peers"] = Json::Value(Json::arrayValue);
        for (const auto& [serial, connection] : m_connections) {
            Json::Value item;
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
        state["failures"] = Json::Value(Json::arrayValue);
        for (const auto& [key, code] : m_failures) {
            Json::Value item;
            item["interface"] = Hex(key.first);
            item["slot"] = key.second;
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
    if (m_product) state["product"] = m_product->StateJson();
    {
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

std::string Service::Control(const std::shared_ptr<Connection>& caller, const std::vector<std::string>& words,
                             std::int32_t& result) {
    result = ura::errors::eInvalidArgument;
    if (words.empty()) return "no command\n";
    const std::string& command = words[0];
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
            std::vector<std::string> eventWords{words[0], words[1]};
            eventWords.insert(eventWords.end(), words.begin() + 4, words.end());
            qel::Event event = ParseEvent(eventWords, 1);
            const std::uint64_t rate = ParseUnsigned(words[2], 1000000, "rate");
            const std::uint64_t seconds = ParseUnsigned(words[3], 3600, "seconds");
            if (rate == 0) throw std::runtime_error("a flood needs a rate above 0");
            std::lock_guard<std::mutex> lock(m_mutex);
            m_floods.emplace_back(&Service::Flood, this, std::move(event), rate, seconds);
            result = ura::sOk;
            return "flooding\n";
        }
        if (command == "push-before-answer") {
            qel::Event event = ParseEvent(words, 1);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pushBeforeAnswer.push_back(std::move(event));
            result = ura::sOk;
            return "armed\n";
        }
        if (command == "role") {
            need(2);
            const auto uid = static_cast<std::uint32_t>(ParseUnsigned(words[1], UINT32_MAX, "uid"));
            const auto bits = static_cast<std::int32_t>(ParseUnsigned(words[2], 7, "role bits"));
            {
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
            m_failures[{iface, slot}] = code;
            result = ura::sOk;
            return "armed\n";
        }
        if (command == "fail-lookup") {
            if (words.size() != 2 && words.size() != 3) throw std::runtime_error("fail-lookup takes INTERFACE [CODE]");
            const std::uint32_t iface = ParseInterface(words[1]);
            const std::int32_t code = words.size() == 3 ? ParseCode(words[2]) : ura::errors::eNoInterface;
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
            if (ms == 0)
                m_latencies.erase({iface, slot});
            else
                m_latencies[{iface, slot}] = ms;
            result = ura::sOk;
            return "set\n";
        }
        if (command == "held") {
            // How many slowed answers wait to be sent: a test sees a call still held.
            std::lock_guard<std::mutex> lock(m_delayMutex);
            result = ura::sOk;
            return std::to_string(m_delayed.size()) + "\n";
        }
        if (command == "release") {
            // Every slowed answer is sent now: a test that has seen what it held a call for goes
            // on without waiting out the latency.
            std::size_t released = 0;
            {
                std::lock_guard<std::mutex> lock(m_delayMutex);
                const auto now = std::chrono::steady_clock::now();
                // Each due time only moves earlier, to at most now: the heap's order holds.
                for (Delayed& delayed : m_delayed) delayed.due = std::min(delayed.due, now);
                released = m_delayed.size();
            }
            m_delayReady.notify_one();
            result = ura::sOk;
            return std::to_string(released) + "\n";
        }
        if (command == "seed") {
            if (words.size() != 3) need(1);
            const std::uint64_t count = ParseUnsigned(words[1], 100000000, "count");
            const auto days =
                words.size() == 3 ? static_cast<std::int64_t>(ParseUnsigned(words[2], 36500, "days")) : kSeedSpanDays;
            const std::int64_t now = Now();
            // In chunks, so a million events never sit in memory at once.
            for (std::uint64_t done = 0; done < count;) {
                const std::uint64_t chunk = std::min<std::uint64_t>(count - done, 20000);
                std::vector<qel::Event> events;
                events.reserve(chunk);
                for (std::uint64_t i = 0; i < chunk; ++i) events.push_back(GeneratedEvent(done + i, count, now, days));
                {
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
            m_loopPausedUntil.store(
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    (std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)).time_since_epoch())
                    .count());
            result = ura::sOk;
            return "pausing\n";
        }
        if (command == "step") {
            need(1);
            const std::int64_t seconds = ParseSigned(words[1], 0, INT32_MAX, "seconds");
            {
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
            m_stopAfterAnswer = true;
            return "stopping\n";
        }
        if (std::optional<std::string> text = TaskControl(words, result)) return *text;
    } catch (const std::exception& e) {
        result = ura::errors::eInvalidArgument;
        return std::string(e.what()) + "\n";
    }
    bool handled = false;
    std::string text = m_product->Control(words, result, handled);
    if (handled) return text;
    result = ura::errors::eInvalidArgument;
    return "unknown command '" + command + "'\n";
}

}  // namespace product_service
