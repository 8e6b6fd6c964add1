/*
 * Writes the trace record for a failed platform start, just before the initializer template
 * returns that error. The template ignores the outcome of its tracer lookup, so tracer can be null
 * here.
 */
#include "loader/legacy/tessel_service_manager_initializer.h"

#include "ura/trace/trace.h"

namespace qel::detail {

void TraceTesselInitFailure(ura::ITracer* tracer, ura::result_t result) {
    URA_TRACE_TO(tracer, ura::kTraceError,
                 (ura::detail::CheckFailure{"qel_common/scoped_service_manager_initializer", 105,
                                            "m_tesselInitializer->Init(loader, sl, libDirectory)",
                                            "URA_SUCCEEDED(_result)"})
                     << "result = " << ura::detail::AsResultText(result) << "Cannot initialize tessel");
}

}  // namespace qel::detail
