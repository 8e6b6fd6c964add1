/*
 * Exercises the account tools: reading the lowest regular uid, working out roles from group
 * membership, and listing local and logged-in users. Password, login.defs and utmp data are
 * written to a temporary directory and passed in by path, so the listings are predictable. Some
 * lookups still go to the machine's own account database, which must hold root as uid 0 and nobody
 * as uid 65534. Roles are bit flags throughout: 1 for admin, 2 for user, 4 for auditor.
 */
#include "qel_common/user_tools.h"

#include <gtest/gtest.h>
#include <utmp.h>

#include <boost/filesystem.hpp>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "recording_tracer.h"

namespace fs = boost::filesystem;
using qel::tools::RoleGroups;

namespace {

class UserToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each percent sign becomes a random hex digit, so parallel runs get separate directories.
        m_dir = fs::temp_directory_path() / fs::unique_path("vorn-users-%%%%%%%%");
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::string& text) {
        const auto path = (m_dir / name).string();
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is returned. Writing the same name again replaces the old content, which
        // the table loops below rely on.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Login records: (type, user) pairs.
    std::string WriteUtmp(const std::vector<std::pair<short, const char*>>& records) {
        const auto path = (m_dir / "utmp").string();
        std::ofstream out(path, std::ios::binary);
        for (const auto& [type, user] : records) {
            // Zeroing the record first leaves the unused fields, such as terminal and time, with a
            // fixed content instead of stack leftovers.
            utmp record{};
            record.ut_type = type;
            // A utmp user name may fill its field with no closing NUL, which is the case strncpy
            // leaves behind for a name of full length.
            std::strncpy(record.ut_user, user, sizeof(record.ut_user));
            out.write(reinterpret_cast<const char*>(&record), sizeof(record));
        }
        return path;
    }

    fs::path m_dir;
};

// Keeps the order of the list, so comparisons made through it check the order as well as the
// members.
std::vector<std::string> Names(const qel::tools::LocalUserList& list) {
    std::vector<std::string> names;
    for (const auto& user : list) names.emplace_back(user.name.c_str());
    return names;
}

TEST_F(UserToolsTest, UidMinTable) {
    struct Case {
        const char* name;
        const char* text;
        std::uint64_t expected;
    };
    // Lines that do not parse are skipped, not treated as an end: after "UID_MIN abc" the next
    // line gives 600, and the later 700 is not looked at. Without a usable line the answer is
    // 1000. The hexadecimal row would be 500 if it were accepted, so 1000 shows that decimal alone
    // counts.
    const Case cases[] = {
        {"plain", "UID_MIN 500\n", 500},
        {"tabs", "UID_MIN\t\t500\n", 500},
        {"comment after the value", "UID_MIN 500 # regular users\n", 500},
        {"no final newline", "UID_MIN 700", 700},
        {"commented out", "#UID_MIN 500\n", 1000},
        {"small letters", "uid_min 500\n", 1000},
        {"equals sign", "UID_MIN=500\n", 1000},
        {"hexadecimal", "UID_MIN 0x1F4\n", 1000},
        {"no value", "UID_MIN\n", 1000},
        {"first valid wins", "UID_MIN abc\nUID_MIN 600\nUID_MIN 700\n", 600},
        {"empty lines around", "\n\nUID_MAX 60000\n\nUID_MIN 1500\n", 1500},
        {"empty file", "", 1000},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::tools::ReadUidMin(Write("login.defs", c.text)), c.expected) << c.name;
    EXPECT_EQ(qel::tools::ReadUidMin((m_dir / "missing").string()), 1000u);
}

