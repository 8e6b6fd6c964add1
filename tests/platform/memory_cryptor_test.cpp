#include "memory_cryptor_standin/memory_cryptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vtable_slot.h"

namespace {

using Secure16 = ura::detail::secure_compact_string<char16_t>;
using vorn::standin::MemoryCryptorMode;

class MemoryCryptorStandin : public testing::Test {
protected:
    void SetUp() override {
        vorn::standin::SetMemoryCryptorMode(MemoryCryptorMode::Present);
        ASSERT_EQ(vorn::standin::GetMemoryCryptor(ura::AsOut(m_cryptor.Ref())), ura::sOk);
    }
    void TearDown() override { vorn::standin::SetMemoryCryptorMode(MemoryCryptorMode::Present); }

    ura::objptr_t<ura::IMemoryCryptor> m_cryptor;
};

// The program calls the cryptor by slot number.
TEST(MemoryCryptorInterface, SlotNumbers) {
    EXPECT_EQ(vorn::test::SlotOf(&ura::IMemoryCryptor::Encrypt), 5u);
    EXPECT_EQ(vorn::test::SlotOf(&ura::IMemoryCryptor::Decrypt), 8u);
}

// Decrypt must give back exactly what Encrypt was given, and the bytes must not be the text's.
TEST_F(MemoryCryptorStandin, ExactRoundTripWithBytesUnlikeTheText) {
    const std::u16string texts[] = {
        u"",
        u"a",
        u"user:password@proxy:3128",
        std::u16string(11, u'x'),  // the inline limit of the wiping string
        std::u16string(12, u'x'),
        u"\U0001F600 pair",
        std::u16string(u"nul\0inside", 10),
        std::u16string(300, u'\u00e9'),
    };
    for (const std::u16string& text : texts) {
        const Secure16 plain(text.data(), text.size());
        const auto bytes = m_cryptor->Encrypt(plain);
        const bool sameAsText =
            bytes.size() == 2 * text.size() && std::memcmp(bytes.data(), text.data(), bytes.size()) == 0;
        EXPECT_FALSE(sameAsText) << text.size();
        const Secure16 back = m_cryptor->Decrypt(bytes.data(), bytes.data() + bytes.size());
        EXPECT_EQ(std::u16string(back.data(), back.size()), text) << text.size();
    }
}

// Bytes it never made must raise, not decrypt to a shorter or garbled text.
TEST_F(MemoryCryptorStandin, ForeignBytesRaise) {
    const std::uint8_t bytes[9] = {};
    EXPECT_ANY_THROW(m_cryptor->Decrypt(bytes, bytes + 3));
    EXPECT_ANY_THROW(m_cryptor->Decrypt(bytes, bytes + 9));
    EXPECT_ANY_THROW(m_cryptor->Decrypt(nullptr, nullptr));
}

// Tests switch the stand-in to fail in the two ways the program must survive.
TEST_F(MemoryCryptorStandin, AbsentAndThrowingModes) {
    const Secure16 plain(u"x", 1);
    const auto bytes = m_cryptor->Encrypt(plain);

    vorn::standin::SetMemoryCryptorMode(MemoryCryptorMode::Throwing);
    EXPECT_THROW(m_cryptor->Encrypt(plain), std::runtime_error);
    EXPECT_THROW(m_cryptor->Decrypt(bytes.data(), bytes.data() + bytes.size()), std::runtime_error);

    vorn::standin::SetMemoryCryptorMode(MemoryCryptorMode::Absent);
    void* out = nullptr;
    EXPECT_EQ(vorn::standin::GetMemoryCryptor(&out), ura::errors::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
