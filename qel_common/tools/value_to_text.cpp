#include "qel_common/tools/value_to_text.h"

#include <sstream>

namespace qel::tools {

std::string ToString(std::uint64_t value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

}  // namespace qel::tools

namespace qel {

std::string ToStringNoThrow(const ura::result_t& value) {
    // A fixed text a reader can recognise in a message built while memory ran out.
    static const std::string fallback = "09e9f25f-5162-469d-af78-9cdac3fdec39";
    try {
        std::stringstream stream;
        stream << std::hex << std::showbase << value;
        return stream.str();
    } catch (...) {
        return fallback;
    }
}

}  // namespace qel
