/*
 * Checks the text made from the exception being handled and the rule for reading an option's value
 * from an argument array. Describe runs a throwing lambda and asks for the text inside the catch
 * block, the only place where a current exception exists. The option test passes the position by
 * reference, so each result also shows how far it moved.
 */
#include "qel_common/tools/exception_description.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ura/exceptions/exceptions.h"

namespace {

std::string Describe(void (*thrower)()) {
    try {
        thrower();
    } catch (...) {
        return qel::tools::GetCurrentExceptionDescription();
    }
    return "nothing thrown";
}

TEST(ExceptionDescription, ByKindOfException) {
    const auto standard = Describe([] { throw std::runtime_error("disk on fire"); });
    EXPECT_NE(standard.find("disk on fire"), std::string::npos) << standard;
    EXPECT_NE(standard.find("runtime_error"), std::string::npos) << standard;

    EXPECT_EQ(Describe([] { throw 42; }), "Unknown exception");

    const auto framework = Describe(
        [] { throw ura::ResultCodeException(URA_SOURCE_LOCATION, ura::errors::eNotFound, ura::types::string16_t(u"lost")); });
    // A search limited to position 0 can match only at the start, so the message must come first.
    EXPECT_EQ(framework.rfind("lost", 0), 0u) << framework;
    EXPECT_NE(framework.find("0x8000004c (Not found)"), std::string::npos) << framework;
    EXPECT_EQ(framework.find("Dynamic exception type"), std::string::npos) << framework;
}

TEST(GetOptionValue, TakesTheNextArgumentUnlessItIsAnOption) {
    const char* argv[] = {"program", "--file", "name", "--force", "-", "-5"};
    std::string value = "untouched";

    int position = 1;
    EXPECT_TRUE(qel::tools::GetOptionValue(3, argv, position, value));
    EXPECT_EQ(value, "name");
    EXPECT_EQ(position, 2);

    const char* withOption[] = {"program", "--file", "--force"};
    value = "untouched";
    position = 1;
    EXPECT_FALSE(qel::tools::GetOptionValue(3, withOption, position, value));
    EXPECT_EQ(value, "untouched");
    // The position moves on even when the call fails and the value stays untouched.
    EXPECT_EQ(position, 2);

    position = 2;
    EXPECT_FALSE(qel::tools::GetOptionValue(3, argv, position, value));
    EXPECT_EQ(position, 3);

    // From index 3, two calls reach "-" at 4 and "-5" at 5; a single dash does not make an option.
    position = 3;
    EXPECT_TRUE(qel::tools::GetOptionValue(6, argv, position, value));
    EXPECT_EQ(value, "-");
    EXPECT_TRUE(qel::tools::GetOptionValue(6, argv, position, value));
    EXPECT_EQ(value, "-5");
}

}  // namespace
