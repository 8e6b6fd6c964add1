/*
 * Writes configuration files into a temporary folder, runs the readers on them and compares the
 * records they fill. The tables fix how a value is parsed, which values leave a field at its
 * default, and how far reading goes when a file is absent or malformed. vorn.ini comes first: if
 * it cannot be used, neither the pcid file nor the agreements file has an effect. The policy and
 * duration parsers are also called directly, without files.
 */
#include "loader/startup/config_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "qel_common/records/app_settings.h"
#include "run_as_nobody.h"
#include "ura/text/conversions.h"

namespace {

using qel::loader::ConfigFiles;
using qel::loader::StartupData;
using Policy = qel::types::MemoryRestartPolicy;

// Copies by length, so the text need not end in a null byte.
std::string Text(const ura::types::string8_t& text) { return std::string(text.data(), text.size()); }

// Gives each test an empty folder of its own and the three paths in it. No file exists until a
// test writes it.
class ConfigFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vorn-config-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // mkdtemp lets only the owner in; the mode set next opens the folder to the other user
        // that one test switches to.
        m_dir = pattern;
        ::chmod(m_dir.c_str(), 0755);
        m_files = {m_dir + "/vorn.ini", m_dir + "/pcid", m_dir + "/agreements.ini"};
    }
    // Removes planted links and FIFOs as well; rm deletes a link itself and not what it points to.
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // The stream is a temporary that closes at the end of its statement, so the content is
    // complete before the mode changes. That allows mode 0, and chmod, unlike the mode at
    // creation, is not reduced by the umask.
    void Write(const std::string& path, const std::string& content, mode_t mode = 0644) {
        std::ofstream(path, std::ios::trunc) << content;
        ::chmod(path.c_str(), mode);
    }
    // Reads vorn.ini alone: the other two files are absent unless the test wrote them. The record
    // is new each time, so a field the file does not set shows its default.
    StartupData ReadIni(const std::string& ini) {
        Write(m_files.vornIni, ini);
        StartupData data;
        qel::loader::ReadStartupData(data, m_files);
        return data;
    }

    std::string m_dir;
    ConfigFiles m_files;
};

