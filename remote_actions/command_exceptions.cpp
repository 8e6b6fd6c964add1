/*
 * Defines CommandException's virtual members; what() points into message, so changing message can
 * invalidate it.
 */
#include "remote_actions/command_exceptions.h"

namespace qel::remote_actions {

CommandException::~CommandException() = default;

const char* CommandException::what() const noexcept {
    return message.c_str();
}

}  // namespace qel::remote_actions
