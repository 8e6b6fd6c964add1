#pragma once

// Failures of framework calls inside the settings tools, raised with the tools' own location.

#include "ura/exceptions/exceptions.h"

namespace qel::tools::detail {

[[noreturn]] inline void ThrowFailed(const char* file, std::uint32_t line, ura::result_t code) {
    throw ura::CheckResultFailedException(ura::source_location{file, line}, code);
}

inline void CheckResult(const char* file, std::uint32_t line, ura::result_t code) {
    if (ura::Failed(code)) ThrowFailed(file, line, code);
}

}  // namespace qel::tools::detail
