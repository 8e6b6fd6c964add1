#pragma once

#include <cstdint>
#include <stdexcept>

namespace ura::text {

// A character that cannot stand where the decoder found it; line() tells which check.
class bad_base64_character_exception : public std::runtime_error {
public:
    explicit bad_base64_character_exception(std::uint32_t line)
        : std::runtime_error("Invalid base64 character encountered"), m_line(line) {}
    [[nodiscard]] const char* file() const noexcept { return "ura/text/detail/base64_decode_cursor"; }
    [[nodiscard]] std::uint32_t line() const noexcept { return m_line; }

private:
    std::uint32_t m_line;
};

}  // namespace ura::text
