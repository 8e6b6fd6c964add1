#pragma once

// What every client proxy shares: object creation, the rule that a malformed answer fails its
// own call only, and the row of the remote locator's proxy table.

#include <memory>
#include <new>

#include "codec.h"
#include "ura/result.h"
#include "ura/rtl/object_factory.h"

namespace app_core::standin {

class Channel;

template <class T>
using Made = ura::Object<T, ura::SimpleObjectFactory>;

// A malformed answer fails its own call only; the connection stays.
template <class Body>
ura::result_t Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const product_service::codec::CodecError&) {
        return ura::errors::eInvalidArgument;
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    } catch (...) {
        return ura::errors::eUnexpected;
    }
}

template <class Proxy, class I>
ura::result_t MakeProxy(const std::shared_ptr<Channel>& channel, void** out) {
    return Made<Proxy>::Create(channel)->QueryInterface(I::iid, out);
}

// The proxy of one interface the client speaks for.
struct ProxyEntry {
    ura::iid_t iid;
    ura::result_t (*make)(const std::shared_ptr<Channel>&, void**);
};

}  // namespace app_core::standin