TEST(UserRoles, RoleTable) {
    RoleGroups groups;
    groups.admins = {"adm", "both", "adm-aud", "excl", "all"};
    groups.users = {"usr", "both", "rootuser", "all"};
    groups.auditors = {"aud", "adm-aud", "all"};
    groups.excluded = {"excl", "banned"};
    struct Case {
        const char* name;
        std::uint32_t uid;
        std::int32_t roles;
    };
    // Membership flags add up: "adm-aud" gives 1 + 4 = 5 and "all" gives 7. Exclusion beats both
    // membership and uid 0. The defaults apply just to names in none of the groups: 1 for uid 0
    // and 2 for others, so "rootuser" with uid 0 gets 2 from its group and not 1.
    const Case cases[] = {
        {"excl", 1000, 0},   {"excl", 0, 0},      {"banned", 0, 0},  {"nobody-in", 0, 1}, {"nobody-in", 1000, 2},
        {"adm", 1000, 1},    {"usr", 0, 2},       {"rootuser", 0, 2}, {"aud", 1000, 4},   {"both", 1000, 3},
        {"adm-aud", 1000, 5}, {"all", 0, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::tools::GetUserRoles(c.name, c.uid, groups), c.roles) << c.name << " " << c.uid;

    using Role = qel::types::QelRole;
    // Several flags collapse to the strongest role, in the order admin, user, auditor: 6 is 2 + 4
    // and gives User. 8 holds none of the three bits, so it gives no role, like 0.
    const std::pair<std::int32_t, std::optional<Role::Type>> single[] = {
        {7, Role::Admin}, {6, Role::User}, {4, Role::Auditor}, {0, std::nullopt}, {8, std::nullopt}, {3, Role::Admin}};
    for (const auto& [flags, role] : single) EXPECT_EQ(qel::tools::RolesToQelRole(flags), role) << flags;
}

TEST(UserRoles, FailedExclusionLookupDeniesEveryRole) {
    std::map<std::string, std::optional<std::unordered_set<std::string>>> answers = {
        {"vornadmin", std::unordered_set<std::string>{"alice"}},
        {"vornuser", std::unordered_set<std::string>{}},
        {"vornaudit", std::nullopt},  // a failed lookup of a granting group only loses its members
        {"novorn", std::nullopt},
    };
    // Captures the table by reference, so the change to "novorn" below reaches the second load. A
    // group name outside the table makes at() throw and fails the test.
    auto lookup = [&](const std::string& name) { return answers.at(name); };

    RoleGroups groups = qel::tools::LoadRoleGroups(lookup);
    EXPECT_TRUE(groups.excludedUnknown);
    // Nobody can be shown not to be excluded while that group is unknown, so even an admin member
    // and uid 0 get 0.
    EXPECT_EQ(qel::tools::GetUserRoles("alice", 1000, groups), 0);
    EXPECT_EQ(qel::tools::GetUserRoles("root", 0, groups), 0);
    EXPECT_EQ(qel::tools::GetUserRoles("bob", 1000, groups), 0);

    // An empty set is a successful answer that excludes nobody, unlike the empty optional above.
    answers["novorn"] = std::unordered_set<std::string>{};
    groups = qel::tools::LoadRoleGroups(lookup);
    EXPECT_FALSE(groups.excludedUnknown);
    EXPECT_EQ(qel::tools::GetUserRoles("alice", 1000, groups), 1);
    EXPECT_EQ(qel::tools::GetUserRoles("bob", 1000, groups), 2);

    // On this machine the product's groups do not exist: a missing group excludes nobody.
    EXPECT_FALSE(qel::tools::LoadRoleGroups().excludedUnknown);
    EXPECT_TRUE(qel::tools::GetGroupMembers("no-such-group-here").empty());
}

TEST_F(UserToolsTest, RegularUsersFromThePasswordFile) {
    const auto passwd = Write("passwd",
                              "root:x:0:0:root:/root:/bin/bash\n"
                              "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                              "sys:x:999:999::/:/bin/false\n"
                              "alice:x:1000:1000:Alice:/home/alice:/bin/bash\n"
                              "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n");
    RoleGroups groups;
    groups.admins = {"alice"};
    // The limit is inclusive: alice with 1000 is listed, sys with 999 is not. Root is listed in
    // spite of its uid 0, and nobody is listed too, so neither a high uid nor a nologin shell
    // filters an account out.
    const auto users = qel::tools::GetRegularUsers(1000, groups, passwd.c_str());
    EXPECT_EQ(Names(users), (std::vector<std::string>{"root", "alice", "nobody"}));
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[1].homeDir, "/home/alice");
    EXPECT_EQ(users[1].uid, 1000u);
    EXPECT_EQ(users[1].gid, 1000u);
    EXPECT_EQ(users[1].roles, 1);
    EXPECT_EQ(users[2].roles, 2);
    EXPECT_EQ(users[0].roles, 1);

    // With a limit of 0 the system accounts pass as well, giving the five lines of the file.
    EXPECT_EQ(qel::tools::GetRegularUsers(0, groups, passwd.c_str()).size(), 5u);
    EXPECT_EQ(qel::tools::GetRegularUsers(0, groups, (m_dir / "missing").c_str()).size(), 0u);
}