// Text that does not parse leaves the default and does not stop the fields after it. Hexadecimal
// values take the leading digits and ignore the rest, so "20zz" is 0x20, while decimal ones allow
// blanks around the number but no other text, so "7x" is refused.
TEST_F(ConfigFolder, EveryValueSyntaxFillsOrKeepsItsField) {
    struct Case {
        const char* name;
        const char* ini;
        // Answers whether the field has the expected value; for refused text that is the default,
        // such as 1 for ExecArgMax.
        std::function<bool(const StartupData&)> check;
    };
    const StartupData defaults;
    // Durations are stored in whole minutes: 2h is 7200000 ms, divided by 60000 gives 120, while
    // 30s is less than one minute and leaves 10. DumpSuspendPeriod takes 30 but neither 0 nor 31,
    // which both leave 2. 8589934592 is 2 to the power of 33 and shows that MaxInotifyWatches is
    // wider than 32 bits.
    const Case cases[] = {
        {"bool Yes", "[General]\nUseFanotify=Yes\n", [](auto& d) { return d.useFanotify; }},
        {"bool 1", "[General]\nUseFanotify=1\n", [](auto& d) { return d.useFanotify; }},
        {"bool on is no bool", "[General]\nUseFanotify=on\n", [](auto& d) { return !d.useFanotify; }},
        {"bool FALSE", "[ScannerImpactStats]\nCollectFileScanStatistics=FALSE\n",
         [](auto& d) { return !d.collectFileScanStatistics; }},
        {"quoted text", "[General]\nPackageType=\"deb\"\n", [](auto& d) { return Text(d.packageType) == "deb"; }},
        {"lone quote", "[General]\nPackageType=\"\n", [](auto& d) { return Text(d.packageType) == "\""; }},
        {"hex with prefix", "[Network]\nWtpFwMark=0x1000\n", [](auto& d) { return d.wtpFwMark == 0x1000; }},
        {"hex without prefix", "[Network]\nWtpFwMark=1000\n", [](auto& d) { return d.wtpFwMark == 0x1000; }},
        {"hex trailing text", "[Network]\nNtpFwMark=20zz\n", [](auto& d) { return d.ntpFwMark == 0x20; }},
        {"hex no digits", "[Network]\nNtpFwMark=zz\n", [](auto& d) { return d.ntpFwMark == 0x200; }},
        {"hex beyond 32 bits", "[Network]\nBypassFwMark=0x100000000\n", [](auto& d) { return d.bypassFwMark == 0x400; }},
        {"decimal with blanks", "[General]\nExecArgMax= 7 \n", [](auto& d) { return d.execArgMax == 7; }},
        {"decimal with text", "[General]\nExecArgMax=7x\n", [](auto& d) { return d.execArgMax == 1; }},
        {"negative unsigned", "[General]\nExecArgMax=-1\n", [](auto& d) { return d.execArgMax == 1; }},
        {"unsigned beyond the field", "[General]\nExecArgMax=4294967295\n", [](auto& d) { return d.execArgMax == 1; }},
        {"unsigned beyond 32 bits", "[Network]\nProxyRouteTable=4294967296\n",
         [](auto& d) { return d.proxyRouteTable == 101; }},
        {"signed negative", "[Watchdog]\nPingInterval=-5\n", [](auto& d) { return d.pingIntervalMs == -5; }},
        {"64-bit number", "[General]\nMaxInotifyWatches=8589934592\n",
         [](auto& d) { return d.maxInotifyWatches == 8589934592ull; }},
        {"period 0", "[Watchdog]\nDumpSuspendPeriod=0\n", [](auto& d) { return d.dumpSuspendPeriod == 2; }},
        {"period 31", "[Watchdog]\nDumpSuspendPeriod=31\n", [](auto& d) { return d.dumpSuspendPeriod == 2; }},
        {"period 30", "[Watchdog]\nDumpSuspendPeriod=30\n", [](auto& d) { return d.dumpSuspendPeriod == 30; }},
        {"duration hours", "[ScannerImpactStats]\nStatCollectionPeriod=2h\n",
         [](auto& d) { return d.statCollectionPeriodMin == 120; }},
        {"duration under a minute", "[ScannerImpactStats]\nStatCollectionPeriod=30s\n",
         [](auto& d) { return d.statCollectionPeriodMin == 10; }},
        {"duration without unit", "[ScannerImpactStats]\nStatCollectionPeriod=90\n",
         [](auto& d) { return d.statCollectionPeriodMin == 10; }},
        {"protection mode yes", "[General]\nProtectionMode=YES\n", [](auto& d) { return d.protectionMode == 0; }},
        {"protection mode empty", "[General]\nProtectionMode=\n", [](auto& d) { return d.protectionMode == 1; }},
        {"guid", "[General]\nMachineId={4F2B9C1E-8D7A-4E36-B5C0-2A9E6D13F874}\n",
         [](auto& d) { return d.machineId[0] == 0x4F && d.machineId[15] == 0x74; }},
        {"bad guid", "[General]\nMachineId=4f2b9c1e\n", [](auto& d) { return d.machineId == ura::guid_t{}; }},
        {"locale language", "[General]\nLocale=ru_RU.UTF-8\n",
         [](auto& d) { return Text(d.locale) == "ru_RU.UTF-8" && Text(d.language) == "ru"; }},
        {"unsupported language", "[General]\nLocale=xx_YY\n", [](auto& d) { return Text(d.language) == "en"; }},
        {"malformed locale", "[General]\nLocale=english\n", [](auto& d) { return Text(d.language) == "en"; }},
        {"core dumps", "[General]\nCoreDumps=yes\n", [](auto& d) { return d.coreDumps; }},
        {"environment", "[Environment]\nB=2\nA=1\n",
         [](auto& d) {
             // Looked up by name, as the file lists B before A. The size is compared first, so
             // at(), which throws for a missing name, is not reached when the count is wrong.
             return d.environment.size() == 2 && d.environment.at(u"A") == ura::types::string16_t(u"1") &&
                    d.environment.at(u"B") == ura::types::string16_t(u"2");
         }},
        // A value that is no text of the locale loses only its own entry, not the ones after it.
        {"undecodable environment entry", "[Environment]\nA=1\nB=\xff\xfe\nC=3\n",
         [](auto& d) {
             // A size of 2 proves that B is left out and not stored as an empty text. The bytes
             // 0xff and 0xfe occur in no valid UTF-8.
             return d.environment.size() == 2 && d.environment.at(u"A") == ura::types::string16_t(u"1") &&
                    d.environment.at(u"C") == ura::types::string16_t(u"3");
         }},
    };
    // Each round overwrites vorn.ini, so nothing carries over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.check(ReadIni(c.ini)));
    }
}

