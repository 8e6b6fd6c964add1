// The task records' wire form: what one side writes the other reads back unchanged, and a
// malformed record fails the call instead of yielding a half-filled one.

#include "task_codec.h"

#include <gtest/gtest.h>

#include "codec.h"
#include "framing.h"

namespace {

namespace codec = product_service::codec;

// Gives a test a JSON value from literal text, so that a row can spell out a wire record the
// encoders would not produce.
Json::Value Parse(const char* text) {
    Json::Value value;
    codec::ParseDocument(text, value);
    return value;
}

// Fills the members that plain in the first test leaves at their defaults, with values at the edge
// of their ranges. MalformedRecordsThrow also uses it as the well-formed starting point.
qel::core::TaskInfo Temporary() {
    qel::core::TaskInfo task;
    // 2^64 - 1 fits neither a signed 64-bit integer nor a double exactly, so a detour through
    // either would change the id.
    task.taskId = UINT64_MAX;
    task.taskName = u"Custom_Scan_1001";
    task.taskType = u"ODS";
    task.state = 3;
    task.isTemporary = true;
    task.lastStartTime = -1;
    // The accented letter is one UTF-16 unit but two bytes in UTF-8, so a slip in the text
    // conversion would alter the name.
    task.owner = qel::core::TaskOwner{1000, u"us\u00e9r"};
    task.cannotBeDeleted = false;
    return task;
}

TEST(TaskCodec, TaskRecordsCrossUnchanged) {
    qel::core::TaskInfo plain;
    plain.taskId = 2;
    plain.taskName = u"Scan_My_Computer";
    plain.groupTaskId = u"GroupScan";
    // Settings are handed to the encoder beside the task and come back through the decoder's
    // second argument, so they are compared apart from the task's own members.
    const codec::WireStruct settings{0xE81B1607, Parse(R"({"scopes":["/"],"custom":true})")};
    for (const qel::core::TaskInfo& task : {plain, Temporary()}) {
        codec::WireStruct back;
        const qel::core::TaskInfo decoded = codec::DecodeTaskInfo(codec::EncodeTaskInfo(task, settings), &back);
        EXPECT_EQ(decoded.taskId, task.taskId);
        EXPECT_EQ(decoded.taskName, task.taskName);
        EXPECT_EQ(decoded.taskType, task.taskType);
        EXPECT_EQ(decoded.state, task.state);
        EXPECT_EQ(decoded.isTemporary, task.isTemporary);
        EXPECT_EQ(decoded.lastStartTime, task.lastStartTime);
        // Presence is compared on its own because the check below runs only when the original has
        // an owner. An owner invented for plain, which has none, would otherwise go unnoticed.
        EXPECT_EQ(decoded.owner.has_value(), task.owner.has_value());
        if (task.owner) {
            EXPECT_TRUE(decoded.owner->Tie() == task.owner->Tie());
        }
        EXPECT_EQ(decoded.groupTaskId, task.groupTaskId);
        EXPECT_EQ(decoded.cannotBeDeleted, task.cannotBeDeleted);
        EXPECT_EQ(back.serid, settings.serid);
        EXPECT_EQ(back.fields, settings.fields);
    }
}

TEST(TaskCodec, StatisticsKeepTheirTypeAndFullCounters) {
    qel::OxsStatistic statistic;
    statistic.taskId = 1001;
    statistic.taskName = u"Custom_Scan_1001";
    statistic.statisticsTime = -1;  // all bits: "now"
    statistic.isTemporary = true;
    // Each value needs more than 32 bits and differs from its neighbours: slot 3 holds
    // 1099511627779. A truncated counter or two swapped ones would therefore show.
    for (int i = 0; i < 12; ++i) statistic.counters.counters[i] = (std::int64_t{1} << 40) + i;
    // Replaces the last slot's value with the most negative one, which covers the sign as well as
    // the width.
    statistic.counters.counters[11] = INT64_MIN;
    const qel::OxsStatistic back = codec::DecodeOxsStatistic(codec::EncodeOxsStatistic(statistic, {}));
    EXPECT_EQ(back.taskId, statistic.taskId);
    EXPECT_EQ(back.statisticsTime, -1);
    EXPECT_TRUE(back.isTemporary);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(back.counters.counters[i], statistic.counters.counters[i]) << i;

    qel::TaskSchedule schedule;
    schedule.field2 = u"daily";
    const qel::TaskSchedule scheduleBack = codec::DecodeTaskSchedule(codec::EncodeTaskSchedule(schedule));
    EXPECT_TRUE(scheduleBack.Tie() == schedule.Tie());
}

// The whole call sits in a function without a result, so rows for different decoders share one
// loop and nothing is decoded until the loop runs the row.
struct Malformed {
    const char* name;
    std::function<void()> decode;
};

TEST(TaskCodec, MalformedRecordsThrow) {
    // Each task row changes just one member of this record, so the exception can be put down to
    // that member.
    const Json::Value good = codec::EncodeTaskInfo(Temporary(), {});
    const auto without = [&](const char* member) {
        Json::Value copy = good;
        copy.removeMember(member);
        return copy;
    };
    const auto with = [&](const char* member, Json::Value value) {
        Json::Value copy = good;
        copy[member] = value;
        return copy;
    };
    // The counter rows sit just outside the accepted form: eleven values where a statistic has
    // twelve, and 2^64 - 1, which is above the signed 64-bit maximum of 2^63 - 1.
    const Malformed rows[] = {
        {"task id missing", [&] { codec::DecodeTaskInfo(without("taskId")); }},
        {"negative task id", [&] { codec::DecodeTaskInfo(with("taskId", -1)); }},
        {"state as text", [&] { codec::DecodeTaskInfo(with("state", "Started")); }},
        {"owner without a name", [&] { codec::DecodeTaskInfo(with("owner", Parse(R"({"userId":1})"))); }},
        {"settings without fields", [&] { codec::DecodeTaskInfo(with("settings", Parse(R"({"serid":1})"))); }},
        {"settings of type 0", [&] { codec::DecodeTaskInfo(with("settings", Parse(R"({"serid":0,"fields":{}})"))); }},
        {"eleven counters", [&] { codec::DecodeScanStatistic(Parse("[0,0,0,0,0,0,0,0,0,0,0]")); }},
        {"counter past 64 bits",
         [&] { codec::DecodeScanStatistic(Parse("[0,0,0,0,0,0,0,0,0,0,0,18446744073709551615]")); }},
        {"statistics of another type",
         [&] {
             // A well-formed record with a type id and fields, so it is the type that has to be
             // refused and not the shape.
             codec::DecodeOxsStatistic(codec::EncodeWireStruct({0xE81B1607, Json::Value(Json::objectValue)}));
         }},
        {"schedule of five values", [&] { codec::DecodeTaskSchedule(Parse(R"([6,"",99,true,false])")); }},
    };
    // Only CodecError passes. An exception of another type, such as one from the JSON library,
    // fails the row.
    for (const Malformed& row : rows) EXPECT_THROW(row.decode(), codec::CodecError) << row.name;
}

}  // namespace
