#pragma once

// Turning the exception in flight into one level-300 trace line and a result code.

#include <exception>

#include "ura/result.h"
#include "ura/types/string.h"

namespace ura {

class exception;
class Exception;
class ITracer;

namespace detail {
class TraceStream;
}

// Inside a catch handler: writes the prefix (and a blank) and the texts of the exception and
// every exception nested in it as one line at level 300 when the tracer accepts, and returns the
// outermost exception's result (always negative; 0x80000150 with nothing in flight). Never throws.
result_t ReportCurrentException(ITracer* tracer, const char* prefix = nullptr) noexcept;

namespace detail {

// One exception's text (when stream is not null) and result.
result_t ReportException(const std::exception_ptr& p, TraceStream* stream) noexcept;
// The raw result a framework exception carries: "ura.result", else "os.result" through
// ResultFromErrno, else "os.module_result" by the loader-text rule, else 0x80000151.
result_t get_exception_result(const exception& e) noexcept;
// Description, ". At ", source path, "(" line ") ". Empty when memory runs out.
types::string16_t GetDescriptionWithLocation(const Exception& e) noexcept;

}  // namespace detail
}  // namespace ura