// A policy has a kind, a percentage and a size. A text of one part sets that part and leaves the
// others at 50 percent and 2000 MB; a text that fits no form gives Auto with both defaults.
TEST(MemoryRestartPolicy, EachFormAndTheOnesThatDoNotFit) {
    struct Case {
        const char* text;
        Policy::Type policy;
        unsigned percent;
        std::uint64_t size;
    };
    // The percentage has to fit 8 bits: 255 is taken and 300 is not. One bad part discards the
    // whole text, so "lowest/256%/10MB" keeps neither its kind nor its 10 MB. A blank before the
    // percent sign is refused too.
    const Case cases[] = {
        {"lowest/60%/4096MB", Policy::Lowest, 60, 4096}, {"highest/5%/10MB", Policy::Highest, 5, 10},
        {"70 %", Policy::Auto, 50, 2000},                {"70%", Policy::Percent, 70, 2000},
        {"255%", Policy::Percent, 255, 2000},            {"300%", Policy::Auto, 50, 2000},
        {"lowest/256%/10MB", Policy::Auto, 50, 2000},    {"12MB", Policy::Size, 50, 12},
        {"off", Policy::Off, 50, 2000},                  {"", Policy::Auto, 50, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto limit = qel::loader::ParseMemoryRestartPolicy(c.text);
        EXPECT_EQ(limit.policy, c.policy);
        EXPECT_EQ(limit.percent, c.percent);
        EXPECT_EQ(limit.sizeMb, c.size);
    }
    // A size too large for 64 bits is not turned into the default as "300%" is: the exception
    // reaches the caller, who has to be ready for it.
    EXPECT_THROW(qel::loader::ParseMemoryRestartPolicy("99999999999999999999999MB"), std::out_of_range);
}

// The result is in milliseconds, and 0 stands for failure, so a caller cannot tell a duration of
// zero from bad text.
TEST(Duration, UnitsAndFailures) {
    EXPECT_EQ(qel::loader::ParseDurationMs("2h"), 7200000u);
    // Blanks before the number and before the unit are skipped: 5 times 60000 is 300000.
    EXPECT_EQ(qel::loader::ParseDurationMs(" 5 m"), 300000u);
    EXPECT_EQ(qel::loader::ParseDurationMs("250ms"), 250u);
    EXPECT_EQ(qel::loader::ParseDurationMs("3s"), 3000u);
    // Failures from here on: an unknown unit, a unit without a number, and 4294967296, which is
    // one more than 32 unsigned bits can hold.
    EXPECT_EQ(qel::loader::ParseDurationMs("3d"), 0u);
    EXPECT_EQ(qel::loader::ParseDurationMs("m"), 0u);
    EXPECT_EQ(qel::loader::ParseDurationMs("4294967296s"), 0u);
}

// A pcid file with bad content also keeps the agreements from being read, although an absent or
// empty one does not. Braces and a final newline are accepted around the id, a carriage return is
// not.
TEST_F(ConfigFolder, FilesThatStopTheReading) {
    const std::string pcid = "4f2b9c1e-8d7a-4e36-b5c0-2a9e6d13f874\n";
    const std::string eula = "[AcceptedAgreement]\nEulaId=1e4949f3-7737-5c70-1084-db91cbe25f33\n";
    struct Case {
        const char* name;
        const char* ini;  // null: no vorn.ini
        std::string pcid;
        bool pcidRead;
        bool eulaRead;
        std::int32_t execArgMax;
    };
    // In the last row ExecArgMax keeps the 3 read before the bad timeout, but StartupTraces stays
    // false although it stands earlier in the file: what counts is the order in which the reader
    // takes the keys, not their order in the file.
    const Case cases[] = {
        {"all three", "[General]\nExecArgMax=3\n", pcid, true, true, 3},
        {"no vorn.ini", nullptr, pcid, false, false, 1},
        {"empty vorn.ini", "", pcid, false, false, 1},
        {"duplicate key", "[General]\nExecArgMax=3\nExecArgMax=4\n", pcid, false, false, 1},
        {"pcid in braces", "[General]\nUseFanotify=no\n", "{4f2b9c1e-8d7a-4e36-b5c0-2a9e6d13f874}\n", true, true, 1},
        {"pcid ending in CR", "[General]\nUseFanotify=no\n", "4f2b9c1e-8d7a-4e36-b5c0-2a9e6d13f874\r\n", false, false, 1},
        {"bad timeout keeps what came before", "[General]\nExecArgMax=3\nStartupTraces=yes\n[Watchdog]\nStartupTimeout=m\n",
         pcid, false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(m_files.vornIni.c_str());
        // The file of the round before has just been unlinked, so a null ini really leaves the
        // path empty.
        if (c.ini) Write(m_files.vornIni, c.ini);
        Write(m_files.pcid, c.pcid);
        Write(m_files.agreements, eula);
        StartupData data;
        qel::loader::ReadStartupData(data, m_files);
        // An all-zero id is the default and here means that no pcid was taken.
        EXPECT_EQ(data.pcid != ura::guid_t{}, c.pcidRead);
        EXPECT_EQ(data.eulaAccepted, c.eulaRead);
        EXPECT_EQ(data.execArgMax, c.execArgMax);
        EXPECT_FALSE(data.startupTraces);
    }
}

TEST_F(ConfigFolder, UnreadableVornIniKeepsEveryDefault) {
    // Mode 0 shuts out ordinary users but not root, so the reading has to happen under another
    // user for the file to be unreadable.
    Write(m_files.vornIni, "[General]\nExecArgMax=3\n", 0);
    Write(m_files.pcid, "4f2b9c1e-8d7a-4e36-b5c0-2a9e6d13f874\n");
    Write(m_files.agreements, "[AcceptedAgreement]\nEulaId=1e4949f3-7737-5c70-1084-db91cbe25f33\n");
    // A local copy, because a lambda can capture a variable by value but not a single member of
    // the fixture by its name.
    const ConfigFiles files = m_files;
    const auto answer = vorn::test::RunAsNobody([files]() -> std::int64_t {
        StartupData data;
        qel::loader::ReadStartupData(data, files);
        // Packs three checks into one number: 1 for ExecArgMax, 2 for the pcid, 4 for the
        // agreement. All three give 7; a 6, for instance, would mean that ExecArgMax was read.
        return (data.execArgMax == 1 ? 1 : 0) | (data.pcid == ura::guid_t{} ? 2 : 0) | (!data.eulaAccepted ? 4 : 0);
    });
    if (!answer) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(*answer, 7);
}

// The id is searched for inside the value, so braces or other text around it do no harm; the last
// row differs from it in the final digit alone and is not accepted.
TEST_F(ConfigFolder, AgreementIdIsFoundIgnoringCase) {
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"{1E4949F3-7737-5C70-1084-DB91CBE25F33}", true},
        {"0000, 1e4949f3-7737-5c70-1084-db91cbe25f33", true},
        {"", false},
        {"1e4949f3-7737-5c70-1084-db91cbe25f34", false},
    };
    Write(m_files.vornIni, "[General]\nUseFanotify=no\n");
    // An empty pcid file does not stop the reading, so the agreements are still reached.
    Write(m_files.pcid, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Write(m_files.agreements, std::string("[AcceptedAgreement]\nEulaId=") + c.value + "\n");
        StartupData data;
        qel::loader::ReadStartupData(data, m_files);
        EXPECT_EQ(data.eulaAccepted, c.accepted);
    }
}

