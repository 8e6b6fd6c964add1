/*
 * Checks the settings and program-info records, the single-change list and the nested arguments of
 * translated messages. Default-built records are turned into text and compared with fixed tables,
 * so a changed default shows up as a text difference. The tree tests build argument lists with
 * small helpers and print or measure them before and after copying. A counting allocator, declared
 * ahead of the objects that use it, shows whether copies keep the source's allocator and whether
 * the memory comes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "counting_allocator.h"
#include "qel_common/records/app_info.h"
#include "qel_common/records/app_settings.h"
#include "record_text.h"

namespace {

using qel::TrArgument;
using ura::types::string16_t;
using ura::types::string8_t;
using ura::types::vector_t;
using vorn::test::CountingAllocator;
using vorn::test::MembersText;
using vorn::test::RecordText;

TEST(AppSettingsDefaults, MatchTheTable) {
    const qel::settings::AppSettings settings;
    EXPECT_EQ(MembersText(settings),
              R"("/etc/samba/smb.conf", "/etc/exports", u"/var/log/ornaveld/vorn/", 0, 10, 500, 16384, false, 0, )"
              R"(false, false, false, false, false, u"", u"", false, false, false, )"
              R"("/var/opt/ornaveld/vorn/private/storage/events.db", 500000, 5, false, [], true, true, true, false, )"
              R"(100, [], 0, 30, "/var/opt/ornaveld/vorn/common/objects-backup/", 200, 90, true)");
    // The change-list test below expects this same number as settingsId; the two have to stay
    // equal for a change to address these settings.
    EXPECT_EQ(qel::settings::AppSettings::serid, 0x6009A125u);
}

TEST(AppSettingsSecrets, TheSecretTextReadsZeroWhenItsMemoryIsFreed) {
    CountingAllocator allocator;
    // The optional lets the test end the record's life at a chosen point, while the allocator that
    // inspects the freed blocks is still alive.
    std::optional<qel::settings::AppSettings> settings(std::in_place);
    settings->field15 = string16_t(u"a secret longer than the inline buffer", ura::abi_v1_allocator(&allocator));
    // Without a heap block the check for zeroed memory would pass with nothing to look at, so the
    // test stops here if the text was stored inline.
    ASSERT_EQ(allocator.LiveBlocks(), 1u);
    settings.reset();
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
    EXPECT_TRUE(allocator.AllFreedBlocksZeroed());
}

TEST(SettingsChangeList, OneChangeAddressesTheSettingsAndLeavesExtraAbsent) {
    const auto list = qel::settings::MakeSingleChange(qel::settings::AppSettings::serid, "UseQRB", "Extended");
    EXPECT_EQ(list.settingsId, 0x6009A125u);
    ASSERT_EQ(list.changes.size(), 1u);
    EXPECT_EQ(list.changes[0].name.compare("UseQRB"), 0);
    EXPECT_EQ(list.changes[0].value.compare("Extended"), 0);
    EXPECT_FALSE(list.extra.has_value());
}

// Text of an argument tree: t:text, m<number>(args).
std::string TreeText(const vector_t<TrArgument>& arguments) {
    std::string text = "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const TrArgument& a = arguments[i];
        if (i) text += ",";
        // An argument may carry a text and a nested message at once. Both are then written without
        // a separator, text first, as in "t:both partsm939(...)".
        if (a.text) text += "t:" + std::string(a.text->view());
        if (a.nested) text += "m" + std::to_string(a.nested->message) + TreeText(a.nested->arguments);
        // An argument with neither part still prints a dash, so its place in the list stays
        // visible.
        if (!a.text && !a.nested) text += "-";
    }
    return text + ")";
}

TrArgument Text(const char* text, const ura::abi_v1_allocator& allocator) {
    TrArgument a;
    a.text = string8_t(text, allocator);
    return a;
}

// The list is taken by value and moved in, so a caller that passes an rvalue builds its tree
// without copying the levels below.
TrArgument Nested(qel::Msg message, vector_t<TrArgument> arguments) {
    TrArgument a;
    a.nested = TrArgument::Nested{message, std::move(arguments)};
    return a;
}

TEST(TrArguments, ACopyOfANestedTreeIsEqualAndIndependent) {
    CountingAllocator allocator;
    const ura::abi_v1_allocator holder(&allocator);
    {
        vector_t<TrArgument> leaf(holder);
        // The text exceeds the inline buffer and therefore takes a block from the counting
        // allocator, which makes a leaked or shared string visible in the counts.
        leaf.push_back(Text("a leaf text longer than sixteen", holder));
        leaf.push_back(TrArgument{});
        vector_t<TrArgument> middle(holder);
        middle.push_back(Nested(379, std::move(leaf)));
        vector_t<TrArgument> top(holder);
        top.push_back(Text("top", holder));
        TrArgument both = Nested(939, std::move(middle));
        both.text = string8_t("both parts", holder);
        top.push_back(std::move(both));

        const std::string expected = "(t:top,t:both partsm939(m379(t:a leaf text longer than sixteen,-)))";
        ASSERT_EQ(TreeText(top), expected);
        // This is the baseline with just the source tree alive; the count must return to it once
        // the copy is gone.
        const std::size_t blocks = allocator.LiveBlocks();
        {
            vector_t<TrArgument> copy(top);
            EXPECT_EQ(TreeText(copy), expected);
            EXPECT_EQ(copy.get_allocator().get(), &allocator);
            EXPECT_GT(allocator.LiveBlocks(), blocks);
            // The path goes through the argument with both parts, message 939 and message 379 down
            // to the leaf. A copy that shared some level with its source would change the source's
            // text here.
            copy[1].nested->arguments[0].nested->arguments[0].text = string8_t("changed");
            EXPECT_EQ(TreeText(top), expected) << "the source is not touched through the copy";
        }
        EXPECT_EQ(allocator.LiveBlocks(), blocks);

        qel::ValidationMessages messages(holder);
        // The braces copy the tree into the message, and copying the message list then copies it
        // once more, through the enclosing records.
        messages.push_back(qel::TranslatedMessage{6, top});
        qel::ValidationMessages copied(messages);
        EXPECT_EQ(TreeText(copied[0].arguments), expected);
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

// A chain of `levels` argument lists, each holding one argument whose nested message holds the next.
vector_t<TrArgument> Chain(int levels, const ura::abi_v1_allocator& allocator) {
    // The remaining level count doubles as the message number. Chain(3) gives a list whose
    // argument nests message 3, its list nests message 2, and the list inside that nests nothing:
    // three lists in all. The lists are handed on as temporaries, because a copy would throw for
    // chains beyond the depth limit.
    vector_t<TrArgument> list(allocator);
    list.push_back(Text("a text longer than the inline room", allocator));
    if (levels > 1) list[0].nested = TrArgument::Nested{levels, Chain(levels - 1, allocator)};
    return list;
}

int Levels(const vector_t<TrArgument>& arguments) {
    // A list without nested messages counts as one level, even when it is empty, so
    // Levels(Chain(n)) equals n.
    int deepest = 0;
    for (const TrArgument& a : arguments)
        if (a.nested) deepest = std::max(deepest, Levels(a.nested->arguments));
    return deepest + 1;
}

// Trees come from the service, and copying or releasing one recurses per level: a few
// thousand levels overflowed the stack. A copy takes at most 64 levels and refuses deeper
// trees, leaving nothing behind; the limit holds again for the next copy.
TEST(TrArguments, CopiesRefuseTreesDeeperThanTheLimit) {
    struct Case {
        const char* name;
        int levels;
        bool copies;
    };
    // The two rows around the boundary follow the constant. The last row is a plain number and has
    // to stay above the limit if that is ever raised.
    const Case cases[] = {
        {"flat", 1, true},
        {"at the limit", qel::kMaxTrArgumentDepth, true},
        {"one level past the limit", qel::kMaxTrArgumentDepth + 1, false},
        {"far past the limit", 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingAllocator allocator;
        const ura::abi_v1_allocator holder(&allocator);
        {
            qel::ValidationMessages messages(holder);
            messages.push_back(qel::TranslatedMessage{6, Chain(c.levels, holder)});
            // Confirms that the tree was built to its full depth, so that a refusal below comes
            // from copying.
            ASSERT_EQ(Levels(messages[0].arguments), c.levels);
            const std::size_t blocks = allocator.LiveBlocks();
            if (c.copies) {
                const qel::ValidationMessages copy(messages);
                EXPECT_EQ(Levels(copy[0].arguments), c.levels);
                EXPECT_EQ(TreeText(copy[0].arguments), TreeText(messages[0].arguments));
            } else {
                EXPECT_THROW({ const qel::ValidationMessages copy(messages); }, std::length_error);
                // Copying one argument is limited as well. With 65 levels the argument copied here
                // has 64 lists beneath it and is refused.
                EXPECT_THROW({ const TrArgument copy(messages[0].arguments[0]); }, std::length_error);
                // Assignment has to refuse before it changes its target, which therefore stays
                // empty.
                qel::TranslatedMessage target;
                EXPECT_THROW(target = messages[0], std::length_error);
                EXPECT_TRUE(target.arguments.empty());
            }
            EXPECT_EQ(allocator.LiveBlocks(), blocks) << "a refused copy leaves nothing behind";
            // A depth count left raised by the exceptions above would make this copy fail, though
            // its tree is exactly at the limit.
            const vector_t<TrArgument> fits(Chain(qel::kMaxTrArgumentDepth, holder));
            EXPECT_EQ(Levels(vector_t<TrArgument>(fits)), qel::kMaxTrArgumentDepth);
        }
        EXPECT_EQ(allocator.LiveBlocks(), 0u);
    }
}

TEST(AppInfoDefaults, MatchTheTable) {
    const qel::AppInfo info;
    EXPECT_EQ(MembersText(info),
              R"("12.3.0.1162", 0, 0, 0, 0, 0, "", 0, 0, false, 0, 0, 0, 0, 0, 0, "", false, 0, "", false, )"
              R"(0, 0, 1, 0, 1, 0, true, 0, "", 0, "", [], false, false, 2)");
    // The parts that hold message trees, and the arrays, are checked member by member.
    EXPECT_EQ(info.message.message, 0);
    EXPECT_TRUE(info.message.arguments.empty());
    for (const auto& entry : info.field22) {
        EXPECT_EQ(entry.first.message, 0);
        EXPECT_TRUE(entry.first.arguments.empty());
        EXPECT_EQ(entry.second.message, 0);
        EXPECT_TRUE(entry.second.arguments.empty());
        EXPECT_EQ(entry.value, 0);
    }
    for (const auto& state : info.taskStates) {
        EXPECT_FALSE(state.enabled);
        EXPECT_EQ(state.availability, 0);
    }
    EXPECT_EQ(qel::GetBasesState(info), 0);

    std::string slots;
    // The result maps a slot's position to a task id: slot 0 gives 1, slot 9 gives 20, slots 11 to
    // 14 give 0 and slot 15 gives 26.
    for (std::size_t i = 0; i < 16; ++i) slots += std::to_string(qel::TaskIdOfStateSlot(i)) + " ";
    EXPECT_EQ(slots, "1 0 11 12 13 14 15 16 17 20 21 0 0 0 0 26 ");
}

TEST(AppInfo, MessagesWithNestedArgumentsReleaseEveryLevel) {
    CountingAllocator allocator;
    const ura::abi_v1_allocator holder(&allocator);
    {
        qel::AppInfo info;
        vector_t<TrArgument> inner(holder);
        inner.push_back(Text("inner argument, long enough", holder));
        vector_t<TrArgument> outer(holder);
        outer.push_back(Nested(6, std::move(inner)));
        // The tree is copied here and again on the next line, so three independent trees draw on
        // the allocator and have to be released when the block ends.
        info.message.arguments = outer;
        info.field22[3].second.arguments = outer;
        info.basesInfo.state = 2;
        EXPECT_EQ(qel::GetBasesState(info), 2);
        // Shows that blocks were really taken, without which the zero at the end would mean
        // nothing.
        EXPECT_GT(allocator.LiveBlocks(), 0u);
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

}  // namespace
