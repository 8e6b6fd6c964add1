#pragma once

// What a trace site includes: the tracer, the record and stream, GetTracer() and the site macros.
//
//   URA_TRACE(ura::kTraceDebug, "result_t Foo::Bar(int)" << " count " << count);
//   URA_TRACE_TO(m_tracer.get(), ura::kTraceError, "lost " << name);
//   URA_TRACE_FAILED_RESULT(GetTracer(), "backupManager->Remove(filter)", r, " while removing");
//
// Nothing after the level is evaluated when the tracer is null or declines the level.

#include <cstdint>

#include "ura/result.h"
#include "ura/trace/get_tracer.h"
#include "ura/trace/trace_qstring.h"
#include "ura/trace/trace_stream.h"
#include "ura/trace/tracer.h"

namespace ura {

constexpr std::uint32_t kTraceError = 300;
constexpr std::uint32_t kTraceWarning = 500;
constexpr std::uint32_t kTraceInfo = 700;
constexpr std::uint32_t kTraceDebug = 800;
constexpr std::uint32_t kTraceDetail = 1000;

namespace detail {
inline ResultText AsResultText(result_t code) noexcept { return ResultText{code, &GetResultName}; }
}  // namespace detail

}  // namespace ura

#define URA_SUCCEEDED(r) ((r) >= 0)
#define URA_FAILED(r) ((r) < 0)

// One line at level through tracer; pieces are appended with <<. A piece that throws while it is
// evaluated ends the line there; the record is committed all the same.
#define URA_TRACE_TO(tracer, level, pieces)                                                    \
    do {                                                                                       \
        ::ura::detail::TraceRecord uraTraceRecord_;                                            \
        if (::ura::detail::TraceRecord::Begin(&uraTraceRecord_, (tracer), (level))) {          \
            ::ura::detail::TraceStream uraTraceStream_(&uraTraceRecord_);                      \
            try {                                                                              \
                uraTraceStream_ << pieces;                                                     \
            } catch (...) {                                                                    \
            }                                                                                  \
            uraTraceStream_.Commit();                                                          \
        }                                                                                      \
    } while (false)

#define URA_TRACE(level, pieces) URA_TRACE_TO(::GetTracer(), level, pieces)

// Level-300 line of a failed result check of the expression text, then the caller's pieces:
//   <file>:<line>(<expression>),(URA_SUCCEEDED(_result)) failed: result = 0x80000046 (Invalid argument)
#define URA_TRACE_FAILED_RESULT(tracer, expressionText, result, ...)                                          \
    URA_TRACE_TO((tracer), ::ura::kTraceError,                                                                \
                 (::ura::detail::CheckFailure{__FILE__, __LINE__, (expressionText), "URA_SUCCEEDED(_result)"}) \
                     << "result = " << ::ura::detail::AsResultText(result) __VA_OPT__(<< __VA_ARGS__))

// Level-300 line of a failed boolean check, then the caller's pieces.
#define URA_TRACE_FAILED_CHECK(tracer, expressionText, ...)                                          \
    URA_TRACE_TO((tracer), ::ura::kTraceError,                                                       \
                 (::ura::detail::CheckFailure{__FILE__, __LINE__, (expressionText), "bool"})         \
                     << "result = false" __VA_OPT__(<< __VA_ARGS__))
