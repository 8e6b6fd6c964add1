/*
 * Checks what a default-constructed policy contains and how it behaves, mostly by turning each
 * settings group into text and comparing that with a transcribed table. The generated identifier
 * can't be transcribed, so separate tests check its form and that draws do not repeat, including
 * draws from several threads. The remaining tests cover the lookup of locked setting names and the
 * wiping of secret texts, which a counting allocator observes by looking at blocks as they are
 * freed. The tests share no fixture, and each builds its own policy or settings.
 */
#include "qel_common/records/policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "counting_allocator.h"
#include "record_text.h"
#include "ura/text/conversions.h"

namespace {

using qel::QelPolicy;
using ura::types::string16_t;
using ura::types::string8_t;
using vorn::test::CountingAllocator;
using vorn::test::MembersText;
using vorn::test::RecordText;

// One comparison of the default table. The group text is used only in the failure message, while
// actual and expected must follow the same RecordText notation.
struct Row {
    const char* group;
    std::string actual;
    std::string expected;
};

// Every group with a member list, against the defaults as the tables give them: a typo in
// one of a few hundred values shows up as a one-line difference.
TEST(PolicyDefaults, EveryGroupMatchesItsTable) {
    const QelPolicy policy;
    const qel::QelPolicySettings& s = policy.settings;
    // The identifier is generated for each record, so its text is read back and spliced into the
    // expected row below. That row therefore proves nothing about the identifier itself; the
    // PolicyIdentifier tests do that.
    const std::string id = ura::text::ConvertUtf16ToUtf8(s.productExclusion.identifier);

    // In the expected texts u"..." marks a UTF-16 member and "..." a UTF-8 one, so a member that
    // changes its string type fails even with the same characters. Nested records appear in braces
    // and lists in brackets. Long rows are split into adjacent literals that the compiler joins,
    // so each piece must carry its own trailing comma and space.
    const std::vector<Row> rows = {
        {"frame", std::to_string(policy.policyType) + " " + RecordText(policy.lockedSettings), "0 []"},
        {"1 scan scope", MembersText(s.scanScope),
         R"(false, false, false, false, 60, 0, 0, false, false, false, true, false, 1, false, [], false, [], true, 3, )"
         R"({[{u"All objects", true, "/", ["*"], 0}], [], []}, 0, false, false)"},
        {"2 product exclusion", MembersText(s.productExclusion),
         R"([{u"Ornaveld internal objects", true, "/opt/ornaveld/vorn/", ["*"], 0}], [], false, [], u")" + id + "\""},
        {"3 shared folders", MembersText(s.sharedFolders),
         R"(false, [], [{u"All shared folders", true, "AllShared", ["*"], 0}], [], 1, 30)"},
        {"4 text rules", MembersText(s.textRules), "0, 0, true, [], [], [], []"},
        {"5", MembersText(s.group5), "[], true, 1, true, true, true, false, false"},
        {"7", MembersText(s.group7), "0, 0, false, 1, true, 60, false, []"},
        {"8 rule lists", MembersText(s.ruleLists), "1, 1, [], 0, [], [], false, 0"},
        {"9 blob entries", RecordText(s.blobEntries), "[]"},
        {"10 ports", MembersText(s.ports), "true, 0, false, [], 0, 1, [], [], 0, []"},
        {"11", MembersText(s.group11), "0, false, false, true, true, false"},
        {"12 proxy", MembersText(s.proxy), R"(u"", 3128, false, u"", u"", [], false, false, false)"},
        {"13", MembersText(s.group13), "[], 1024, 30, 200, 90, false, true, true, true, []"},
        {"14 containers", MembersText(s.containers),
         R"(2, true, "/var/run/docker.sock", true, "/etc/crio/crio.conf", true, "/etc/containerd/config.toml", )"
         R"(true, "/usr/bin/podman", "/var/lib/containers/storage", true, "/usr/bin/runc", "/run/runc", true, )"
         R"([], [], [], false, 0, false, 0, [])"},
        {"16", MembersText(s.group16), "false, 0, [], 18000000, true, false, 100, 5, true"},
        {"17 trace and dumps", MembersText(s.traceDump),
         R"("/var/log/ornaveld/vorn/", 10, 500, 0, false, "/var/opt/ornaveld/vorn/common/dumps/", 300, 8192, 5, )"
         R"(50, 2000, 5, 180000, false, 5, false)"},
        {"18 first connection", MembersText(s.connection1),
         R"(true, false, false, [{u"127.0.0.1", 443}], false, 5, 10, 10, true, 30, true, 3000, 15, [], [], "", false)"},
        {"18 second connection", MembersText(s.connection2),
         R"([{u"127.0.0.1", 8081}], false, 5, 10, 10, 30, 1024, true, 3000, 15, 450, [], 0, [], "", 0, 10, 10)"},
        {"18 third connection", MembersText(s.connection3), R"([{"127.0.0.1", 443}], false, 1024, [], "", [])"},
        {"18 fourth connection", MembersText(s.connection4),
         R"([{u"127.0.0.1", 443, 6}], false, false, 5, 5, 30, [], "", [])"},
    };
    // EXPECT rather than ASSERT lets one run report every group that differs.
    for (const Row& row : rows) EXPECT_EQ(row.actual, row.expected) << "group " << row.group;

