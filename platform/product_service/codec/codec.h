#pragma once

// One JSON codec per record that crosses a product-service interface, used by the service and
// by the loader library's client alike, so both sides read exactly what the other wrote.
//
//   Json::Value wire = codec::EncodeEvent(event);
//   qel::Event back = codec::DecodeEvent(wire);   // throws codec::CodecError when malformed
//
// Variants keep their tag; 8-bit strings that are not valid UTF-8 and UTF-16 strings with lone
// surrogates travel in a tagged form, so every string crosses unchanged. Unknown members are
// ignored; a missing or mistyped member throws CodecError.

#include <json/value.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "qel_common/records/app_settings.h"
#include "qel_common/records/event.h"
#include "qel_common/records/event_filter.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/user_cred.h"
#include "ura/types/string.h"
#include "ura/types/variant.h"

namespace product_service::codec {

class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deepest tree of nested message arguments either side accepts.
constexpr int kMaxArgumentDepth = 64;

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(const char* text, std::size_t size);

Json::Value EncodeString8(const ura::types::string8_t& text);
ura::types::string8_t DecodeString8(const Json::Value& value);
Json::Value EncodeString16(const ura::types::string16_t& text);
// 100-ns ticks since 1601-01-01 UTC of POSIX seconds, the form times take in records.
std::int64_t FileTimeOf(std::int64_t posixSeconds);

ura::types::string16_t DecodeString16(const Json::Value& value);

// Throws CodecError for values that cannot cross: objects, references and structures.
Json::Value EncodeVariant(const ura::types::variant_t& value);
ura::types::variant_t DecodeVariant(const Json::Value& value);

Json::Value EncodeEvent(const qel::Event& event);
qel::Event DecodeEvent(const Json::Value& value);

Json::Value EncodeEventFilter(const qel::EventFilter& filter);
qel::EventFilter DecodeEventFilter(const Json::Value& value);

Json::Value EncodeQueryConditions(const qel::QueryConditions& conditions);
qel::QueryConditions DecodeQueryConditions(const Json::Value& value);

Json::Value EncodeEventStoreQuery(const qel::EventStoreQuery& query);
qel::EventStoreQuery DecodeEventStoreQuery(const Json::Value& value);

Json::Value EncodeUserCred(const UserCred& cred);
UserCred DecodeUserCred(const Json::Value& value);

// Argument trees deeper than kMaxArgumentDepth throw CodecError on both sides.
Json::Value EncodeValidationMessages(const qel::ValidationMessages& messages);
qel::ValidationMessages DecodeValidationMessages(const Json::Value& value);

// Typed access to a member of an object; each throws CodecError naming the member when it is
// missing or of another type.
const Json::Value& Member(const Json::Value& object, const char* name);
std::int32_t Int32Of(const Json::Value& object, const char* name);
std::uint32_t UInt32Of(const Json::Value& object, const char* name);
std::int64_t Int64Of(const Json::Value& object, const char* name);
std::uint64_t UInt64Of(const Json::Value& object, const char* name);
bool BoolOf(const Json::Value& object, const char* name);
std::string TextOf(const Json::Value& object, const char* name);

}  // namespace product_service::codec
