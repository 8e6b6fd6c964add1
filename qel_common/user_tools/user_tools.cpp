/*
 * Looks up accounts and groups in the system database and derives each user's roles from group
 * membership. LoadRoleGroups reads the four role groups into a RoleGroups, which is then handed to
 * the listing functions; they pass it on to GetUserRoles for each account. GetRegularUsers walks a
 * passwd file through PasswdFileReader, GetLoggedInUsers starts from the utmp session records, and
 * GetUsers merges both lists. Lookups use the reentrant calls, whose results point into a buffer
 * that must outlive them.
 */
#include "qel_common/user_tools.h"

#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "ura/trace/trace.h"

namespace qel::tools {

namespace {

const std::string kAdminsGroup = "vornadmin";
const std::string kUsersGroup = "vornuser";
const std::string kAuditorsGroup = "vornaudit";
const std::string kExcludedGroup = "novorn";

constexpr char kPasswdPath[] = "/etc/passwd";
constexpr char kUtmpPath[] = "/var/run/utmp";
constexpr std::uint64_t kDefaultUidMin = 1000;
constexpr std::size_t kLoggedInBufferSize = 4096;
constexpr int kMaxBufferDoublings = 4;

// The answers by which the account database says that no such entry exists.
bool IsNoSuchEntry(int error) { return error == 0 || error == EPERM || error == ENOENT || error == ESRCH || error == EBADF; }

// The name and home directory may be null in the entry and then become empty strings.
LocalUserInfo MakeUserInfo(const passwd& entry, const RoleGroups& groups) {
    LocalUserInfo info;
    info.name = ura::types::string8_t(entry.pw_name ? entry.pw_name : "");
    info.homeDir = ura::types::string8_t(entry.pw_dir ? entry.pw_dir : "");
    info.uid = entry.pw_uid;
    info.gid = entry.pw_gid;
    info.roles = GetUserRoles(info.name.c_str(), entry.pw_uid, groups);
    return info;
}

LocalUserList ToList(const std::set<LocalUserInfo>& users) {
    LocalUserList list;
    for (const auto& user : users) list.push_back(user);
    return list;
}

}  // namespace

// Compares name and home directory only, as operator< does, so a set treats two entries that
// differ just in uid or roles as one.
bool operator==(const LocalUserInfo& a, const LocalUserInfo& b) {
    return a.name.compare(b.name) == 0 && a.homeDir.compare(b.homeDir) == 0;
}

bool operator<(const LocalUserInfo& a, const LocalUserInfo& b) {
    const int byName = a.name.compare(b.name);
    if (byName != 0) return byName < 0;
    return a.homeDir.compare(b.homeDir) < 0;
}

// Returns the first UID_MIN whose value is a whole decimal number; "UID_MIN 500" gives 500. A
// value with trailing characters, such as "500x", is passed over and the search goes on. An
// unreadable file or one without a usable line gives 1000.
std::uint64_t ReadUidMin(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open()) return kDefaultUidMin;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        std::string value;
        words >> key >> value;
        if (key != "UID_MIN" || value.empty()) continue;
        char* end = nullptr;
        errno = 0;
        const unsigned long number = std::strtoul(value.c_str(), &end, 10);
        if (end && *end == '\0') return number;
    }
    return kDefaultUidMin;
}

std::uint64_t GetUidMin() {
    static const std::string kLoginDefs = "/etc/login.defs";
    return ReadUidMin(kLoginDefs);
}

const char* GetUtmpPath() { return kUtmpPath; }

// name points into buffer, so it is valid only while the buffer lives and is not reused. Root is
// answered without asking the database. An unknown uid gives a null name together with error 0.
int LookupUserName(UserLookupBuffer& buffer, std::uint32_t uid, const char*& name) {
    if (uid == 0) {
        name = "root";
        return 0;
    }
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(uid, &entry, buffer.data, sizeof(buffer.data), &found);
    name = found ? found->pw_name : nullptr;
    return error;
}

ura::result_t GetUserNameByUid(std::uint32_t uid, std::string& name) {
    auto buffer = std::make_unique<UserLookupBuffer>();
    const char* found = nullptr;
    const int error = LookupUserName(*buffer, uid, found);
    if (found) {
        // Copied into the caller's string before the lookup buffer is freed.
        name = found;
        return ura::sOk;
    }
    name.clear();
    return error == 0 ? ura::errors::eNotFound : ura::errors::eUnspecified;
}

