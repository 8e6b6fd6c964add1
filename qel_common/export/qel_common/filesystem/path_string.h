#pragma once

// The narrow and UTF-16 texts that the file helpers take and hand back.

#include <cstdint>
#include <string>
#include <vector>

namespace qel::tools {

using string8_t = std::string;
using string16_t = std::u16string;
using byte_vector_t = std::vector<std::uint8_t>;

}  // namespace qel::tools
