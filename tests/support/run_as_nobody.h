#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vorn::test {

// Runs body in a forked child under uid and gid 65534 and returns body's result.
// Empty when the process is neither root nor uid 65534 already, or when the
// child cannot drop its privileges: the caller skips. Throws std::runtime_error when
// the child dies without answering. body must not use test assertions.
std::optional<std::int64_t> RunAsNobody(const std::function<std::int64_t()>& body);

// The same for a body that may never return: a child that has not answered within bound is
// killed, and std::runtime_error says that it never did what it was waited for (awaited).
std::optional<std::int64_t> RunAsNobody(const std::function<std::int64_t()>& body, std::chrono::milliseconds bound,
                                        const std::string& awaited);

}  // namespace vorn::test