TEST_F(ConfigFolder, DumpConfigurationKeys) {
    Write(m_files.vornIni,
          "[General]\nCoreDumpsPath=\nMinFreeDiskSpace=300\n[Watchdog]\nStartupTimeout=180s\nMaxMemory=300%\n");
    qel::loader::DumpConfig config;
    qel::loader::ReadDumpConfig(m_files.vornIni, config);
    EXPECT_EQ(config.startupTimeoutMs, 180 * 60000);
    EXPECT_EQ(config.minFreeDiskSpaceMb, 300u);
    // 300 does not fit the 8-bit percentage, so the policy falls back to Auto.
    EXPECT_EQ(config.maxMemory.policy, Policy::Auto);
    // The empty path in the file is replaced by one that ends in "dumps/". The length matters for
    // the next line too: with fewer than 6 characters the unsigned subtraction would wrap and
    // substr would throw.
    EXPECT_TRUE(Text(config.coreDumpsPath).size() > 6);
    EXPECT_EQ(Text(config.coreDumpsPath).substr(Text(config.coreDumpsPath).size() - 6), "dumps/");

    // Minutes that overflow the 32-bit milliseconds keep the default.
    Write(m_files.vornIni, "[Watchdog]\nStartupTimeout=40000m\n");
    qel::loader::DumpConfig overflow;
    qel::loader::ReadDumpConfig(m_files.vornIni, overflow);
    // 40000 times 60000 is 2400000000, above the signed 32-bit maximum of 2147483647.
    EXPECT_EQ(overflow.startupTimeoutMs, 180000);
}

