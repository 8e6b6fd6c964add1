/*
 * Drives the module loader with real shared objects built for the tests: one that works, one that
 * lacks the factory entry and one that cannot be opened. The working module exports a probe. A
 * test writes the answers it wants into that probe, loads the module through the code under test,
 * then reads back what the entry point and the factory saw. This works because dlopen of a library
 * that is already open gives the same handle and the same data. The last tests need no module:
 * they check how loader messages become result codes and how long messages are shortened.
 */
#include "ura/system/module.h"

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ura/text/conversions.h"

#include "modules/test_module.h"

namespace {

using vorn::test::IModuleProduct;
using vorn::test::ModuleProbe;

constexpr ura::result_t kOpenFailed = ura::errors::ePlatformUnspecified;  // 0x80010100
constexpr ura::result_t kSymbolNotFound = ura::errors::eSymbolNotFound;   // 0x80010107

// A value no load would store. An out-parameter that still equals it was not written at all, which
// a null start value could not tell from a null being stored.
void* const kUntouched = reinterpret_cast<void*>(0x5a5a);

// Holds the good module open for the test, so its probe can be set and read.
class GoodModule : public ::testing::Test {
protected:
    void SetUp() override {
        m_handle = dlopen(VORN_TEST_GOOD_MODULE, RTLD_NOW);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        // The probe is data inside the module, so the pointer holds only while the module stays
        // mapped. The reset below clears counts and forced results that remain if an earlier test
        // left the module mapped.
        probe = static_cast<ModuleProbe*>(dlsym(m_handle, "vorn_test_module_probe"));
        ASSERT_NE(probe, nullptr);
        *probe = ModuleProbe{};
    }
    void TearDown() override {
        // dlopen counts references: the loader's handle has the same value as the fixture's, yet
        // it stands for a reference of its own and needs its own dlclose.
        if (m_loaded) dlclose(m_loaded);
        if (m_handle) dlclose(m_handle);
    }
    ura::result_t Load(IModuleProduct** product) {
        return ura::detail::LoadModuleObjectFactoryUtf8(&m_loaded, VORN_TEST_GOOD_MODULE, ura::AsOut(product));
    }

    ModuleProbe* probe = nullptr;
    void* m_handle = nullptr;
    void* m_loaded = nullptr;
};

TEST_F(GoodModule, CreatesTheObjectThroughTheFactoryAndReleasesTheFactory) {
    IModuleProduct* product = nullptr;
    ASSERT_EQ(Load(&product), ura::sOk);
    EXPECT_EQ(m_loaded, m_handle);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->Answer(), 42);
    EXPECT_EQ(probe->entryCalls, 1);
    EXPECT_EQ(probe->entryLocator, nullptr);
    EXPECT_EQ(probe->entryClassId, 0x79470E9Cu);
    EXPECT_EQ(probe->createCalls, 1);
    EXPECT_EQ(probe->createLocator, nullptr);
    // This is IModuleProduct::iid. Load passes no id by itself, so it can only come from the type
    // of the pointer it was given.
    EXPECT_EQ(probe->createIid, 0x8A2F6563u);
    // The product is still alive here, so a count of zero shows that the loader dropped its
    // factory reference without waiting for the product.
    EXPECT_EQ(probe->liveFactories, 0);
    product->Release();
    EXPECT_EQ(probe->liveProducts, 0);
}

// The module's own failure codes come back unchanged; the factory never outlives the call.
TEST_F(GoodModule, EntryAndFactoryFailuresPassThrough) {
    // The entry point returns this code before it makes a factory, so createCalls has to stay 0.
    // The probe reset that follows lets the entry succeed again, and the second load then fails
    // one step later, in CreateInstance.
    probe->entryResult = ura::errors::eAccessDenied;
    IModuleProduct* product = nullptr;
    EXPECT_EQ(Load(&product), ura::errors::eAccessDenied);
    EXPECT_EQ(probe->createCalls, 0);

    *probe = ModuleProbe{};
    probe->createResult = ura::errors::eNotFound;
    EXPECT_EQ(Load(&product), ura::errors::eNotFound);
    EXPECT_EQ(probe->liveFactories, 0);
    EXPECT_EQ(product, nullptr);
    EXPECT_EQ(m_loaded, m_handle) << "the handle stays for the caller to close";
}

// A module that claims success without a factory must not be called through null.
TEST_F(GoodModule, SuccessWithoutAFactoryIsAFailure) {
    // The entry returns sOk and leaves its out-parameter unwritten, so the loader has to test the
    // pointer as well as the result.
    probe->entryGivesNoFactory = true;
    IModuleProduct* product = nullptr;
    EXPECT_EQ(Load(&product), ura::errors::eUnexpected);
    EXPECT_EQ(product, nullptr);
}

