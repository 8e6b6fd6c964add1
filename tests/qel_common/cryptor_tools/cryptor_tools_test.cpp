#include "qel_common/cryptor_tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "map_service_locator.h"
#include "memory_cryptor_standin/memory_cryptor.h"
#include "qel_common/settings_scramble_key.h"
#include "recording_tracer.h"
#include "ura/text/base64.h"
#include "ura/text/conversions.h"

namespace {

namespace tools = qel::tools;
using ura::types::string16_t;
using ura::types::string8_t;
using vorn::standin::MemoryCryptorMode;

string16_t U16(const std::u16string& text) {
    return string16_t(text.data(), text.size());
}
std::u16string Std(const string16_t& text) {
    return std::u16string(text.data(), text.size());
}
std::u16string Std(const tools::SecureString16& text) {
    return std::u16string(text.data(), text.size());
}
std::string Std(const string8_t& text) {
    return std::string(text.data(), text.size());
}

// What the product's service does with an IPC form: base64, then XOR with the shared key.
// Written here from the key alone, so a scramble that drifts from the shared key shows.
std::string IpcToPlain(const std::string& ipc) {
    auto bytes = ura::text::Base64Decode<ura::types::vector_t<std::uint8_t>>(ipc.data(), ipc.size(),
                                                                             ura::text::detail::base64_none);
    std::string plain(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        plain[i] = static_cast<char>(bytes[i] ^ tools::kSettingsScrambleKey[i % 64]);
    return plain;
}

std::string StorageForm(const std::u16string& plain) {
    string16_t value = U16(plain);
    tools::EncryptForStorage(value);
    return ura::text::ConvertUtf16ToUtf8(value);
}

// What a text read as a storage form decodes to, as 8-bit text.
std::string DecodedStorage(const std::u16string& text) {
    tools::SecureString16 plain;
    tools::DecryptFromStorage(text, plain);
    return ura::text::ConvertUtf16ToMultibyte(plain.data(), plain.size());
}

qel::settings::SettingsChangeList Changes(std::initializer_list<std::pair<const char*, std::string>> entries) {
    qel::settings::SettingsChangeList list;
    for (const auto& [name, value] : entries)
        list.changes.push_back(qel::settings::SettingChange{string8_t(name), string8_t(value)});
    return list;
}

// A locator with a recording tracer and the stand-in memory cryptor.
class CryptorTools : public testing::Test {
protected:
    void SetUp() override {
        // The IPC form is made from the locale's multibyte text, as in the program.
        ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
        vorn::standin::SetMemoryCryptorMode(MemoryCryptorMode::Present);
        ura::objptr_t<ura::IMemoryCryptor> cryptor;
        ASSERT_EQ(vorn::standin::GetMemoryCryptor(ura::AsOut(cryptor.Ref())), ura::sOk);
        m_locator.Add(ura::ITracer::iid, &m_tracer);
        m_locator.Add(ura::IMemoryCryptor::iid, cryptor.get());
    }
    void TearDown() override {
        vorn::standin::SetMemoryCryptorMode(MemoryCryptorMode::Present);
        m_locator.Clear();
    }

    vorn::test::RecordingTracer m_tracer;
    vorn::test::MapServiceLocator m_locator;
};

// The storage form scrambles UTF-16 units, the IPC form bytes: the service decodes the latter
// byte for byte, so mixing them up would send it a different text.
TEST_F(CryptorTools, StorageAndIpcFormsOfOneText) {
    string16_t storage = U16(u"abc");
    tools::EncryptForStorage(storage);
    EXPECT_EQ(storage.size(), 8u) << "6 scrambled bytes";

    string8_t ipc("abc");
    tools::EncryptForIpc(ipc);
    EXPECT_EQ(ipc.size(), 4u) << "3 scrambled bytes";
    EXPECT_EQ(IpcToPlain(Std(ipc)), "abc");

    tools::SecureString16 plain;
    tools::DecryptFromStorage(storage.view(), plain);
    EXPECT_EQ(Std(plain), u"abc");
}

// Empty values stay empty in every form and decode back to empty, not to an error.
TEST_F(CryptorTools, EmptyValue) {
    string16_t storage;
    tools::EncryptForStorage(storage);
    EXPECT_TRUE(storage.empty());
    string8_t ipc;
    tools::EncryptForIpc(ipc);
    EXPECT_TRUE(ipc.empty());
    tools::SecureString16 plain(u"old", 3);
    tools::DecryptFromStorage(std::u16string_view(), plain);
    EXPECT_TRUE(plain.empty());
}

// Byte 64 takes key byte 0 again: a key index that ran on, or restarted per unit, would break
// every value longer than 32 characters for the service.
TEST_F(CryptorTools, KeyWrapsAtByte64) {
    const std::string text(70, 'x');
    string8_t ipc(text);
    tools::EncryptForIpc(ipc);
    EXPECT_EQ(IpcToPlain(Std(ipc)), text);

    char bytes[130] = {};
    tools::XorScramble(tools::ByteRange{bytes, bytes + sizeof(bytes)});
    for (std::size_t i : {0u, 1u, 63u})
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[i + 64]), tools::kSettingsScrambleKey[i]) << i;