// uid is written only on success. A missing account gives eNotFound without a trace, while a
// failed lookup is traced and gives eUnspecified.
ura::result_t GetUidByUserName(ura::ITracer* tracer, const char* name, std::uint32_t& uid) {
    auto buffer = std::make_unique<UserLookupBuffer>();
    passwd entry{};
    passwd* ent = nullptr;
    const int error = getpwnam_r(name, &entry, buffer->data, sizeof(buffer->data), &ent);
    if (ent != nullptr) {
        uid = ent->pw_uid;
        return ura::sOk;
    }
    if (IsNoSuchEntry(error)) return ura::errors::eNotFound;
    char text[8192] = {};
    // The GNU strerror_r may return a static string and leave text untouched, so the returned
    // pointer is the one to print.
    const char* message = strerror_r(error, text, sizeof(text));
    URA_TRACE_TO(tracer, ura::kTraceError,
                 (ura::detail::CheckFailure{"qel_common/user_tools", 291, "ent != nullptr", "bool"})
                     << "result = false" << "Failed to lookup user " << name << " in database: " << message);
    return ura::errors::eUnspecified;
}

// The strings in the entry point into the record's own buffer, so both are handed out together. A
// null result with no error means that the user does not exist.
std::unique_ptr<OwnedEntry<passwd>> FindUser(const char* name, std::error_code& error) {
    auto record = std::make_unique<OwnedEntry<passwd>>();
    passwd* found = nullptr;
    const int r = getpwnam_r(name, &record->entry, record->buffer, sizeof(record->buffer), &found);
    error = std::error_code(r, std::generic_category());
    if (!found) record.reset();
    return record;
}

std::unique_ptr<OwnedEntry<group>> FindGroup(const char* name, std::error_code& error) {
    auto record = std::make_unique<OwnedEntry<group>>();
    group* found = nullptr;
    const int r = getgrnam_r(name, &record->entry, record->buffer, sizeof(record->buffer), &found);
    error = std::error_code(r, std::generic_category());
    if (!found) record.reset();
    return record;
}

// Keeps two cases apart: a group that does not exist gives an empty set, while a failed lookup
// gives nullopt. LoadRoleGroups relies on this difference; GetGroupMembers gives it up and returns
// an empty set for both.
std::optional<std::unordered_set<std::string>> TryGetGroupMembers(const std::string& name) {
    std::error_code error;
    const auto found = FindGroup(name.c_str(), error);
    std::unordered_set<std::string> members;
    if (!found) {
        if (IsNoSuchEntry(error.value())) return members;
        return std::nullopt;
    }
    for (char** member = found->entry.gr_mem; member && *member; ++member) members.insert(*member);
    return members;
}

std::unordered_set<std::string> GetGroupMembers(const std::string& name) {
    auto members = TryGetGroupMembers(name);
    return members ? std::move(*members) : std::unordered_set<std::string>();
}

RoleGroups LoadRoleGroups(const GroupMembersLookup& lookup) {
    RoleGroups groups;
    auto take = [&](const std::string& name, std::unordered_set<std::string>& into) {
        auto members = lookup(name);
        if (members) into = std::move(*members);
        return members.has_value();
    };
    take(kAdminsGroup, groups.admins);
    take(kUsersGroup, groups.users);
    take(kAuditorsGroup, groups.auditors);
    // A failed lookup of the other groups only leaves them empty. Here it must be remembered,
    // because an empty set would let excluded users through.
    groups.excludedUnknown = !take(kExcludedGroup, groups.excluded);
    return groups;
}

RoleGroups LoadRoleGroups() { return LoadRoleGroups(&TryGetGroupMembers); }

// Exclusion comes first and beats every other group, root included. While the excluded group is
// unknown nobody gets a role. Otherwise the roles add up: a member of the admin and auditor groups
// gets both bits.
std::int32_t GetUserRoles(const std::string& name, std::uint32_t uid, const RoleGroups& groups) {
    if (groups.excludedUnknown || groups.excluded.count(name)) return 0;
    std::int32_t roles = 0;
    if (groups.admins.count(name)) roles |= kRoleAdmin;
    if (groups.users.count(name)) roles |= kRoleUser;
    if (groups.auditors.count(name)) roles |= kRoleAuditor;
    // Without any role group, uid 0 counts as admin and everyone else as user.
    if (roles == 0) roles = uid == 0 ? kRoleAdmin : kRoleUser;
    return roles;
}

// Reduces the role bits to one, in the order admin, user, auditor: someone who is both user and
// auditor comes out as User. No bits give nullopt.
std::optional<types::QelRole::Type> RolesToQelRole(std::int32_t roles) {
    if (roles & kRoleAdmin) return types::QelRole::Admin;
    if (roles & kRoleUser) return types::QelRole::User;
    if (roles & kRoleAuditor) return types::QelRole::Auditor;
    return std::nullopt;
}

PasswdFileReader::PasswdFileReader() : PasswdFileReader(kPasswdPath) {}

PasswdFileReader::PasswdFileReader(const char* path) : m_buffer(new char[kUserLookupBufferSize]) {
    m_file = std::fopen(path, "r");
    // errno is read right after fopen, before another call can change it. Next leaves this error
    // in place when the file did not open.
    m_error = m_file ? std::error_code(0, std::system_category()) : std::error_code(errno, std::generic_category());
}

PasswdFileReader::~PasswdFileReader() {
    if (m_file) std::fclose(m_file);
}

