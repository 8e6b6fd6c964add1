#pragma once

// Requests the stand-in benches send on raw connections, framed as the service reads them.

#include <json/value.h>

#include <cstdint>
#include <string>

#include "codec.h"
#include "framing.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/product_info.h"

namespace vorn::bench {

// The role query: the one request every peer may make.
inline std::string RoleQuery(std::uint64_t id) {
    return product_service::codec::RawFrame("{\"id\":" + std::to_string(id) + ",\"iface\":" +
                                            std::to_string(IProductInfoProvider::iid) + ",\"slot\":3,\"args\":{}}");
}

// An event query with no conditions, at most limit events.
inline std::string QueryFrame(std::uint64_t id, std::uint32_t limit) {
    namespace codec = product_service::codec;
    qel::EventStoreQuery query;
    query.limit = limit;
    Json::Value request(Json::objectValue);
    request["id"] = Json::UInt64(id);
    request["iface"] = IEventStorer::iid;
    request["slot"] = 4;
    request["args"]["query"] = codec::EncodeEventStoreQuery(query);
    request["args"]["cred"] = codec::EncodeUserCred(UserCred{});
    return codec::EncodeFrame(request);
}

}  // namespace vorn::bench
