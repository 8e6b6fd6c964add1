#pragma once

// The tracer a service locator offers, counted, or null when there is no locator or it has no
// tracer: callers then trace nothing rather than fail.

#include "ura/rtl/objclient.h"
#include "ura/trace/tracer.h"

namespace ura {

inline objptr_t<ITracer> TracerOf(IServiceLocator* locator) noexcept {
    objptr_t<ITracer> tracer;
    try {
        if (locator && Failed(GetInterface(locator, tracer.Ref()))) tracer.reset();
    } catch (...) {
        tracer.reset();
    }
    return tracer;
}

}  // namespace ura
