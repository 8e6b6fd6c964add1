/*
 * Installs the new disposition first and judges afterwards: signal() hands back the previous one,
 * and that value alone decides the result.
 */
#include "gui/vorn_gui/signal_disposition.h"

#include <csignal>

#include "ura/trace/trace.h"

namespace qel::gui {

ura::result_t SetSignalDisposition(ura::ITracer* tracer, int signum, void (*handler)(int)) {
    const __sighandler_t oldHandler = ::signal(signum, handler);
    if (oldHandler == SIG_ERR) {
        URA_TRACE_FAILED_CHECK(tracer, "oldHandler != ((__sighandler_t) -1)",
                               "Cannot set signal handler for signum=" << signum);
        return ura::errors::eUnspecified;
    }
    // Default and ignore are the two values that show no handler function was displaced; anything
    // else is reported below.
    if (oldHandler == SIG_DFL || oldHandler == SIG_IGN) return ura::sOk;
    URA_TRACE_FAILED_CHECK(tracer, "(oldHandler == ((__sighandler_t) 0)) || (oldHandler == ((__sighandler_t) 1))",
                           "Signal handler is already set for signum=" << signum);
    return ura::errors::eUnspecified;
}

}  // namespace qel::gui