    // True at flags 1, 6, 9, 15 and 22 to 26, counted from one as in the failure message; the
    // array index is one lower.
    const bool flags[26] = {true,  false, false, false, false, true,  false, false, true, false, false, false, false,
                            false, true,  false, false, false, false, false, false, true, true,  true,  true,  true};
    for (int i = 0; i < 26; ++i) EXPECT_EQ(s.flags[i], flags[i]) << "flag " << i + 1;

    // 6: access schedule
    const qel::AccessScheduleSection& a = s.accessSchedule;
    EXPECT_EQ(a.field1, 1);
    // The message continues the numbering of the neighbouring fields: perClass[0] is value 2 and
    // perClass[17] is value 19, which puts field20 directly after the array.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(a.perClass[i], 2) << "per-class value " << i + 2;
    EXPECT_EQ(a.field20, 0);
    EXPECT_EQ(a.field21, 0);
    EXPECT_TRUE(a.accessEntries.empty());
    // ASSERT stops the test here, because the next lines index element 0 and would read past the
    // end of an empty list.
    ASSERT_EQ(a.schedules.size(), 1u);
    EXPECT_EQ(a.schedules[0].name.compare(u"Default"), 0);
    EXPECT_EQ(a.schedules[0].secondName.compare(u"All"), 0);
    // Seven equal values, each 0xFFFFFF, that is, with the low 24 bits set.
    EXPECT_EQ(RecordText(a.schedules[0].values),
              "[16777215, 16777215, 16777215, 16777215, 16777215, 16777215, 16777215]");
    // Each list must hold one rule with one entry. The escaped literal stands for a single
    // backslash followed by Everyone.
    for (const auto& rules : a.userRules) {
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_EQ(rules[0].name.compare(u"\\Everyone"), 0);
        ASSERT_EQ(rules[0].entries.size(), 1u);
        EXPECT_EQ(rules[0].entries[0].flag, 1);
        EXPECT_EQ(rules[0].entries[0].name.compare(u"Default"), 0);
        EXPECT_EQ(rules[0].entries[0].value, 1);
    }

    // 15: lists
    EXPECT_TRUE(s.lists.nameLists.empty() && s.lists.idEntries.empty() && s.lists.compositeEntries.empty());
    EXPECT_EQ(s.lists.field4, 0);
    for (const auto& text : s.lists.texts) EXPECT_TRUE(text.empty());
}

