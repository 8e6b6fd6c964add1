// The maps parser decides which mappings the permission check looks at: only executable
// mappings of files, each file's entries sharing one record, paths kept as the kernel wrote them.

#include "procfs_parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "ura/rtl/object.h"

namespace {

using app_core::standin::ParseProcMaps;

// Input for the table test, one line per case: a program mapped twice, a deleted library, a path
// with a blank, an anonymous mapping, and two bracketed names with inode 0. The tests parse such
// text from a stream, check that broken lines are refused, and finally read the live process
// through the parser interface.
const char kMaps[] =
    "55d0a0000000-55d0a0001000 r--p 00000000 08:01 1234 /usr/bin/prog\n"
    "55d0a0001000-55d0a0002000 r-xp 00001000 08:01 1234 /usr/bin/prog\n"
    "7f0000000000-7f0000001000 r-xp 00000000 08:01 99 /usr/lib/libx.so (deleted)\n"
    "7f0000002000-7f0000003000 r--p 00000000 08:01 77 /opt/with blank/data.bin\n"
    "7f0000004000-7f0000005000 rw-p 00000000 00:00 0 \n"
    "7ffc00000000-7ffc00001000 r-xp 00000000 00:00 0 [vdso]\n"
    "7ffd00000000-7ffd00001000 rw-p 00000000 00:00 0 [stack]\n";

TEST(ProcMapsParser, MarksOnlyExecutableFileMappings) {
    std::istringstream text(kMaps);
    procfs::procfsMaps maps;
    ASSERT_TRUE(ParseProcMaps(text, maps));
    // One entry per line, keyed by start address, even though both /usr/bin/prog entries point to
    // the same record.
    ASSERT_EQ(maps.size(), 7u);

    struct Row {
        const char* name;
        std::uint64_t key;
        const char* path;
        bool checked;
    };
    // The first row is mapped r--p yet expects true: it shares its record with the r-xp part at
    // 0x55d0a0001000, which marks both. The vdso is r-xp too, but its inode is 0, so it stays
    // unchecked.
    const Row rows[] = {
        {"program, readable part", 0x55d0a0000000, "/usr/bin/prog", true},
        {"program, code part", 0x55d0a0001000, "/usr/bin/prog", true},
        {"deleted library keeps its suffix", 0x7f0000000000, "/usr/lib/libx.so (deleted)", true},
        {"data file with a blank, not executable", 0x7f0000002000, "/opt/with blank/data.bin", false},
        {"anonymous", 0x7f0000004000, "", false},
        {"vdso is executable but no file", 0x7ffc00000000, "[vdso]", false},
        {"stack", 0x7ffd00000000, "[stack]", false},
    };
    for (const Row& row : rows) {
        const auto found = maps.find(row.key);
        // Must stop the test here, since the next line dereferences the iterator.
        ASSERT_NE(found, maps.end()) << row.name;
        const procfs::ProcMapsRecord& record = *found->second;
        EXPECT_EQ(record.mapPath.view(), row.path) << row.name;
        const bool checked = record.mapNumber != 0 && (record.mapFlags & 0xF0) != 0;
        EXPECT_EQ(checked, row.checked) << row.name;
    }
    // One record per file, so a decided check clears every entry of that file.
    EXPECT_EQ(maps.at(0x55d0a0000000).get(), maps.at(0x55d0a0001000).get());
}

TEST(ProcMapsParser, MalformedLinesAreRefused) {
    // Each line breaks a single field: a start address that is not hex, a device without its
    // colon, permissions of two characters, an inode that is not a number.
    for (const char* bad : {"zz-10 r-xp 0 08:01 1 /x\n", "1000-2000 r-xp 0 0801 1 /x\n", "1000-2000 rx 0 08:01 1 /x\n",
                            "1000-2000 r-xp 0 08:01 inode /x\n"}) {
        std::istringstream text(bad);
        procfs::procfsMaps maps;
        EXPECT_FALSE(ParseProcMaps(text, maps)) << bad;
    }
}

TEST(ProcMapsParser, ReadsThisProcessThroughTheInterface) {
    ura::objptr_t<procfs::IParser> parser;
    ASSERT_EQ(app_core::standin::CreateProcParser(ura::AsOut(parser.Ref())), ura::sOk);
    procfs::procfsMaps maps;
    ASSERT_EQ(parser->GetMaps(::getpid(), &maps), ura::sOk);
    bool sawExecutableFile = false;
    // One hit is enough: a running process has at least its own code mapped executable from a
    // file.
    for (const auto& [start, record] : maps)
        sawExecutableFile |= record->mapNumber != 0 && (record->mapFlags & procfs::kExecutableFile) != 0;
    EXPECT_TRUE(sawExecutableFile);
    // No process has a negative id, so the call must report failure as a negative result.
    EXPECT_LT(parser->GetMaps(-1, &maps), 0);
}

}  // namespace
