#include "remote_actions/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using qel::remote_actions::JoinValidationMessages;
using qel::remote_actions::ResultToMsg;
using qel::remote_actions::ResultToMsgWithCode;

constexpr const char* kTrFormatFallback = "7b3c8d00-7a6d-4291-bc54-7c8a3bfbdbfe";
constexpr const char* kJoinFallback = "d5a4a825-b86a-48f0-b275-9c21d312294f";

class Messages : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qel::SetLocalization(nullptr, "en_US.UTF-8", 0), 0); }
};

qel::TranslatedMessage Message(qel::Msg number, const char* argument = nullptr) {
    qel::TranslatedMessage message;
    message.message = number;
    if (argument) {
        qel::TrArgument text;
        text.text = ura::types::string8_t(argument);
        message.arguments.push_back(text);
    }
    return message;
}

qel::ValidationMessages List(std::initializer_list<qel::Msg> numbers) {
    qel::ValidationMessages list;
    for (qel::Msg n : numbers) list.push_back(Message(n));
    return list;
}

// The service may answer with messages whose translation is empty: they must neither start
// the text with a newline nor swallow the line break between the texts around them.
TEST(JoinValidationMessages, EmptyTranslationsAndSeparators) {
    const std::map<qel::Msg, std::string> texts = {{1, "a"}, {2, ""}, {3, "b"}};
    const auto translate = [&](const qel::TranslatedMessage& m) { return texts.at(m.message); };
    struct Case {
        const char* name;
        qel::ValidationMessages list;
        std::string expected;
    };
    const Case cases[] = {
        {"no message", List({}), ""},
        {"one message", List({1}), "a"},
        {"empty in the middle keeps its line", List({1, 2, 3}), "a\n\nb"},
        {"empty first adds no leading newline", List({2, 3}), "b"},
        {"empty last leaves a trailing separator", List({1, 2}), "a\n"},
        {"two texts", List({1, 3}), "a\nb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qel::remote_actions::detail::JoinTranslated(c.list, translate), c.expected) << c.name;
}

// A failure while the text is built must come back as the fixed text, never as an exception
// out of a function the action calls from its error path.
TEST(JoinValidationMessages, FailureGivesTheFixedText) {
    const auto noMemory = [](const qel::TranslatedMessage&) -> std::string { throw std::bad_alloc(); };
    const auto raising = [](const qel::TranslatedMessage&) -> std::string { throw std::runtime_error("x"); };
    EXPECT_EQ(qel::remote_actions::detail::JoinTranslated(List({1}), noMemory), kJoinFallback);
    EXPECT_EQ(qel::remote_actions::detail::JoinTranslated(List({1}), raising), kJoinFallback);
    EXPECT_EQ(qel::remote_actions::detail::JoinTranslated(List({}), raising), "");
}

// The real catalogue: every message put in with its own arguments, one per line.
TEST_F(Messages, JoinTranslatesEachMessageWithItsArguments) {
    qel::ValidationMessages list;
    list.push_back(Message(121, "/tmp/settings.ini"));
    list.push_back(Message(895));
    EXPECT_EQ(JoinValidationMessages(list), qel::TrFormat(121, "/tmp/settings.ini") + "\n" + qel::Tr(895));
}

// The fixed texts stand in for a message that cannot be built; a caller passes them on as text.
TEST_F(Messages, FallbackTexts) {
    ASSERT_NE(qel::Tr(379).find("%2%"), std::string::npos);
    EXPECT_EQ(qel::TrFormat(379, "abc"), kTrFormatFallback) << "a second placeholder";
    EXPECT_EQ(qel::TrFormat(379, std::int32_t{7}), kTrFormatFallback) << "a second placeholder, integer";
    EXPECT_EQ(qel::remote_actions::detail::JoinTranslated(
                  List({1}), [](const qel::TranslatedMessage&) -> std::string { throw std::bad_alloc(); }),
              kJoinFallback);
}

// Tr is the catalogue's text as it is: placeholders stay for TrFormat to fill.
TEST_F(Messages, TrKeepsPlaceholders) {
    EXPECT_EQ(qel::Tr(354), qel::TranslationInnards::Tr(354, 0));
    EXPECT_NE(qel::Tr(354).find("%1%"), std::string::npos);
}

std::int32_t Code(std::uint32_t code) {
    return static_cast<std::int32_t>(code);
}

// Codes above 0x7FFFFFFF are looked up as negative 32-bit values; a map keyed the other way
// would find nothing for the service's error codes.
TEST(ResultMaps, LookupsBySignedCode) {
    struct Case {
        const char* name;
        std::uint32_t code;
        qel::Msg plain;     // 0: not in ResultToMsg
        qel::Msg withCode;  // 0: not in ResultToMsgWithCode
    };
    const Case cases[] = {
        {"in both maps", 0xA0460004, 344, 6},          {"only with the code", 0xA0460006, 0, 6},
        {"listed twice, kept once", 0xA0460009, 0, 6}, {"positive code", 0x20410001, 306, 0},
        {"first group entry", 0x204C0001, 258, 0},     {"last entry", 0xAD28004F, 198, 0},
        {"high low word", 0xA0440192, 757, 0},         {"unknown", 0x80000045, 0, 0},
    };
    for (const Case& c : cases) {
        const auto plain = ResultToMsg.find(Code(c.code));
        EXPECT_EQ(plain == ResultToMsg.end() ? 0 : plain->second, c.plain) << c.name;
        const auto withCode = ResultToMsgWithCode.find(Code(c.code));
        EXPECT_EQ(withCode == ResultToMsgWithCode.end() ? 0 : withCode->second, c.withCode) << c.name;
    }
    EXPECT_EQ(ResultToMsg.size(), 97u);
    EXPECT_EQ(ResultToMsgWithCode.size(), 9u);
}

// Every message a result code is explained with must have a text in the catalogue, and none
// may ask for an argument: the caller puts none in.
TEST_F(Messages, EveryResultMessageHasATextWithoutPlaceholder) {
    for (const auto& [code, message] : ResultToMsg) {
        const std::string text = qel::Tr(message);
        EXPECT_NE(text, "Message " + std::to_string(message)) << std::hex << code;
        EXPECT_EQ(text.find('%'), std::string::npos) << message;
    }
    const std::string withCode = qel::TrFormat(6, "0xa0460006");
    EXPECT_NE(withCode.find("0xa0460006"), std::string::npos) << withCode;
}

}  // namespace