// A port list built on its own has fifteen entries, while the one inside the settings is empty.
TEST(PolicyDefaults, MonitoredPortsStartWithTheWebPortsButAPolicyHasNone) {
    const qel::MonitoredPortList alone;
    EXPECT_EQ(RecordText(alone.ports),
              R"([{"HTTP", 80}, {"HTTP", 81}, {"HTTP", 82}, {"HTTP", 83}, {"HTTPS", 443}, {"HTTP", 968}, )"
              R"({"HTTP", 1080}, {"Default proxy server port", 3128}, {"HTTP", 5000}, {"HTTP", 7900}, )"
              R"({"HTTP", 8000}, {"HTTP", 8080}, {"HTTP", 8088}, {"HTTP", 8888}, {"HTTP", 11523}])");

    const qel::QelPolicySettings settings;
    EXPECT_EQ(settings.ports.monitoredPorts.mode, 0);
    EXPECT_TRUE(settings.ports.monitoredPorts.ports.empty());
    // Size 0 with room for fifteen matches a list that was filled with the default ports and then
    // emptied, which keeps its storage. A list that was never filled would fail here.
    EXPECT_EQ(settings.ports.monitoredPorts.ports.capacity(), 15u);
}

// Changes one list at two depths, the rule name and a value in its nested entry, then looks for
// the change in sibling lists and in the shared table. A copy that shared storage at either depth
// would show "changed" or 7 there.
TEST(PolicyDefaults, RuleListsAreIndependentCopiesOfTheDefaultTable) {
    qel::QelPolicySettings settings;
    settings.accessSchedule.userRules[0][0].name = u"changed";
    settings.accessSchedule.userRules[0][0].entries[0].value = 7;
    EXPECT_EQ(settings.accessSchedule.userRules[1][0].name.compare(u"\\Everyone"), 0);
    EXPECT_EQ(settings.accessSchedule.userRules[3][0].entries[0].value, 1);
    EXPECT_EQ(ura::types::defaults::Rules[0].name.compare(u"\\Everyone"), 0);
    EXPECT_EQ(ura::types::defaults::Rules[0].entries[0].value, 1);
}

// Accepts 36 characters with dashes at indexes 8, 13, 18 and 23 and uppercase hex digits
// elsewhere; lowercase is refused. For example, 12345678-1234-4234-A234-123456789ABC passes, with
// 4 at index 14 and A at index 19.
bool HasV4Form(const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = id[i];
        // Rejects both mistakes at once: a missing dash where one belongs and a dash anywhere
        // else.
        if (dash != (c == '-')) return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    // Index 14 is the version digit. Index 19 carries the variant in its top two bits, which must
    // be 10, leaving 8, 9, A or B.
    return id[14] == '4' && std::string("89AB").find(id[19]) != std::string::npos;
}

// Both policies are alive together, so a shared or cached identifier would make the two texts
// equal.
TEST(PolicyIdentifier, EveryDefaultRecordGetsItsOwnVersion4Identifier) {
    const QelPolicy first;
    const QelPolicy second;
    const std::string a = ura::text::ConvertUtf16ToUtf8(first.settings.productExclusion.identifier);
    const std::string b = ura::text::ConvertUtf16ToUtf8(second.settings.productExclusion.identifier);
    EXPECT_TRUE(HasV4Form(a)) << a;
    EXPECT_TRUE(HasV4Form(b)) << b;
    EXPECT_NE(a, b);
    EXPECT_FALSE(HasV4Form("12345678-1234-5234-C234-123456789ABC")) << "the checker rejects a wrong variant";
}

// The engine is shared: identifiers drawn on several threads at once must not repeat.
TEST(PolicyIdentifier, ConcurrentDrawsDoNotRepeat) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    // Sized before the threads start and never resized while they run. Each thread appends only to
    // its own inner vector, so the test needs no lock of its own.
    std::vector<std::vector<std::string>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kEach; ++i) drawn[t].push_back(ura::text::ConvertUtf16ToUtf8(qel::NewIdentifierText()));
        });
    // Joining comes before the reading below; without it the vectors could still be growing while
    // they are read.
    for (auto& thread : threads) thread.join();
    // The set drops duplicates, so 4 threads with 200 draws each must leave 800 entries, and a
    // single repeat would leave 799.
    std::set<std::string> all;
    for (const auto& list : drawn)
        for (const auto& id : list) {
            EXPECT_TRUE(HasV4Form(id)) << id;
            all.insert(id);
        }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

