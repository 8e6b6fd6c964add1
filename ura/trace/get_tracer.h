#pragma once

// The program-wide tracer. The application object keeps the reference; this only reads it.

namespace ura {

class ITracer;

namespace detail {
// Reads the tracer of whatever the process registered as its application; null when none.
using ProcessTracerSource = ITracer* (*)() noexcept;
// Set by ura::ApplicationHolder when an application object is stored.
void SetProcessTracerSource(ProcessTracerSource source) noexcept;
}  // namespace detail

}  // namespace ura

// The application's tracer without a reference, or null (tracing off) while no application is
// registered or it holds no tracer. Takes no lock; safe from every thread.
ura::ITracer* GetTracer() noexcept;