// Minutes times 60000 used to be computed before the range check: a large count overflowed
// 64 bits (undefined) and came out as a small or negative timeout.
TEST_F(ConfigFolder, StartupTimeoutThatDoesNotFitKeepsTheDefault) {
    struct Case {
        const char* value;
        std::int32_t expected;
    };
    // 35791 minutes are 2147460000 ms, just below the 32-bit maximum of 2147483647; one minute
    // more gives 2147520000 and the default of 180000. The same holds below zero, where -35791 is
    // still taken. The last two rows are the two ends of the signed 64-bit range.
    const Case cases[] = {
        {"35791m", 35791 * 60000},        {"35792m", 180000},
        {"-35791m", -35791 * 60000},      {"-35792m", 180000},
        {"153722867280912931m", 180000},  // the first count whose milliseconds overflow 64 bits
        {"9223372036854775807m", 180000}, {"-9223372036854775808m", 180000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Write(m_files.vornIni, std::string("[Watchdog]\nStartupTimeout=") + c.value + "\n");
        qel::loader::DumpConfig config;
        qel::loader::ReadDumpConfig(m_files.vornIni, config);
        EXPECT_EQ(config.startupTimeoutMs, c.expected);
    }
}

// A FIFO at a configuration path used to block start-up for good, and a link to a device read
// without end. Each file must be a regular one of at most 1 MiB; anything else counts as absent.
// (With the fault the FIFO rows hang until the test's timeout.)
TEST_F(ConfigFolder, FilesThatAreNoRegularFileCountAsAbsent) {
    const std::string ini = "[General]\nExecArgMax=3\n";
    const std::string pcid = "4f2b9c1e-8d7a-4e36-b5c0-2a9e6d13f874\n";
    const std::string eula = "[AcceptedAgreement]\nEulaId=1e4949f3-7737-5c70-1084-db91cbe25f33\n";
    // 1048576 bytes; the table tries this size and one byte more, to show that the limit itself is
    // still allowed.
    const std::size_t limit = std::size_t{1} << 20;
    // The content padded with comment lines to exactly size bytes.
    const auto padded = [](std::string content, std::size_t size) {
        // Needs content that ends in a newline, or the first comment would join its last line.
        // Content already long enough comes back unchanged.
        while (content.size() < size) {
            // At most 1000 bytes for each line, newline included. The 23 bytes of ini need 1048553
            // more to reach the limit: 1048 full lines and a last one of 553.
            const std::size_t line = std::min<std::size_t>(size - content.size(), 1000);
            content += ";" + std::string(line - 1, 'x');
            // The newline takes the place of the last x, so the length stays as computed. The
            // final line gets none, as the size has then been reached.
            if (content.size() < size) content.back() = '\n';
        }
        return content;
    };
    // What is put at the path under test. LinkToDevZero leads to a device that yields zero bytes
    // without end, LinkToFile to a regular file, and Size is a regular file padded to a given
    // length.
    enum class Plant { Fifo, LinkToDevZero, LinkToFile, Size };
    struct Case {
        const char* name;
        int file;  // 0 vorn.ini, 1 pcid, 2 agreements.ini
        Plant plant;
        // Used by Plant::Size alone; the other rows leave it at 0.
        std::size_t size;
        std::int32_t execArgMax;
        bool pcidRead;
        bool eulaRead;
    };
    // An unusable vorn.ini leaves everything at its default, so ExecArgMax is 1 and neither flag
    // is set. An unusable pcid or agreements file costs only its own field. A link is judged by
    // its target, so one to a regular file is read.
    const Case cases[] = {
        {"vorn.ini a FIFO", 0, Plant::Fifo, 0, 1, false, false},
        {"vorn.ini a link to /dev/zero", 0, Plant::LinkToDevZero, 0, 1, false, false},
        {"vorn.ini a link to a regular file is read", 0, Plant::LinkToFile, 0, 3, true, true},
        {"vorn.ini of exactly 1 MiB is read", 0, Plant::Size, limit, 3, true, true},
        {"vorn.ini one byte over 1 MiB", 0, Plant::Size, limit + 1, 1, false, false},
        {"pcid a FIFO", 1, Plant::Fifo, 0, 3, false, true},
        {"pcid a link to /dev/zero", 1, Plant::LinkToDevZero, 0, 3, false, true},
        {"pcid a link to a regular file is read", 1, Plant::LinkToFile, 0, 3, true, true},
        {"agreements.ini a FIFO", 2, Plant::Fifo, 0, 3, true, false},
        {"agreements.ini a link to /dev/zero", 2, Plant::LinkToDevZero, 0, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string paths[] = {m_files.vornIni, m_files.pcid, m_files.agreements};
        const std::string contents[] = {ini, pcid, eula};
        // Unlinking comes first, because Write would follow a link left by the last round, or
        // block on opening a FIFO that has no reader.
        for (int i = 0; i < 3; ++i) {
            ::unlink(paths[i].c_str());
            // The two files not under test get valid content, so a missing value can be traced to
            // the planted one.
            if (i != c.file) Write(paths[i], contents[i]);
        }
        const std::string& path = paths[c.file];
        switch (c.plant) {
            case Plant::Fifo:
                // Opening a FIFO for reading normally waits for a writer, and this test never
                // provides one.
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
                break;
            case Plant::LinkToDevZero:
                ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
                break;
            case Plant::LinkToFile: {
                // Inside the test folder, and unlinked at the end of the round; the link to it
                // goes at the start of the next.
                const std::string target = m_dir + "/target";
                Write(target, contents[c.file]);
                ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
                break;
            }
            case Plant::Size:
                Write(path, padded(contents[c.file], c.size));
                break;
        }
        StartupData data;
        qel::loader::ReadStartupData(data, m_files);
        EXPECT_EQ(data.execArgMax, c.execArgMax);
        EXPECT_EQ(data.pcid != ura::guid_t{}, c.pcidRead);
        EXPECT_EQ(data.eulaAccepted, c.eulaRead);
        ::unlink((m_dir + "/target").c_str());
    }
}

// Root keeps a trace folder it can write to and otherwise gets the prefix with its user id, here
// "/logs/vorn-user/0". Another user gets the folder with their own id even when the configured one
// is writable.
TEST_F(ConfigFolder, TraceFolderOfRootAndOfOtherUsers) {
    struct Case {
        const char* name;
        uid_t uid;
        bool folderExists;
        std::string expected;  // empty: the folder stays
    };
    const Case cases[] = {
        {"root, writable", 0, true, ""},
        {"root, missing", 0, false, "/logs/vorn-user/0"},
        {"other user, writable", 1000, true, "/logs/vorn-user/1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No test creates "missing", so the path below it does not exist.
        const std::string folder = m_dir + (c.folderExists ? "/" : "/missing/");
        qel::settings::AppSettings settings;
        settings.TraceFolder = ura::text::ConvertUtf8ToUtf16(folder);
        // The user id is passed in, so the rule for user 1000 is tested without changing the user.
        // No configuration file exists here, so the folder can come only from the settings or the
        // prefix.
        qel::loader::ReadStartupConfig(settings, nullptr, m_files, c.uid, "/logs/vorn-user/");
        EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(settings.TraceFolder), c.expected.empty() ? folder : c.expected);
    }
}

}  // namespace