// The group and the name passed in correspond to one locked text with a dot between them. Letter
// case, inner blanks, a trailing blank and a shorter name each prevent the match.
TEST(PolicyLockedSettings, TheLockedNameMatchesExactly) {
    struct Case {
        const char16_t* locked;
        bool expected;
    };
    const Case cases[] = {
        {u"QrbSettings.UseQRB", true},   {u"qrbsettings.useqrb", false}, {u"QrbSettings . UseQRB", false},
        {u"QrbSettings.UseQRB ", false}, {u"QrbSettings.UseQR", false},
    };
    for (const Case& c : cases) {
        QelPolicy policy;
        // An unrelated entry goes first, so the lookup has to search beyond the first element to
        // find the match.
        policy.lockedSettings.push_back(string16_t(u"Other.Setting"));
        policy.lockedSettings.push_back(string16_t(c.locked));
        EXPECT_EQ(policy.IsSettingLocked(u"QrbSettings", u"UseQRB"), c.expected)
            << ura::text::ConvertUtf16ToUtf8(string16_t(c.locked));
    }
}

// Passwords must not linger in freed memory: each of the five secret texts reads zero
// when its block goes back to the allocator.
TEST(PolicySecrets, SecretTextsReadZeroWhenTheirMemoryIsFreed) {
    CountingAllocator allocator;
    const ura::abi_v1_allocator holder(&allocator);
    {
        // The detector itself: a plain string gives its block back unwiped.
        string16_t plain(u"not a secret, but long enough for the heap", holder);
    }
    // If a plain string also appeared wiped, the checks below would prove nothing, so the test
    // stops here.
    ASSERT_FALSE(allocator.LastFreedBlockZeroed());

    // A second allocator keeps the unwiped block of the plain string out of the final check over
    // all freed blocks.
    CountingAllocator secrets;
    const ura::abi_v1_allocator secretHolder(&secrets);
    // The optional lets the test destroy the policy at a chosen moment, while the allocator that
    // its texts give their blocks back to still exists.
    std::optional<QelPolicy> policy(std::in_place);
    policy->settings.proxy.password = string16_t(u"proxy password longer than the inline buffer", secretHolder);
    policy->settings.connection1.secret = string8_t("first group secret, long enough", secretHolder);
    policy->settings.connection2.secret = string8_t("second group secret, long enough", secretHolder);
    policy->settings.connection3.secret = string8_t("third group secret, long enough", secretHolder);
    policy->settings.connection4.secret = string8_t("fourth group secret, long enough", secretHolder);
    // One live block for each secret shows that the texts really sit on this allocator's heap.
    // Texts held inline or by another allocator would let the wipe check pass without testing
    // anything.
    ASSERT_EQ(secrets.LiveBlocks(), 5u);
    policy.reset();
    EXPECT_EQ(secrets.LiveBlocks(), 0u);
    EXPECT_TRUE(secrets.AllFreedBlocksZeroed());
}

TEST(PolicySecrets, ReplacingASecretWipesTheOldText) {
    CountingAllocator secrets;
    const ura::abi_v1_allocator holder(&secrets);
    qel::secret_string8_t secret(string8_t("the first secret, long enough", holder));
    secret = string8_t("x");  // another allocator: the old block goes back
    EXPECT_EQ(secrets.LiveBlocks(), 0u);
    EXPECT_TRUE(secrets.AllFreedBlocksZeroed());
    EXPECT_EQ(secret.text().compare("x"), 0);
}

}  // namespace
