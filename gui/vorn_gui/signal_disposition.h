#pragma once

// Installing one signal disposition for the application object's signal handling.

#include "ura/result.h"
#include "ura/trace/tracer.h"

namespace qel::gui {

// Installs handler (a function, SIG_IGN or SIG_DFL) for signum with signal(). Returns 0 when the
// previous disposition was the default or ignore. Returns 0x8000004B, after a level-300 trace,
// when signal() failed, or when someone else's handler function was in place: the new
// disposition stays installed all the same.
ura::result_t SetSignalDisposition(ura::ITracer* tracer, int signum, void (*handler)(int));

}  // namespace qel::gui
