/*
 * Handles the failure side of creating objects through a locator. A strategy constructor that
 * cannot get a required interface throws from here; when CreateInstance is building the object, it
 * catches that and has it turned into a code here too.
 */
#include "ura/rtl/objclient.h"

#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/trace/trace.h"

namespace ura {
namespace detail {
namespace {

// The locator's tracer when it has one, else the program's.
objptr_t<ITracer> TracerOf(IServiceLocator* locator) {
    objptr_t<ITracer> tracer;
    if (locator && Failed(GetInterface(locator, tracer.Ref()))) tracer.reset();
    if (!tracer) tracer = ::GetTracer();
    return tracer;
}

}  // namespace

void FetchRequiredInterface(IServiceLocator* locator, iid_t iid, std::uint32_t serviceKey, void** out) {
    const result_t r = locator->GetInterface(iid, serviceKey, out);
    // Only negative codes throw; sFalse would pass as success.
    if (Failed(r)) {
        throw GetInterfaceException(source_location{"ura/rtl/objclient", 103}, "Can't get interface",
                                    iid_info{iid}, service_key_info{serviceKey}, result_info{r});
    }
}

result_t TraceCreateFailure(IServiceLocator* locator, result_t code, const char* expression, const char* file,
                            int line) {
    const objptr_t<ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), kTraceError,
                 (CheckFailure{file, line, expression, "URA_SUCCEEDED(_result)"}) << "result = " << AsResultText(code));
    // Returned unchanged, so CreateInstance can trace and return in one statement.
    return code;
}

// Call this inside a catch block, as CreateInstance does, while the exception is still current.
result_t ReportConstructionException(IServiceLocator* locator) {
    objptr_t<ITracer> tracer;
    if (locator && Failed(GetInterface(locator, tracer.Ref()))) tracer.reset();
    return ReportCurrentException(tracer.get(), "Exception during object construction: ");
}

}  // namespace detail
}  // namespace ura