    char16_t units[40] = {};
    tools::XorScramble(units, 40);
    EXPECT_EQ(units[32], units[0]) << "unit 32 holds bytes 64 and 65";
    EXPECT_EQ(units[0], tools::kSettingsScrambleKey[0] | (tools::kSettingsScrambleKey[1] << 8)) << "low byte first";

    // A text that crosses the key's end comes back whole.
    const std::u16string longText(45, u'\u00e9');
    tools::SecureString16 plain;
    string16_t storage = U16(longText);
    tools::EncryptForStorage(storage);
    tools::DecryptFromStorage(storage.view(), plain);
    EXPECT_EQ(Std(plain), longText);
}

// Three decoded bytes make one unit and a dropped byte, never a read past the buffer.
TEST_F(CryptorTools, OddLengthStorageDecodeDropsTheLastByte) {
    tools::SecureString16 plain;
    tools::DecryptFromStorage(u"AAAA", plain);  // three zero bytes
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0], static_cast<char16_t>(tools::kSettingsScrambleKey[0] | (tools::kSettingsScrambleKey[1] << 8)));
}

// Only the exact names are secret: a near miss must not be scrambled (the service would store
// garbage), and the exact name must never be sent in the clear.
TEST_F(CryptorTools, NamesMatchExactly) {
    struct Case {
        const char* name;
        bool app;      // converted by EncryptAppSettingsForIpc
        bool product;  // converted by EncryptProductSettingsForIpc
    };
    const Case cases[] = {
        {"ProxyServer", true, false},
        {"AppSettings.ProxyServer", false, true},
        {"proxyserver", false, false},
        {" ProxyServer", false, false},
        {"ProxyServer ", false, false},
        {"appsettings.ProxyServer", false, false},
        {"AppSettings.ProxyServerX", false, false},
        {"AppSettings.", false, false},
        {"AppSettings_ProxyServer", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        auto app = Changes({{c.name, "user:pw@host:3128"}, {"TraceLevel", "Detailed"}});
        tools::EncryptAppSettingsForIpc(app);
        EXPECT_EQ(Std(app.changes[0].value) != "user:pw@host:3128", c.app) << c.name;
        if (c.app) {
            EXPECT_EQ(IpcToPlain(Std(app.changes[0].value)), "user:pw@host:3128") << c.name;
        }
        EXPECT_EQ(Std(app.changes[1].value), "Detailed");

        auto product = Changes({{c.name, "user:pw@host:3128"}});
        tools::EncryptProductSettingsForIpc(product);
        EXPECT_EQ(Std(product.changes[0].value) != "user:pw@host:3128", c.product) << c.name;
        EXPECT_EQ(tools::IsProxyServerSetting(c.name), c.product) << c.name;
    }
}

// Every matching entry is converted, repeats included.
TEST_F(CryptorTools, RepeatedEntriesAreEachConverted) {
    auto list = Changes({{"ProxyServer", "a"}, {"ProxyServer", "b"}});
    tools::EncryptAppSettingsForIpc(list);
    EXPECT_EQ(IpcToPlain(Std(list.changes[0].value)), "a");
    EXPECT_EQ(IpcToPlain(Std(list.changes[1].value)), "b");
}

// The storage-to-IPC walk with acceptPlain guesses by the text: a host and port is taken as
// plain; a text made only of base64 characters that decodes is taken as scrambled.
TEST_F(CryptorTools, StorageToIpcGuessWithAcceptPlain) {
    struct Case {
        const char* name;
        std::string value;
        bool acceptPlain;
        ura::result_t result;  // 0 or negative
        std::string sent;      // the plain text of the IPC form sent
    };
    const Case cases[] = {
        {"storage form", StorageForm(u"proxy:3128"), false, 0, "proxy:3128"},
        {"storage form, accepting plain", StorageForm(u"proxy:3128"), true, 0, "proxy:3128"},
        {"host and port taken as plain", "proxy.example:3128", true, 0, "proxy.example:3128"},
        {"not decodable taken as plain", "abc", true, 0, "abc"},
        // The unsafe guess: a plain value that happens to decode is replaced by what it decodes to.
        {"base64-only plain taken as scrambled", "webproxy", true, 0, DecodedStorage(u"webproxy")},
        {"plain refused without acceptPlain", "proxy.example:3128", false, -1, ""},
    };
    for (const Case& c : cases) {
        auto list = Changes({{"AppSettings.ProxyServer", c.value}});
        const ura::result_t r = tools::RecryptProductSettingsFromStorageToIpc(&m_locator, list, c.acceptPlain);
        if (c.result == 0) {
            EXPECT_EQ(r, ura::sOk) << c.name;
            EXPECT_EQ(IpcToPlain(Std(list.changes[0].value)), c.sent) << c.name;
        } else {
            EXPECT_LT(r, 0) << c.name;
            EXPECT_EQ(Std(list.changes[0].value), c.value) << c.name << ": the entry keeps its old form";
            EXPECT_EQ(m_tracer.LastText().rfind("RecryptProductSettingsFromStorageToIpc ", 0), 0u)
                << m_tracer.LastText();
        }
    }
}

// The memory form must come back as the same text through every road into and out of it.
TEST_F(CryptorTools, MemoryRoundTrips) {
    const std::u16string text = u"user:p\u00e4ss@proxy:3128";

    string16_t value = U16(text);
    ASSERT_EQ(tools::EncryptForMemory(&m_locator, value), ura::sOk);
    EXPECT_NE(Std(value), text);
    ASSERT_EQ(tools::DecryptForMemory(&m_locator, value), ura::sOk);
    EXPECT_EQ(Std(value), text);

    const std::string storageText = StorageForm(text);
    string16_t storage = ura::text::ConvertUtf8ToUtf16(storageText);
    ASSERT_EQ(tools::RecryptFromStorageToMemory(&m_locator, storage), ura::sOk);
    tools::SecureString16 plain;
    ASSERT_EQ(tools::DecryptForMemory(&m_locator, storage.view(), plain), ura::sOk);
    EXPECT_EQ(Std(plain), text);
    ASSERT_EQ(tools::RecryptFromMemoryToStorage(&m_locator, storage), ura::sOk);
    EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(storage), storageText);

    string8_t ipc("user:pw@proxy:3128");
    tools::EncryptForIpc(ipc);
    auto list = Changes({{"ProxyServer", Std(ipc)}, {"AppSettings.ProxyServer", Std(ipc)}});
    ASSERT_EQ(tools::RecryptAppSettingsFromIpcToMemory(&m_locator, list), ura::sOk);
    string16_t memory = ura::text::ConvertUtf8ToUtf16(Std(list.changes[0].value));
    ASSERT_EQ(tools::DecryptForMemory(&m_locator, memory), ura::sOk);
    EXPECT_EQ(Std(memory), u"user:pw@proxy:3128");
    EXPECT_EQ(Std(list.changes[1].value), Std(ipc)) << "the app-settings walk leaves dotted names alone";
    EXPECT_TRUE(m_tracer.Texts().empty());
}

