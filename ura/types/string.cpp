/*
 * Joins path parts after one up-front reservation, and writes narrow strings to streams by length,
 * embedded NULs included.
 */
#include "ura/types/string.h"

#include <ostream>

namespace ura::types {

string16_t JoinPath(const string16_t& left, const string16_t& right) {
    string16_t result;
    const std::size_t total = left.size() + right.size() + 1;
    // The empty result holds 7 units, so a total of 8 reserves 14.
    if (total > string16_t::kInlineCapacity) result.reserve_extra(nullptr, total);
    result.append(left);
    if (!right.empty()) {
        // The empty test comes first because back() reads the unit before the end.
        if (!left.empty() && left.back() != u'/') result.push_back(u'/');
        result.append(right);
    }
    return result;
}

std::ostream& operator<<(std::ostream& out, const string8_t& text) {
    return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace ura::types
