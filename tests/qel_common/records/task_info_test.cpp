/*
 * Compares default-constructed task and statistics records with transcribed tables, then checks
 * that copying a task is deep and leak-free. The copy test places its long texts and its settings
 * structure on one counting allocator, so block counts show both where a copy allocates and
 * whether everything is returned.
 */
#include "qel_common/records/task_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "counting_allocator.h"
#include "record_text.h"
#include "sample_struct.h"

namespace {

using ura::types::string16_t;
using vorn::test::CountingAllocator;
using vorn::test::MembersText;
using vorn::test::RecordText;

// The optional entry leads with a 32-bit value in the service's record; a 64-bit member here
// read and wrote a different record.
static_assert(std::is_same_v<decltype(qel::core::TaskExtraEntry::value), std::int32_t>);

TEST(TaskRecordDefaults, MatchTheirTables) {
    const qel::gui::TaskInfo task;
    EXPECT_EQ(MembersText(task),
              R"(0, 0, u"", u"", 7, false, false, none, 0, 0, 0, 0, 3, 2, 2, none, none, none, none, u"", none, none, )"
              R"("", none)");
    EXPECT_TRUE(task.settings.empty());
    // The schedule is compared on its own because the text of the task above has no braced part
    // for it.
    EXPECT_EQ(MembersText(task.schedule), R"(6, u"", 99, true, false, 120)");
    EXPECT_EQ(RecordText(task.canBeStarted) + RecordText(task.canBeStopped) + RecordText(task.hasRemoteTask) +
                  RecordText(task.hasRemoteStatistics),
              "falsefalsefalsefalse");
    EXPECT_FALSE(task.localStatistics.has_value());

    const qel::OxsStatistic statistics;
    for (const auto counter : statistics.counters.counters) EXPECT_EQ(counter, 0);
    EXPECT_EQ(qel::kOxsStatisticMetaInfo.id, 0xD68120EDu);
}

// Task rows are copied between the actions object and the models; every copy must give
// back exactly what it took, settings structures included.
TEST(TaskRecordCopies, ShareTheSourceAllocatorsAndReleaseEverything) {
    // Declared outside the block below so that it outlives the records that return memory to it.
    CountingAllocator allocator;
    const ura::abi_v1_allocator holder(&allocator);
    {
        qel::gui::TaskInfo task;
        task.taskName = string16_t(u"Scan_My_Computer, a long name", holder);
        task.owner = qel::core::TaskOwner{1000, string16_t(u"a user name longer than inline", holder)};
        task.field18 =
            qel::core::TaskExtraEntry{1, string16_t(u"an extra text longer than inline", holder), 2, true, false, 3};
        const vorn::test::SampleStruct sample(5);
        task.settings.assign(&sample, &vorn::test::kSampleMeta, ura::objptr_t<ura::IAllocator>(&allocator));
        task.localStatistics.emplace();
        task.localStatistics->taskType = string16_t(u"ODS type text, long enough", holder);
        task.localStatistics->settings = task.settings;
        // Baseline taken once the task is completely filled; anything added to the task later
        // would upset the doubling check below.
        const std::size_t blocks = allocator.LiveBlocks();
        {
            const qel::gui::TaskInfo copy(task);
            EXPECT_EQ(copy.taskName.get_allocator().get(), &allocator);
            EXPECT_EQ(copy.owner->userName.compare(u"a user name longer than inline"), 0);
            EXPECT_EQ(copy.field18->text.get_allocator().get(), &allocator);
            EXPECT_EQ(static_cast<vorn::test::SampleStruct*>(copy.settings.value())->value, 5);
            // A different address with the same value 5 shows that the structure was cloned, not
            // shared.
            EXPECT_NE(copy.settings.value(), task.settings.value());
            // Every block of the source needs a counterpart from the same allocator. A member that
            // fell back to another allocator would leave the count below double.
            EXPECT_EQ(allocator.LiveBlocks(), 2 * blocks);
            // Made after the count, since this further copy may take blocks of its own.
            const qel::core::TaskInfo sliced = copy;
            EXPECT_EQ(sliced.taskName.compare(copy.taskName), 0);
        }
        EXPECT_EQ(allocator.LiveBlocks(), blocks);
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
    // Checked after the block, when the local sample and the clones held by the records are all
    // gone.
    EXPECT_EQ(vorn::test::SampleStruct::live, 0);
}

}  // namespace