// One line longer than the reader's first buffer must not end the listing early.
TEST_F(UserToolsTest, OverlongPasswordLineDoesNotHideLaterAccounts) {
    // Lengths are derived from the reader's own constants, so the cases stay on the right side of
    // each limit when those change.
    const struct {
        const char* name;
        std::size_t homeLength;
        bool listed;
    } cases[] = {
        {"a little over the first buffer", qel::tools::kUserLookupBufferSize + 100, true},
        {"several times the first buffer", qel::tools::kUserLookupBufferSize * 5, true},
        {"over the largest buffer", qel::tools::kMaxPasswdLineSize + 100, false},
    };
    for (const auto& c : cases) {
        // The home directory alone is already longer than the limit under test, and the other
        // fields add to it.
        const std::string home = "/" + std::string(c.homeLength, 'h');
        const auto passwd = Write("passwd",
                                  "root:x:0:0:root:/root:/bin/bash\n"
                                  "long:x:1001:1001::" +
                                      home +
                                      ":/bin/sh\n"
                                      "alice:x:1000:1000:Alice:/home/alice:/bin/bash\n");
        const auto users = qel::tools::GetRegularUsers(1000, RoleGroups{}, passwd.c_str());
        const std::vector<std::string> expected =
            c.listed ? std::vector<std::string>{"root", "long", "alice"} : std::vector<std::string>{"root", "alice"};
        EXPECT_EQ(Names(users), expected) << c.name;
        // A listed account must carry its whole home directory, not a part cut at a buffer edge.
        if (c.listed && users.size() == 3) {
            EXPECT_EQ(users[1].homeDir.size(), home.size()) << c.name;
        }
    }
}

TEST_F(UserToolsTest, LoggedInUsersOncePerNameWithAccountsOnly) {
    // Only USER_PROCESS records count as logins. The daemon, reboot and bin entries drop out by
    // type, the ghost entry for want of an account, and the three nobody entries become one.
    const auto utmpPath = WriteUtmp({{USER_PROCESS, "nobody"},
                                     {USER_PROCESS, "root"},
                                     {USER_PROCESS, "nobody"},
                                     {USER_PROCESS, "nobody"},
                                     {LOGIN_PROCESS, "daemon"},
                                     {BOOT_TIME, "reboot"},
                                     {DEAD_PROCESS, "bin"},
                                     {USER_PROCESS, "ghost-without-account"}});
    RoleGroups groups;
    qel::tools::LocalUserList users;
    ASSERT_EQ(qel::tools::GetLoggedInUsers(users, groups, utmpPath.c_str()), 0);
    EXPECT_EQ(Names(users), (std::vector<std::string>{"nobody", "root"}));
    EXPECT_EQ(users[0].uid, 65534u);
    EXPECT_EQ(users[1].roles, 1);

    // A missing file lists nobody and is no failure.
    ASSERT_EQ(qel::tools::GetLoggedInUsers(users, groups, (m_dir / "missing").c_str()), 0);
    EXPECT_EQ(users.size(), 0u);
}

TEST_F(UserToolsTest, AllUsersMergeLoggedInAndRegular) {
    const auto passwd = Write("passwd",
                              "root:x:0:0:root:/root:/bin/bash\n"
                              "zed:x:2000:2000::/home/zed:/bin/sh\n"
                              "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n");
    const auto utmpPath = WriteUtmp({{USER_PROCESS, "root"}, {USER_PROCESS, "daemon"}});
    RoleGroups groups;
    // As an auditor in these groups root would get 4 from the password-file listing, so the 1
    // expected below tells which record was kept.
    groups.auditors = {"root"};
    const auto users = qel::tools::GetUsers(1000, groups, passwd.c_str(), utmpPath.c_str());
    // The result is ordered by name, unlike either input. Daemon is below the uid limit and gets
    // in through its login record, and root appears once although both sources have it.
    EXPECT_EQ(Names(users), (std::vector<std::string>{"daemon", "root", "zed"}));
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[1].roles, 1);  // the logged-in record, with freshly loaded groups, wins
    EXPECT_EQ(users[2].roles, 2);
}

TEST(UserNames, LookupsBothWays) {
    std::string name = "old";
    EXPECT_EQ(qel::tools::GetUserNameByUid(0, name), 0);
    EXPECT_EQ(name, "root");
    EXPECT_EQ(qel::tools::GetUserNameByUid(65534, name), 0);
    EXPECT_EQ(name, "nobody");
    EXPECT_EQ(qel::tools::GetUserNameByUid(4000000000u, name), ura::errors::eNotFound);
    // A failed lookup by uid empties the output, while a failed lookup by name further down leaves
    // the old uid of 77 in place.
    EXPECT_EQ(name, "");

    vorn::test::RecordingTracer tracer;
    std::uint32_t uid = 77;
    EXPECT_EQ(qel::tools::GetUidByUserName(&tracer, "nobody", uid), 0);
    EXPECT_EQ(uid, 65534u);
    uid = 77;
    EXPECT_EQ(qel::tools::GetUidByUserName(&tracer, "ghost-without-account", uid), ura::errors::eNotFound);
    EXPECT_EQ(uid, 77u);
    // An unknown name is an ordinary answer and must not leave a line in the trace.
    EXPECT_EQ(tracer.LineCount(), 0u);
}

}  // namespace