// The open succeeds and the symbol lookup fails, so the handle is already stored when the error
// comes back. The caller owns it and must close it, while the object pointer is never written.
TEST(LoadModule, ModuleWithoutTheEntryKeepsTheHandleAndReportsSymbolNotFound) {
    void* handle = kUntouched;
    void* object = kUntouched;
    EXPECT_EQ(ura::detail::LoadModuleObjectFactoryUtf8(&handle, VORN_TEST_NO_ENTRY_MODULE, &object), kSymbolNotFound);
    ASSERT_NE(handle, kUntouched);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(object, kUntouched);
    EXPECT_NE(dlsym(handle, "vorn_test_module_without_entry"), nullptr) << "the stored handle is the module's";
    dlclose(handle);
}

// The open fails and the loader's text begins with the path, not with "undefined symbol:".
TEST(LoadModule, ModulesThatCannotBeOpenedLeaveTheHandleAlone) {
    const std::string missing = std::string(VORN_TEST_NO_ENTRY_MODULE) + ".missing";
    for (const std::string& path : {std::string(VORN_TEST_UNRESOLVED_MODULE), missing, std::string()}) {
        void* handle = kUntouched;
        void* object = kUntouched;
        EXPECT_EQ(ura::detail::LoadModuleObjectFactoryUtf8(&handle, path, &object), kOpenFailed) << path;
        EXPECT_EQ(handle, kUntouched) << path;
        EXPECT_EQ(object, kUntouched) << path;
    }
}

// The UTF-16 name reaches dlopen as UTF-8: a copy of the module under a non-ASCII name opens.
TEST(LoadModuleUtf16, ConvertsTheNameToUtf8) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("vorn-module-test-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string copy = (folder / "modul\xc3\xa9-\xe2\x82\xac.so").string();
    fs::copy_file(VORN_TEST_GOOD_MODULE, copy, fs::copy_options::overwrite_existing);

    void* handle = kUntouched;
    IModuleProduct* product = nullptr;
    // The name holds a two-byte and a three-byte UTF-8 sequence, one UTF-16 unit each. The loader
    // must turn them back into the same bytes, or dlopen finds no such file.
    const ura::types::string16_t name = ura::text::ConvertUtf8ToUtf16(copy);
    EXPECT_EQ(ura::detail::LoadModuleObjectFactory(&handle, name.c_str(), ura::AsOut(&product)), ura::sOk);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->Answer(), 42);
    // Must come before dlclose: the code of Release and of the destructor lies in the module,
    // which may be unmapped by then.
    product->Release();
    dlclose(handle);
    fs::remove_all(folder);
}

// dlopen of an empty name would give the program itself; both forms are refused.
TEST(LoadModuleUtf16, NullOrEmptyNameIsRefused) {
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
        void* handle = kUntouched;
        void* object = kUntouched;
        EXPECT_EQ(ura::detail::LoadModuleObjectFactory(&handle, name, &object), kOpenFailed);
        EXPECT_EQ(handle, kUntouched);
        EXPECT_EQ(object, kUntouched);
    }
}

// An empty text means success. Otherwise the text must begin with the 17 characters "undefined
// symbol:" to count as a missing symbol; the same words after a path do not. The kept text stops
// at 255 characters, so the last case, 17 + 300 = 317 long, loses its final 62.
TEST(ModuleResultText, FollowsTheModuleRule) {
    struct Case {
        std::string text;
        ura::result_t result;
    } const cases[] = {
        {"", ura::sOk},
        {"undefined symbol", kOpenFailed},                        // 16 characters
        {"undefined symbol:", kSymbolNotFound},
        {"undefined symbol: uraGetObjectFactory", kSymbolNotFound},
        {"/x/lib.so: undefined symbol: f", kOpenFailed},
        {"undefined symbol:" + std::string(300, 'x'), kSymbolNotFound},
    };
    for (const Case& c : cases) {
        ura::detail::ModuleResultText text;
        text.Assign(c.text);
        EXPECT_EQ(text.Result(), c.result) << c.text;
        EXPECT_EQ(text.Text(), c.text.substr(0, 255));
    }
}

TEST(ShortenOpenError, LongTextsKeepTheirEndWithTheDirectoryReplaced) {
    const std::string directory = "/very/long/directory/of/the/product/modules";
    const std::string path = directory + "/libmodule.so";
    std::string text = path + ": cannot open shared object file: ";
    while (text.size() <= 1000) text += directory + "/libdep.so ";
    const std::string shortened = ura::detail::ShortenOpenError(text, path);
    EXPECT_EQ(shortened.size(), 255u);
    EXPECT_EQ(shortened.find(directory), std::string::npos);
    // "<path>" is 6 characters, "/libdep.so" 10 and the space 1, which makes 17. Finding them at
    // the end shows that the cut fell on the front of the text.
    EXPECT_EQ(shortened.substr(shortened.size() - 17), "<path>/libdep.so ");

    EXPECT_EQ(ura::detail::ShortenOpenError(text, "/a.so"), text.substr(0, 255));  // path of 5 characters
    EXPECT_EQ(ura::detail::ShortenOpenError("short", path), "short");
}

}  // namespace
