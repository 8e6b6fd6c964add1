#pragma once

#include <cstdint>

#include "ura/exceptions/exception.h"

namespace ura::text {

// A character that cannot stand where the decoder found it; the line tells which check.
class bad_base64_character_exception : public ura::exception {
public:
    explicit bad_base64_character_exception(std::uint32_t line)
        : ura::exception(source_location{"ura/text/detail/base64_decode_cursor", line},
                         "Invalid base64 character encountered", 0) {}
};

}  // namespace ura::text
