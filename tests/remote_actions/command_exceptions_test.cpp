#include "remote_actions/command_exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace ra = qel::remote_actions;

// Callers catch the family through its root: a class outside it would escape their handler,
// and a class with its own what() would show something other than the message.
TEST(CommandExceptions, EachIsCaughtAsACommandExceptionWithItsMessage) {
    const std::function<void()> raisers[] = {
        [] { throw ra::ActionInvalidResultException("m", -2147483579); },
        [] { throw ra::InvalidSettingsException("m"); },
        [] { throw ra::SettingsBlockedByPolicyException("m"); },
        [] { throw ra::QrbNotAcceptedException("m"); },
        [] { throw ra::NotAllowedInZMOLTModeException("m"); },
        [] { throw ra::InvalidSyntaxException("m"); },
        [] { throw ra::InvalidPathException("m"); },
        [] { throw ra::InvalidTaskIdentifierException("m"); },
    };
    int caught = 0;
    for (const auto& raise : raisers) {
        try {
            raise();
        } catch (const ra::CommandException& e) {
            EXPECT_STREQ(e.what(), "m");
            ++caught;
        }
    }
    EXPECT_EQ(caught, 8);
}

// The action reports the service's code with the refusal; it must survive the copy a throw makes.
TEST(CommandExceptions, InvalidResultKeepsTheCode) {
    try {
        throw ra::ActionInvalidResultException("denied", static_cast<std::int32_t>(0x80000045));
    } catch (const ra::ActionInvalidResultException& e) {
        EXPECT_EQ(e.result, static_cast<std::int32_t>(0x80000045));
        EXPECT_EQ(e.message, "denied");
    }
}

}  // namespace
