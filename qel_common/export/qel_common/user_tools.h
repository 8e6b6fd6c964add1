#pragma once

// Local accounts with their product roles, logged-in users, and lookups between user ids and
// names. Fixed files are read through overloads that take their path; the short forms pass
// the system's own files.

#include <grp.h>
#include <pwd.h>
#include <stdio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>

#include "qel_common/types/enumerations.h"
#include "ura/result.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace ura {
class ITracer;
}

namespace qel::tools {

// Role flags.
constexpr std::int32_t kRoleAdmin = 1;
constexpr std::int32_t kRoleUser = 2;
constexpr std::int32_t kRoleAuditor = 4;

constexpr std::size_t kUserLookupBufferSize = 16384;

// Members of the product's four role groups.
struct RoleGroups {
    std::unordered_set<std::string> admins;     // "vornadmin"
    std::unordered_set<std::string> users;      // "vornuser"
    std::unordered_set<std::string> auditors;   // "vornaudit"
    std::unordered_set<std::string> excluded;   // "novorn": membership takes every role away
    // The "novorn" lookup failed: nobody can be shown not to be excluded, so nobody gets a role.
    bool excludedUnknown = false;
};

struct LocalUserInfo {
    ura::types::string8_t name;
    ura::types::string8_t homeDir;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::int32_t roles = 0;
};

// Identity and order by name, then home directory; uid, gid and roles take no part.
bool operator==(const LocalUserInfo& a, const LocalUserInfo& b);
bool operator<(const LocalUserInfo& a, const LocalUserInfo& b);

using LocalUserList = ura::types::vector_t<LocalUserInfo>;

// Smallest id of regular accounts: the first valid "UID_MIN <decimal>" line, else 1000.
std::uint64_t ReadUidMin(const std::string& path);
std::uint64_t GetUidMin();  // of "/etc/login.defs"
const char* GetUtmpPath();

struct UserLookupBuffer {
    char data[kUserLookupBufferSize] = {};
};
// "root" for uid 0 without a lookup; else the getpwuid_r name pointing into buffer, or null.
// Returns the lookup's error number.
int LookupUserName(UserLookupBuffer& buffer, std::uint32_t uid, const char*& name);
// 0, 0x8000004C (no account) or 0x8000004B (lookup failed); name emptied on failure.
ura::result_t GetUserNameByUid(std::uint32_t uid, std::string& name);
// 0, 0x8000004C or 0x8000004B (traced at level 300 when tracer is given); uid untouched on failure.
ura::result_t GetUidByUserName(ura::ITracer* tracer, const char* name, std::uint32_t& uid);

// An entry with its own string buffer.
template <class Entry>
struct OwnedEntry {
    Entry entry{};
    char buffer[kUserLookupBufferSize];
};
std::unique_ptr<OwnedEntry<passwd>> FindUser(const char* name, std::error_code& error);
std::unique_ptr<OwnedEntry<group>> FindGroup(const char* name, std::error_code& error);

// Member names of a group; empty for a missing group and for a failed lookup.
std::unordered_set<std::string> GetGroupMembers(const std::string& group);
// Members, an empty set for a missing group, nothing when the lookup failed.
std::optional<std::unordered_set<std::string>> TryGetGroupMembers(const std::string& group);

using GroupMembersLookup = std::function<std::optional<std::unordered_set<std::string>>(const std::string&)>;
RoleGroups LoadRoleGroups();
RoleGroups LoadRoleGroups(const GroupMembersLookup& lookup);

std::int32_t GetUserRoles(const std::string& name, std::uint32_t uid, const RoleGroups& groups);
std::optional<types::QelRole::Type> RolesToQelRole(std::int32_t roles);

constexpr std::size_t kMaxPasswdLineSize = std::size_t{1} << 20;

// Sequential reader of a password file.
class PasswdFileReader {
public:
    PasswdFileReader();  // "/etc/passwd"
    explicit PasswdFileReader(const char* path);
    ~PasswdFileReader();
    PasswdFileReader(const PasswdFileReader&) = delete;
    PasswdFileReader& operator=(const PasswdFileReader&) = delete;

    // The next entry, or null at the end or on failure. A line longer than the buffer
    // grows it (up to kMaxPasswdLineSize); a longer line still is skipped.
    passwd* Next();
    [[nodiscard]] const std::error_code& Error() const { return m_error; }

private:
    passwd m_entry{};
    passwd* m_last = nullptr;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_bufferSize = kUserLookupBufferSize;
    FILE* m_file = nullptr;
    std::error_code m_error;
};

// Accounts of the password file with id 0 or from uidMin up, in file order.
LocalUserList GetRegularUsers(std::uint64_t uidMin, const RoleGroups& groups);
LocalUserList GetRegularUsers(std::uint64_t uidMin, const RoleGroups& groups, const char* passwdPath);

// Users of the login records' user-process entries that have an account, sorted by name, once each.
// Only failure: selecting the file (out untouched). Callers serialise uses of the login records.
ura::result_t GetLoggedInUsers(LocalUserList& out, const RoleGroups& groups);
ura::result_t GetLoggedInUsers(LocalUserList& out, const RoleGroups& groups, const char* utmpPath);

// Logged-in users (with freshly loaded roles) and regular accounts, once each, sorted.
LocalUserList GetUsers(std::uint64_t uidMin, const RoleGroups& groups);
LocalUserList GetUsers(std::uint64_t uidMin, const RoleGroups& groups, const char* passwdPath, const char* utmpPath);

}  // namespace qel::tools
