#pragma once

// The task manager's records on the wire: task records, schedules, statistics and the settings
// any-structures, which cross as their serialisation id and their fields by name:
//
//   Json::Value wire = codec::EncodeTaskInfo(task, settings);
//   codec::WireStruct settingsBack;
//   qel::core::TaskInfo back = codec::DecodeTaskInfo(wire, &settingsBack);
//
// Same rules as codec.h: unknown members are ignored, a missing or mistyped one throws.

#include <json/value.h>

#include <cstdint>

#include "qel_common/records/task_info.h"

namespace product_service::codec {

// An any-structure: serid 0 is the empty one (null on the wire).
struct WireStruct {
    std::uint32_t serid = 0;
    Json::Value fields{Json::objectValue};
};

Json::Value EncodeWireStruct(const WireStruct& value);
WireStruct DecodeWireStruct(const Json::Value& value);

// Every member but settings, which travels beside them as a WireStruct.
Json::Value EncodeTaskInfo(const qel::core::TaskInfo& task, const WireStruct& settings);
qel::core::TaskInfo DecodeTaskInfo(const Json::Value& value, WireStruct* settings = nullptr);

Json::Value EncodeTaskSchedule(const qel::TaskSchedule& schedule);
qel::TaskSchedule DecodeTaskSchedule(const Json::Value& value);

// The twelve counters in order.
Json::Value EncodeScanStatistic(const qel::ScanStatistic& statistic);
qel::ScanStatistic DecodeScanStatistic(const Json::Value& value);

// An OxsStatistic as the any-structure of type 0xD68120ED; DecodeOxsStatistic throws when the
// structure is of another type.
Json::Value EncodeOxsStatistic(const qel::OxsStatistic& statistic, const WireStruct& settings);
qel::OxsStatistic DecodeOxsStatistic(const Json::Value& value, WireStruct* settings = nullptr);

}  // namespace product_service::codec
