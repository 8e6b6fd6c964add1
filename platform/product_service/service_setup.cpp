// The state folder, checked and tightened before the store opens in it; the scenario file; and
// the events a store is seeded with.

#include <fcntl.h>
#include <json/reader.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "service_internal.h"

namespace product_service {

using namespace internal;

namespace {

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

}  // namespace

namespace internal {

qel::Event GeneratedEvent(std::uint64_t index, std::uint64_t total, std::int64_t now, std::int64_t spanDays) {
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

}  // namespace internal

namespace {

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

}  // namespace

namespace internal {

// One service per state folder: an exclusive lock on the folder's own descriptor, taken before
// anything in it is read or changed, and never given back (the descriptor stays open), so the
// kernel releases it only once the process is gone, however it ends. A lock on the folder
// rather than a file in it: nothing is added to a folder the service may yet refuse.
int LockStateFolder(std::string path) {
    // A name ending in a slash would be followed, link or not.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::filesystem::path folder(path);
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path());
    ::umask(077);
    // A folder removed and made again between the open and the lock is another folder: the lock
    // is kept only on the one the path names once it is held.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::mkdir(path.c_str(), 0700) < 0 && errno != EEXIST)
            throw std::runtime_error("cannot create the state folder " + path + ": " + std::strerror(errno));
        Descriptor dir{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (dir.fd < 0 && errno == ENOENT) continue;
        if (dir.fd < 0)
            throw StateRefused(path, errno == ELOOP || errno == ENOTDIR
                                         ? "is a link or not a folder"
                                         : std::string("cannot be opened: ") + std::strerror(errno));
        if (::flock(dir.fd, LOCK_EX | LOCK_NB) < 0) {
            if (errno == EWOULDBLOCK) return -1;
            throw StateRefused(path, std::string("cannot be locked: ") + std::strerror(errno));
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(dir.fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            const int fd = dir.fd;
            dir.fd = -1;
            return fd;
        }
    }
    throw StateRefused(path, "keeps being replaced");
}

// Checks the folder (dir, locked) and each state file before it changes anything, so a refusal
// leaves them as they were; then tightens them through their descriptors, never through a name
// that could be a link.
void PrepareStateFolder(std::string path, int dir) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat info {};
    if (::fstat(dir, &info) < 0) throw StateRefused(path, std::string("cannot be read: ") + std::strerror(errno));
    CheckStateEntry(path, info, true);
    for (const char* name : kStateFiles) {
        struct stat entry {};
        if (::fstatat(dir, name, &entry, AT_SYMLINK_NOFOLLOW) == 0)
            CheckStateEntry(path + "/" + name, entry, false);
        else if (errno != ENOENT)
            throw StateRefused(path + "/" + name, std::string("cannot be read: ") + std::strerror(errno));
    }
    // The folder first: from then on no other uid can add, rename or remove a file in it.
    if ((info.st_mode & 07077) && ::fchmod(dir, info.st_mode & 0700) < 0)
        throw std::runtime_error("cannot tighten the state folder " + path + ": " + std::strerror(errno));
    for (const char* name : kStateFiles) {
        const std::string file = path + "/" + name;
        // Non-blocking, in case what is there now is a pipe; it is refused below.
        const Descriptor opened{::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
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

}  // namespace internal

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

}  // namespace product_service
