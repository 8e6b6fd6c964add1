/*
 * Turns task records, schedules and statistics into JSON and back, with settings carried as a type
 * id plus named fields. Every settings value passes through the WireStruct pair, and a statistics
 * record is itself such a structure with a second one nested in its fields. Schedules and counters
 * are bare arrays in which position gives the meaning, so their order is part of the format. Unset
 * optionals are written as null rather than left out, because the decoders require the member to
 * be there.
 */
#include "task_codec.h"

#include "codec.h"

namespace product_service::codec {

namespace {

const Json::Value& ObjectOf(const Json::Value& object, const char* name) {
    const Json::Value& value = Member(object, name);
    if (!value.isObject()) throw CodecError(std::string("member '") + name + "' is not an object");
    return value;
}

}  // namespace

Json::Value EncodeWireStruct(const WireStruct& value) {
    // Type 0 becomes null whatever the fields hold, so fields set without a serid do not cross.
    if (value.serid == 0) return Json::Value();
    Json::Value wire(Json::objectValue);
    wire["serid"] = Json::UInt(value.serid);
    wire["fields"] = value.fields;
    return wire;
}

WireStruct DecodeWireStruct(const Json::Value& value) {
    WireStruct decoded;
    // Null gives the default structure: serid 0 and an empty object as fields.
    if (value.isNull()) return decoded;
    decoded.serid = UInt32Of(value, "serid");
    // The empty structure has one wire form, null; an object that says serid 0 is refused rather
    // than taken as a second form.
    if (decoded.serid == 0) throw CodecError("a structure of type 0 is not null");
    decoded.fields = ObjectOf(value, "fields");
    return decoded;
}

// The settings come from the parameter; the task record's own settings are not read here, so the
// caller must convert them first.
Json::Value EncodeTaskInfo(const qel::core::TaskInfo& task, const WireStruct& settings) {
    Json::Value wire(Json::objectValue);
    wire["taskId"] = Json::UInt64(task.taskId);
    wire["taskName"] = EncodeString16(task.taskName);
    wire["taskType"] = EncodeString16(task.taskType);
    wire["state"] = task.state;
    wire["settings"] = EncodeWireStruct(settings);
    wire["isTemporary"] = task.isTemporary;
    wire["lastStartTime"] = Json::Int64(task.lastStartTime);
    if (task.owner) {
        wire["owner"]["userId"] = task.owner->userId;
        wire["owner"]["userName"] = EncodeString16(task.owner->userName);
    } else {
        wire["owner"] = Json::Value();
    }
    wire["groupTaskId"] = EncodeString16(task.groupTaskId);
    // Three states cross: null for unset, true and false. Both arms are spelled as Json::Value
    // because the conditional needs one common type.
    wire["cannotBeDeleted"] = task.cannotBeDeleted ? Json::Value(*task.cannotBeDeleted) : Json::Value();
    return wire;
}

qel::core::TaskInfo DecodeTaskInfo(const Json::Value& value, WireStruct* settings) {
    qel::core::TaskInfo task;
    task.taskId = UInt64Of(value, "taskId");
    task.taskName = DecodeString16(Member(value, "taskName"));
    task.taskType = DecodeString16(Member(value, "taskType"));
    task.state = Int32Of(value, "state");
    // Decoded even when the caller passes no pointer, so malformed settings fail the call either
    // way. The output is assigned before the later members are read, so it may already be changed
    // when one of those throws.
    const WireStruct decoded = DecodeWireStruct(Member(value, "settings"));
    if (settings) *settings = decoded;
    task.isTemporary = BoolOf(value, "isTemporary");
    task.lastStartTime = Int64Of(value, "lastStartTime");
    const Json::Value& owner = Member(value, "owner");
    if (!owner.isNull())
        task.owner = qel::core::TaskOwner{Int32Of(owner, "userId"), DecodeString16(Member(owner, "userName"))};
    task.groupTaskId = DecodeString16(Member(value, "groupTaskId"));
    const Json::Value& cannotBeDeleted = Member(value, "cannotBeDeleted");
    if (!cannotBeDeleted.isNull()) task.cannotBeDeleted = BoolOf(value, "cannotBeDeleted");
    return task;
}

Json::Value EncodeTaskSchedule(const qel::TaskSchedule& schedule) {
    Json::Value wire(Json::arrayValue);
    wire.append(schedule.field1);
    wire.append(EncodeString16(schedule.field2));
    wire.append(schedule.field3);
    wire.append(schedule.field4);
    wire.append(schedule.field5);
    wire.append(schedule.field6);
    return wire;
}

qel::TaskSchedule DecodeTaskSchedule(const Json::Value& value) {
    // The array test comes first because the index reads after it are meant for arrays. Element 1,
    // the text, is not tested here; DecodeString16 deals with it.
    if (!value.isArray() || value.size() != 6 || !value[0].isInt() || !value[2].isInt() || !value[3].isBool() ||
        !value[4].isBool() || !value[5].isInt())
        throw CodecError("a schedule is six values: number, text, number, flag, flag, number");
    qel::TaskSchedule schedule;
    schedule.field1 = value[0].asInt();
    schedule.field2 = DecodeString16(value[1]);
    schedule.field3 = value[2].asInt();
    schedule.field4 = value[3].asBool();
    schedule.field5 = value[4].asBool();
    schedule.field6 = value[5].asInt();
    return schedule;
}

Json::Value EncodeScanStatistic(const qel::ScanStatistic& statistic) {
    Json::Value wire(Json::arrayValue);
    for (std::int64_t counter : statistic.counters) wire.append(Json::Int64(counter));
    return wire;
}

qel::ScanStatistic DecodeScanStatistic(const Json::Value& value) {
    // The count follows the record's array: twelve counters of 8 bytes are 96 bytes, and 96 / 8 =
    // 12. The number in the error text is written by hand.
    constexpr Json::ArrayIndex kCount = sizeof(qel::ScanStatistic::counters) / sizeof(std::int64_t);
    if (!value.isArray() || value.size() != kCount) throw CodecError("scan statistics are 12 counters");
    qel::ScanStatistic statistic;
    for (Json::ArrayIndex i = 0; i < kCount; ++i) {
        // Tested before the conversion so that a bad counter is reported as CodecError and not as
        // jsoncpp's own exception.
        if (!value[i].isInt64()) throw CodecError("a scan counter is not a 64-bit number");
        statistic.counters[i] = value[i].asInt64();
    }
    return statistic;
}

Json::Value EncodeOxsStatistic(const qel::OxsStatistic& statistic, const WireStruct& settings) {
    WireStruct wire;
    wire.serid = qel::OxsStatistic::serid;
    Json::Value& fields = wire.fields;
    fields["taskId"] = Json::UInt64(statistic.taskId);
    fields["taskName"] = EncodeString16(statistic.taskName);
    fields["taskType"] = EncodeString16(statistic.taskType);
    fields["statisticsTime"] = Json::Int64(statistic.statisticsTime);
    fields["isTemporary"] = statistic.isTemporary;
    // The task's settings form a structure of their own inside this one, with their own serid, or
    // null when empty.
    fields["settings"] = EncodeWireStruct(settings);
    fields["counters"] = EncodeScanStatistic(statistic.counters);
    return EncodeWireStruct(wire);
}

qel::OxsStatistic DecodeOxsStatistic(const Json::Value& value, WireStruct* settings) {
    const WireStruct wire = DecodeWireStruct(value);
    // Checked before any field is read, since the fields only make sense for this type. A null
    // value arrives here as serid 0 and is refused too.
    if (wire.serid != qel::OxsStatistic::serid) throw CodecError("the structure is no task statistics record");
    const Json::Value& fields = wire.fields;
    qel::OxsStatistic statistic;
    statistic.taskId = UInt64Of(fields, "taskId");
    statistic.taskName = DecodeString16(Member(fields, "taskName"));
    statistic.taskType = DecodeString16(Member(fields, "taskType"));
    statistic.statisticsTime = Int64Of(fields, "statisticsTime");
    statistic.isTemporary = BoolOf(fields, "isTemporary");
    // As in DecodeTaskInfo, the settings are checked even when the caller does not ask for them.
    const WireStruct decoded = DecodeWireStruct(Member(fields, "settings"));
    if (settings) *settings = decoded;
    statistic.counters = DecodeScanStatistic(Member(fields, "counters"));
    return statistic;
}

}  // namespace product_service::codec