// The entry returned points into m_buffer and m_entry, so it is valid only until the next call.
// Null means the end of the file or an error, and m_error holds the code.
passwd* PasswdFileReader::Next() {
    // Nothing is read from a file that could not be opened.
    if (!m_file) return nullptr;
    int r = fgetpwent_r(m_file, &m_entry, m_buffer.get(), m_bufferSize, &m_last);
    // ERANGE leaves the file at the start of the line that did not fit. One overlong line
    // must not end the listing: every account after it would be missing.
    while (r == ERANGE) {
        // The buffer doubles and the same line is read again. Once the limit is reached, the rest
        // of the line is skipped instead and reading resumes at the next one.
        if (m_bufferSize < kMaxPasswdLineSize) {
            m_bufferSize *= 2;
            m_buffer.reset(new char[m_bufferSize]);
        } else {
            int c;
            while ((c = std::fgetc(m_file)) != EOF && c != '\n') {
            }
        }
        r = fgetpwent_r(m_file, &m_entry, m_buffer.get(), m_bufferSize, &m_last);
    }
    m_error = std::error_code(r, std::generic_category());
    return r == 0 ? m_last : nullptr;
}

LocalUserList GetRegularUsers(std::uint64_t uidMin, const RoleGroups& groups, const char* passwdPath) {
    LocalUserList list;
    PasswdFileReader reader(passwdPath);
    while (const passwd* entry = reader.Next()) {
        // Root is kept although its uid is below the minimum. With uidMin 1000, uid 0 and uid 1000
        // are listed and uid 33 is not.
        if (entry->pw_uid != 0 && static_cast<std::uint64_t>(entry->pw_uid) < uidMin) continue;
        list.push_back(MakeUserInfo(*entry, groups));
    }
    return list;
}

LocalUserList GetRegularUsers(std::uint64_t uidMin, const RoleGroups& groups) {
    return GetRegularUsers(uidMin, groups, kPasswdPath);
}

// out is replaced only at the end, so it keeps its contents when utmpname fails. Sessions whose
// account cannot be looked up are left out.
ura::result_t GetLoggedInUsers(LocalUserList& out, const RoleGroups& groups, const char* utmpPath) {
    // Must come before setutent, which opens the file chosen here. The choice and the read
    // position are shared by the whole process.
    if (utmpname(utmpPath) == -1) return ura::ResultFromErrno(errno);

    std::set<std::string> names;
    {
        struct Closer {
            // Closes the utmp file even if adding a name throws.
            ~Closer() { endutent(); }
        } closer;
        setutent();
        utmp record{};
        utmp* read = nullptr;
        while (getutent_r(&record, &read) == 0 && read) {
            if (read->ut_type != USER_PROCESS) continue;
            // ut_user has no terminating zero when the name fills the field, so its length is
            // bounded. The set folds several sessions of one user into one name.
            names.insert(std::string(read->ut_user, strnlen(read->ut_user, sizeof(read->ut_user))));
        }
    }

    std::set<LocalUserInfo> users;
    std::vector<char> buffer(kLoggedInBufferSize, 0);
    int doublings = 0;
    for (const auto& name : names) {
        passwd entry{};
        passwd* found = nullptr;
        int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // The count of doublings covers all names together, so the buffer grows from 4096 to at
        // most 65536 bytes. It keeps its size for the names that follow.
        while (error == ERANGE && doublings < kMaxBufferDoublings) {
            ++doublings;
            buffer.assign(buffer.size() * 2, 0);
            error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        }
        if (error != 0 || !found) continue;
        // Must run before the next lookup, which overwrites the buffer that found's strings point
        // into.
        users.insert(MakeUserInfo(*found, groups));
    }
    out = ToList(users);
    return ura::sOk;
}

ura::result_t GetLoggedInUsers(LocalUserList& out, const RoleGroups& groups) {
    return GetLoggedInUsers(out, groups, kUtmpPath);
}

LocalUserList GetUsers(std::uint64_t uidMin, const RoleGroups& groups, const char* passwdPath, const char* utmpPath) {
    LocalUserList loggedIn;
    {
        // Logged-in users get their roles from groups read at this moment, regular users from the
        // groups passed in. A failure to read the sessions is ignored and leaves only the regular
        // users.
        const RoleGroups fresh = LoadRoleGroups();
        (void)GetLoggedInUsers(loggedIn, fresh, utmpPath);
    }
    const LocalUserList regular = GetRegularUsers(uidMin, groups, passwdPath);
    std::set<LocalUserInfo> users;
    // Inserted first because a set keeps the entry it already has: for a user in both lists, the
    // logged-in entry with its fresh roles wins. The result is sorted by name, then home
    // directory.
    for (const auto& user : loggedIn) users.insert(user);
    for (const auto& user : regular) users.insert(user);
    return ToList(users);
}

LocalUserList GetUsers(std::uint64_t uidMin, const RoleGroups& groups) {
    return GetUsers(uidMin, groups, kPasswdPath, kUtmpPath);
}

}  // namespace qel::tools
