/*
 * Sorts result codes into errors and the rest, and picks the output stream for the text by that.
 */
#include "remote_actions/command_result.h"

#include <iostream>

namespace qel {

bool CommandResult::IsError() const noexcept {
    return result < 0 || result == 1;
}

void CommandResult::Print() const {
    if (text.empty()) return;
    std::ostream& out = IsError() ? std::cerr : std::cout;
    out << text;
    if (text.back() != '\n') out << '\n';
    out.flush();
}

}  // namespace qel
