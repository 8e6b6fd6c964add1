#pragma once

// The framework texts and byte buffers that the file helpers take and hand back.

#include <cstdint>

#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace qel::tools {

using ura::types::string16_t;
using ura::types::string8_t;
using byte_vector_t = ura::types::vector_t<std::uint8_t>;

}  // namespace qel::tools
