// The record decoders both sides of the service's connection share: the first byte picks the
// record, the rest is its JSON text. Whatever decodes must round-trip: decode, encode, decode
// again, encode again, and the two encodings are the same bytes. A malformed record may only
// throw the codec's own error.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "codec.h"
#include "framing.h"
#include "settings_codec.h"
#include "state_codec.h"
#include "task_codec.h"

namespace {

namespace codec = product_service::codec;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

using RoundTrip = std::function<Json::Value(const Json::Value&)>;

// Decode then encode, for each record.
const RoundTrip kRecords[] = {
    [](const Json::Value& v) { return codec::EncodeEvent(codec::DecodeEvent(v)); },
    [](const Json::Value& v) { return codec::EncodeEventFilter(codec::DecodeEventFilter(v)); },
    [](const Json::Value& v) { return codec::EncodeEventStoreQuery(codec::DecodeEventStoreQuery(v)); },
    [](const Json::Value& v) { return codec::EncodeUserCred(codec::DecodeUserCred(v)); },
    [](const Json::Value& v) { return codec::EncodeValidationMessages(codec::DecodeValidationMessages(v)); },
    [](const Json::Value& v) { return codec::EncodeVariant(codec::DecodeVariant(v)); },
    [](const Json::Value& v) { return codec::EncodeString8(codec::DecodeString8(v)); },
    [](const Json::Value& v) { return codec::EncodeString16(codec::DecodeString16(v)); },
    [](const Json::Value& v) {
        codec::WireStruct settings;
        const qel::core::TaskInfo task = codec::DecodeTaskInfo(v, &settings);
        return codec::EncodeTaskInfo(task, settings);
    },
    [](const Json::Value& v) { return codec::EncodeTaskSchedule(codec::DecodeTaskSchedule(v)); },
    [](const Json::Value& v) { return codec::EncodeScanStatistic(codec::DecodeScanStatistic(v)); },
    [](const Json::Value& v) {
        codec::WireStruct settings;
        const qel::OxsStatistic statistic = codec::DecodeOxsStatistic(v, &settings);
        return codec::EncodeOxsStatistic(statistic, settings);
    },
    [](const Json::Value& v) { return codec::EncodeWireStruct(codec::DecodeWireStruct(v)); },
    [](const Json::Value& v) {
        return codec::EncodeWireStruct(codec::EncodeSettings(codec::DecodeSettings(codec::DecodeWireStruct(v))));
    },
    [](const Json::Value& v) { return codec::EncodeAppInfo(codec::DecodeAppInfo(v)); },
    [](const Json::Value& v) { return codec::EncodeAppSettings(codec::DecodeAppSettings(v)); },
    [](const Json::Value& v) { return codec::EncodePolicy(codec::DecodePolicy(v)); },
    [](const Json::Value& v) { return codec::EncodeSettingsChangeList(codec::DecodeSettingsChangeList(v)); },
    [](const Json::Value& v) { return codec::EncodeSettingsRequestContext(codec::DecodeSettingsRequestContext(v)); },
    [](const Json::Value& v) { return codec::EncodeBackupItems(codec::DecodeBackupItems(v)); },
    [](const Json::Value& v) { return codec::EncodeQBSettings(codec::DecodeQBSettings(v)); },
    [](const Json::Value& v) { return codec::EncodeSystemWatcherSection(codec::DecodeSystemWatcherSection(v)); },
};
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

// The bytes a value goes on the wire as.
std::string Wire(const Json::Value& value) {
    Json::Value wrapper(Json::objectValue);
    wrapper["v"] = value;
    return codec::EncodeFrame(wrapper);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const RoundTrip& roundTrip = kRecords[data[0] % kRecordCount];
    // Wrapped, so a record of any JSON type goes through the parser the service uses.
    Json::Value document;
    if (!codec::ParseDocument("{\"v\":" + std::string(reinterpret_cast<const char*>(data + 1), size - 1) + "}",
                              document, nullptr, 16384))
        return 0;
    Json::Value first;
    try {
        first = roundTrip(document["v"]);
    } catch (const codec::CodecError&) {
        return 0;
    }
    // What was encoded decodes again, to the same bytes.
    const Json::Value second = roundTrip(first);
    Check(Wire(first) == Wire(second));
    return 0;
}
