/*
 * Pins how the exception classes derived from the framework's base build their texts and survive
 * copying and throwing. The check macros throw with a record or without one, and that decides
 * whether what() can name the place and the properties. The message is kept apart from the record:
 * operator<< extends the message, while copies share one counted record. GetDescription() joins
 * message and result code, and what() prints the record instead.
 */
#include "ura/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

constexpr ura::source_location kAt77{"a/b", 77};

// The check stores the file even with no record, so file() still answers while what() falls back
// to its fixed text.
TEST(ExceptionFamily, AConditionCheckWithoutTextHasNoRecord) {
    try {
        URA_CHECK(1 + 1 == 3);
        FAIL() << "no throw";
    } catch (const ura::CheckFailedException& e) {
        EXPECT_TRUE(e.GetDescription().empty());
        EXPECT_STREQ(e.what(), "Unknown exception");
        EXPECT_STREQ(e.file(), __FILE__);
    }
    EXPECT_NO_THROW(URA_CHECK(true, "never built"));
}

TEST(ExceptionFamily, AResultCheckJoinsItsTextsAndCarriesTheResult) {
    const char* name = "widget";
    try {
        URA_CHECK_RESULT(ura::errors::eUnspecified, "Can't load " << name << " now");
        FAIL() << "no throw";
    } catch (const ura::CheckResultFailedException& e) {
        EXPECT_EQ(e.message(), u"Can't load widget now");
        const std::string what = e.what();
        // Only the part up to the bracket is compared, because the number after it is the line of
        // the check and moves with each edit above it.
        EXPECT_EQ(what.rfind(std::string(__FILE__) + "(", 0), 0u) << what;
        EXPECT_NE(what.find("): Expression failed. Properties:\nura.result=0x8000004b\nCall stack:\n"),
                  std::string::npos)
            << what;
    }
    EXPECT_NO_THROW(URA_CHECK_RESULT(ura::sFalse, "success codes pass"));

    // The same built in place at a fixed site.
    const auto built = ura::CheckResultFailedException(kAt77, ura::errors::eUnspecified) << "a" << "b" << "c";
    EXPECT_EQ(built.message(), u"abc");
    EXPECT_STREQ(built.what(), "a/b(77): Expression failed. Properties:\nura.result=0x8000004b\nCall stack:\n");
}

TEST(ExceptionFamily, AppendingBuildsTheMessage) {
    // A null pointer appends nothing, just like the empty string, so "ab" twice gives "abab".
    const char* none = nullptr;
    ura::RuntimeError e(kAt77);
    e << "ab" << "ab" << none << "";
    EXPECT_EQ(e.message(), u"abab");
    // The two bytes of the accented letter lie outside ASCII. The refused append leaves the
    // message as it was, which the next line checks.
    EXPECT_THROW(e << "caf\xc3\xa9", std::bad_cast) << "appended texts are plain ASCII";
    EXPECT_EQ(e.message(), u"abab");
}

TEST(ExceptionFamily, AppendKeepsTheClassBeingBuilt) {
    try {
        // A throw expression copies the static type of its operand. If << returned a base class
        // reference, the thrown object would lose its derived class and the first handler would
        // not match.
        throw ura::CheckResultFailedException(kAt77, ura::errors::eNotFound) << "x";
    } catch (const ura::CheckResultFailedException&) {
        SUCCEED();
    } catch (...) {
        ADD_FAILURE() << "sliced to a base class";
    }
    try {
        throw ura::datetime::TimeSystemError(kAt77, ura::errors::eInvalidArgument, u"Invalid timestamp: ") << "5";
    } catch (const ura::datetime::TimeSystemError& e) {
        EXPECT_EQ(e.message(), u"Invalid timestamp: 5");
    } catch (...) {
        ADD_FAILURE() << "sliced to a base class";
    }
}

TEST(ExceptionFamily, CopiesShareTheRecordAndOwnTheirMessage) {
    ura::CheckResultFailedException original(kAt77, ura::errors::eNotFound);
    original << "text";
    ura::CheckResultFailedException copy(original);
    EXPECT_EQ(copy.record(), original.record());
    // One count for the original and one for the copy.
    EXPECT_EQ(original.record()->count.load(), 2);
    copy << " more";
    EXPECT_EQ(original.message(), u"text");
    EXPECT_EQ(copy.message(), u"text more");
}

TEST(ExceptionFamily, ResultCodeExceptionsDescribeTheirResult) {
    struct Case {
        const char* name;
        ura::ResultCodeException exception;
        std::u16string description;
    };
    const Case cases[] = {
        {"message and code",
         ura::datetime::TimeSystemError(kAt77, ura::errors::eInvalidArgument, u"Invalid utc timestamp for posix platform 5"),
         u"Invalid utc timestamp for posix platform 5: 0x80000046 (Invalid argument)"},
        {"no message, success code", ura::ResultCodeException(0), u"0x00000000 (No error)"},
        {"unnamed code", ura::ResultCodeException(kAt77, ura::MakeResult(0x8006000B), u"m"),
         u"m: 0x8006000b (Unknown result code)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ura::types::string16_t description = c.exception.GetDescription();
        EXPECT_EQ(std::u16string(description.data(), description.size()), c.description);
    }

    // The message goes to the description only. The record has no text of its own, so what() shows
    // nothing between "a/b(12): " and the full stop.
    const ura::ResultCodeException at12({"a/b", 12}, ura::errors::eInvalidArgument, u"ignored in what");
    EXPECT_STREQ(at12.what(), "a/b(12): . Properties:\nura.result=0x80000046\nCall stack:\n");
    const ura::ResultCodeException bare(ura::errors::eInvalidArgument);
    EXPECT_STREQ(bare.file(), "");
    EXPECT_EQ(bare.line(), 0u);
}

}  // namespace
