#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace vorn::test {

// Runs body in a forked child under uid and gid 65534 and returns body's result.
// Empty when the process is neither root nor uid 65534 already, or when the
// child cannot drop its privileges: the caller skips. Throws std::runtime_error when
// the child dies without answering. body must not use test assertions.
std::optional<std::int64_t> RunAsNobody(const std::function<std::int64_t()>& body);

}  // namespace vorn::test
