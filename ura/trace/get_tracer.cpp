#include "ura/trace/get_tracer.h"

#include <atomic>

namespace ura {
namespace detail {
namespace {
// Constant-initialised, so a trace from a static constructor reads null rather than garbage.
std::atomic<ProcessTracerSource> g_tracerSource{nullptr};
}  // namespace

void SetProcessTracerSource(ProcessTracerSource source) noexcept {
    g_tracerSource.store(source, std::memory_order_release);
}

}  // namespace detail
}  // namespace ura

ura::ITracer* GetTracer() noexcept {
    const ura::detail::ProcessTracerSource source = ura::detail::g_tracerSource.load(std::memory_order_acquire);
    return source ? source() : nullptr;
}