// Without a memory cryptor nothing may change: a value half converted would be lost.
TEST_F(CryptorTools, CryptorMissing) {
    m_locator.Fail(ura::IMemoryCryptor::iid, ura::errors::eNoInterface);
    string16_t value = U16(u"secret");
    EXPECT_EQ(tools::EncryptForMemory(&m_locator, value), ura::errors::eNoInterface);
    EXPECT_EQ(Std(value), u"secret");
    const auto lines = m_tracer.Lines();
    ASSERT_EQ(lines.size(), 2u) << "the inner operation's record and the wrapper's";
    EXPECT_EQ(lines[0].level, 300u);
    EXPECT_NE(lines[0].text.find("qel_common/cryptor_tools:"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find("(ura::GetInterface(sl, memoryCryptor.Ref())),(URA_SUCCEEDED(_result)) failed: "
                                 "result = 0x80000001"),
              std::string::npos)
        << lines[0].text;
    EXPECT_NE(lines[0].text.find("Cannot get IMemoryCryptor interface"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[1].text.find("(EncryptForMemory(sl, secureValue))"), std::string::npos) << lines[1].text;

    struct Case {
        const char* name;
        std::function<ura::result_t()> call;
    };
    string16_t memory = U16(u"AAAAAAAAAAA=");
    auto list = Changes({{"ProxyServer", "AAAA"}});
    const Case cases[] = {
        {"decrypt", [&] { return tools::DecryptForMemory(&m_locator, memory); }},
        {"from storage", [&] { return tools::RecryptFromStorageToMemory(&m_locator, memory); }},
        {"from IPC", [&] { return tools::RecryptFromIpcToMemory(&m_locator, memory); }},
        {"to storage", [&] { return tools::RecryptFromMemoryToStorage(&m_locator, memory); }},
        {"app list", [&] { return tools::RecryptAppSettingsFromIpcToMemory(&m_locator, list); }},
    };
    for (const Case& c : cases) {
        m_tracer.Clear();
        EXPECT_EQ(c.call(), ura::errors::eNoInterface) << c.name;
        EXPECT_EQ(Std(memory), u"AAAAAAAAAAA=") << c.name;
        EXPECT_EQ(Std(list.changes[0].value), "AAAA") << c.name;
        EXPECT_FALSE(m_tracer.Texts().empty()) << c.name;
    }
    m_tracer.Clear();
    EXPECT_EQ(tools::RecryptFromIpcToMemory(&m_locator, memory), ura::errors::eNoInterface);
    EXPECT_NE(m_tracer.LastText().find("(EncryptForMemory(sl, securedValue))"), std::string::npos);
    EXPECT_NE(m_tracer.LastText().find("Cannot encrypt value for memory"), std::string::npos);
}

// A cryptor that throws must come back as a code with the operation's name traced, never as an
// exception through a noexcept function.
TEST_F(CryptorTools, CryptorThrowing) {
    string16_t value = U16(u"secret");
    ASSERT_EQ(tools::EncryptForMemory(&m_locator, value), ura::sOk);
    const std::u16string memoryForm = Std(value);
    vorn::standin::SetMemoryCryptorMode(MemoryCryptorMode::Throwing);

    string16_t plain = U16(u"secret");
    EXPECT_LT(tools::EncryptForMemory(&m_locator, plain), 0);
    EXPECT_EQ(Std(plain), u"secret");
    EXPECT_EQ(m_tracer.Lines().front().text.rfind("EncryptForMemory ", 0), 0u) << m_tracer.Lines().front().text;

    m_tracer.Clear();
    EXPECT_LT(tools::DecryptForMemory(&m_locator, value), 0);
    EXPECT_EQ(Std(value), memoryForm);
    EXPECT_EQ(m_tracer.LastText().rfind("DecryptForMemory ", 0), 0u) << m_tracer.LastText();

    m_tracer.Clear();
    string8_t ipc("x");
    tools::EncryptForIpc(ipc);
    auto list = Changes({{"AppSettings.ProxyServer", Std(ipc)}});
    EXPECT_LT(tools::RecryptProductSettingsFromIpcToMemory(&m_locator, list), 0);
    EXPECT_EQ(Std(list.changes[0].value), Std(ipc));
    EXPECT_EQ(m_tracer.LastText().rfind("RecryptProductSettingsFromIpcToMemory ", 0), 0u) << m_tracer.LastText();
}

// A list stops at the first bad entry: the ones before keep their new form, the rest their old.
TEST_F(CryptorTools, ListStopsAtTheFirstFailingEntry) {
    string8_t ipc("good");
    tools::EncryptForIpc(ipc);
    auto list = Changes({{"ProxyServer", Std(ipc)}, {"ProxyServer", "not base64!"}, {"ProxyServer", Std(ipc)}});
    EXPECT_LT(tools::RecryptAppSettingsFromIpcToMemory(&m_locator, list), 0);
    EXPECT_NE(Std(list.changes[0].value), Std(ipc));
    EXPECT_EQ(Std(list.changes[1].value), "not base64!");
    EXPECT_EQ(Std(list.changes[2].value), Std(ipc));
    EXPECT_EQ(m_tracer.LastText().rfind("RecryptAppSettingsFromIpcToMemory ", 0), 0u) << m_tracer.LastText();
}

// The address sanitizer's allocator hooks; GCC ships no header that declares them.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

// Watches every block freed while armed for a byte pattern, before the allocator takes it back.
// The hooks run inside malloc and free, so they allocate nothing and only read. The sanitizer
// keeps a few hook pairs and cannot remove one, so the pair is installed once and armed per use.
class FreedBlockWatch {
public:
    static bool Available() { return __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size; }
    explicit FreedBlockWatch(const std::string& needle) {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        EXPECT_TRUE(installed) << "the allocator hooks could not be installed";
        s_needle = needle;
        s_seen = 0;
        s_armed = true;
    }
    ~FreedBlockWatch() { s_armed = false; }
    FreedBlockWatch(const FreedBlockWatch&) = delete;
    FreedBlockWatch& operator=(const FreedBlockWatch&) = delete;
    // Freed blocks that held the needle.
    [[nodiscard]] int Seen() const { return s_seen; }

private:
    static void OnMalloc(const volatile void*, std::size_t) {}
    static void OnFree(const volatile void* block) {
        if (!s_armed || !block) return;
        const std::size_t size = __sanitizer_get_allocated_size(block);
        const void* bytes = const_cast<const void*>(block);
        if (::memmem(bytes, size, s_needle.data(), s_needle.size())) ++s_seen;
    }
    static inline std::string s_needle;
    static inline std::atomic<bool> s_armed{false};
    static inline std::atomic<int> s_seen{0};
};

// Guards that a secret half decoded from a damaged stored form is wiped before its buffer goes
// back to the heap: the scramble is a fixed-key XOR, so the decoded bytes are the secret. The
// secret is longer than a wiping string holds inline, and the last character is damaged so the
// failure comes after nearly every byte was decoded.
TEST_F(CryptorTools, DamagedStoredSecretIsWipedBeforeItsBufferIsFreed) {
    if (!FreedBlockWatch::Available()) GTEST_SKIP() << "needs the address sanitizer's allocator hooks";
    const std::u16string secret = u"alice:Hunter2Pw-long-enough@proxy.example.org:3128";
    string16_t damaged = U16(secret);
    tools::EncryptForStorage(damaged);
    damaged[damaged.size() - 1] = u'!';
    const std::string damagedText = ura::text::ConvertUtf16ToUtf8(damaged);
    string8_t ipc(ura::text::ConvertUtf16ToUtf8(U16(secret)));
    tools::EncryptForIpc(ipc);
    std::string damagedIpc = Std(ipc);
    damagedIpc.back() = '!';

    // What the decoder holds when it gives up: the first scrambled UTF-16 bytes, and for the IPC
    // form the first scrambled 8-bit bytes.
    std::string scrambledUnits(reinterpret_cast<const char*>(secret.data()), 24);
    tools::XorScramble(tools::ByteRange{scrambledUnits.data(), scrambledUnits.data() + scrambledUnits.size()});
    std::string scrambledBytes = ura::text::ConvertUtf16ToUtf8(U16(secret)).substr(0, 24);
    tools::XorScramble(tools::ByteRange{scrambledBytes.data(), scrambledBytes.data() + scrambledBytes.size()});

    {
        // The watch itself: an unwiped block holding the needle is seen.
        FreedBlockWatch watch(scrambledUnits);
        char* block = static_cast<char*>(std::malloc(64));
        std::memcpy(block, scrambledUnits.data(), scrambledUnits.size());
        asm volatile("" : : "r"(block) : "memory");  // kept, not folded away with its free
        std::free(block);
        ASSERT_GE(watch.Seen(), 1) << "the free hook does not see freed blocks";
    }

    struct Row {
        const char* name;
        const std::string& needle;
        std::function<ura::result_t()> call;
    };
    const Row rows[] = {
        {"storage form to memory", scrambledUnits,
         [&] {
             string16_t value = damaged;
             return tools::RecryptFromStorageToMemory(&m_locator, value);
         }},
        {"product list, storage form to IPC", scrambledUnits,
         [&] {
             auto list = Changes({{"AppSettings.ProxyServer", damagedText}});
             return tools::RecryptProductSettingsFromStorageToIpc(&m_locator, list, false);
         }},
        {"application list, IPC form to memory", scrambledBytes,
         [&] {
             auto list = Changes({{"ProxyServer", damagedIpc}});
             return tools::RecryptAppSettingsFromIpcToMemory(&m_locator, list);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FreedBlockWatch watch(row.needle);
        EXPECT_LT(row.call(), 0) << "the damaged form is refused";
        EXPECT_EQ(watch.Seen(), 0) << "a freed block still held the decoded secret";
    }
}

// Without a tracer the results are the same and nothing crashes.
TEST(CryptorToolsWithoutTracer, ResultsUnchanged) {
    vorn::test::MapServiceLocator locator;
    string16_t value = U16(u"secret");
    EXPECT_EQ(tools::EncryptForMemory(&locator, value), ura::errors::eNoInterface);
    EXPECT_EQ(tools::EncryptForMemory(nullptr, value), ura::errors::eInvalidArgument);
    EXPECT_EQ(Std(value), u"secret");
}

}  // namespace
