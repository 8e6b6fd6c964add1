// Runs applications under the staged stand-in loader library, opened the way the program
// opens the product's one.

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_core_standin/loader_inspection.h"
#include "loader/app_core/application_loader.h"
#include "loader/app_core/records.h"
#include "loader/app_core/transport.h"
#include "ura/rtl/memory_cryptor.h"
#include "ura/storage/storage.h"
#include "ura/system/module.h"
#include "ura/trace/trace.h"
#include "ura/util/rtl_impl/meta_info_provider.h"

namespace {

using app_core::loader::IApplicationInfrastructureLoader;
using app_core::loader::IApplicationStateReporter;
using app_core::loader::ServiceManagerConfig;
using ura::types::string16_t;
using ura::types::string8_t;

constexpr char kLinePrefix[] = "%Y.%m.%d %X\t%I\t%p\t";

// The application under test: its Run is the test's lambda.
class TestApp final : public app_core::loader::IApplicationController {
public:
    using Body = std::function<ura::result_t(IApplicationInfrastructureLoader*, IApplicationStateReporter*)>;
    explicit TestApp(Body body) : m_body(std::move(body)) {}

    // The count only keeps score and does not delete at zero, because RunApp holds the object on
    // its stack.
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override { return --m_refs; }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override {
        // Interface id 0 is accepted as well as the controller's own. Other ids leave the out
        // pointer untouched and take no reference.
        if (iid != 0 && iid != IApplicationController::iid) return ura::errors::eNoInterface;
        AddRef();
        *out = static_cast<IApplicationController*>(this);
        return ura::sOk;
    }
    ura::result_t Run(IApplicationInfrastructureLoader* loader, IApplicationStateReporter* reporter) override {
        return m_body(loader, reporter);
    }
    ura::result_t Shutdown() override { return ura::sOk; }

    // Signed, so one Release too many shows up as -1. It is public for RunApp, which expects 0
    // after the run.
    std::atomic<std::int32_t> m_refs{0};

private:
    Body m_body;
};

// Records a failure but still returns, perhaps with an empty pointer, because the ASSERT macros
// work only in functions that return void. A caller that wants to stop early has to test the
// result.
template <class I>
ura::objptr_t<I> Get(ura::IServiceLocator* locator) {
    ura::objptr_t<I> out;
    EXPECT_EQ(locator->GetInterface(I::iid, 0, ura::AsOut(out.Ref())), ura::sOk) << std::hex << I::iid;
    return out;
}

ura::objptr_t<ura::IServiceLocator> Root(IApplicationInfrastructureLoader* loader) {
    ura::objptr_t<ura::IServiceLocator> root;
    EXPECT_EQ(loader->GetRootServiceLocator(root.Ref()), ura::sOk);
    return root;
}

bool Same(const string16_t& a, const string16_t& b) { return a.view() == b.view(); }
bool Same(const string8_t& a, const string8_t& b) { return a.view() == b.view(); }

// Widens one char to one UTF-16 unit, which is right for ASCII only. The text also ends at the
// first NUL, since it is passed on as a C string.
string16_t U16(const std::string& ascii) { return string16_t(std::u16string(ascii.begin(), ascii.end()).c_str()); }

// A missing file gives an empty list and not an error, so callers check the number of lines before
// they index into it.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One trace line split at the prefix "%Y.%m.%d %X\t%I\t%p\t"; ok is false when the line has another form.
struct TraceLine {
    bool ok = false;
    std::string level;
    std::string body;
};

// Walks the line field by field and returns with ok still false at the first mismatch. After the
// 20 characters of date and time, "77\tDBG\thello 5" gives level "DBG" and body "hello 5".
TraceLine Parse(const std::string& line) {
    TraceLine out;
    const std::string date = "dddd.dd.dd dd:dd:dd\t";
    if (line.size() < date.size()) return out;
    for (std::size_t i = 0; i < date.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        // A 'd' in the pattern accepts any digit; other characters must match exactly, including
        // the closing tab.
        if (date[i] == 'd' ? !digit : line[i] != date[i]) return out;
    }
    std::size_t at = date.size();
    const std::size_t tidEnd = line.find('\t', at);
    // The second test rejects an empty number field, where two tabs would stand side by side.
    if (tidEnd == std::string::npos || tidEnd == at) return out;
    for (std::size_t i = at; i < tidEnd; ++i)
        if (line[i] < '0' || line[i] > '9') return out;
    const std::size_t levelEnd = line.find('\t', tidEnd + 1);
    if (levelEnd == std::string::npos) return out;
    out.level = line.substr(tidEnd + 1, levelEnd - tidEnd - 1);
    // Everything after the third tab belongs to the message, so a message may contain tabs of its
    // own.
    out.body = line.substr(levelEnd + 1);
    out.ok = true;
    return out;
}

// lstat also finds a link whose target is gone, so anything at all at the path counts as existing.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The library and its loader object are opened once for the whole suite, while the folder and the
// configuration are new for each test. Tests change m_config first and then call RunApp or
// TraceLines, which pass it to the loader.
class StagedLoader : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The empty u"" joins with the narrow macro text and turns the whole literal into UTF-16.
        const std::u16string path = u"" VORN_PRODUCT_ROOT "/opt/ornaveld/vorn/libarm64/libapp_core_legacy.so";
        // The result is stored here and asserted in SetUp, so a failed load is reported by each
        // test that needed the library.
        s_result = ura::detail::LoadModuleObjectFactory(&s_module, path.c_str(), ura::AsOut(&s_loader));
    }
    static void TearDownTestSuite() {
        // The loader goes before the library, because its Release is code inside that library.
        if (s_loader) s_loader->Release();
        s_loader = nullptr;
        if (s_module) ::dlclose(s_module);
        s_module = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(s_result, ura::sOk);
        ASSERT_NE(s_loader, nullptr);
        char pattern[] = "/tmp/vorn-loader-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_config.servicesModulePath = u"/opt/ornaveld/vorn/libarm64/libarmature_services.so";
        m_config.traceLinePrefix = kLinePrefix;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // A file sink into <dir>/traces/1000 with the program's file name form.
    void EnableFileSink(std::int32_t level, bool enabled = true) {
        qel::loader::FileSinkConfig sink;
        sink.level = level;
        sink.enabled = enabled;
        sink.fileName = U16(FileName());
        sink.folder = U16(TraceFolder());
        // 500 << 20 is 524288000, which still fits a signed 32-bit integer.
        sink.maxFileSize = 500 << 20;
        sink.maxFileCount = 10;
        m_config.fileSink = sink;
    }
    // Two levels below the test folder, and neither exists at the start, so a working sink has to
    // create both.
    std::string TraceFolder() const { return m_dir + "/traces/1000"; }
    static std::string FileName() { return "vorn-gui." + std::to_string(::getpid()) + "."; }
    // The file name already ends with a dot, so process 77 and sequence 1 give
    // "vorn-gui.77.1.log". The tests expect numbering to start at 1.
    std::string TraceFile(int sequence) const { return TraceFolder() + "/" + FileName() + std::to_string(sequence) + ".log"; }

    // Runs the body as a whole application and returns the loader's status. The controller is
    // destroyed on return, so the loader must have dropped its references by then. The optional
    // records default to null, which the body can observe through the inspection interface.
    std::int32_t RunApp(TestApp::Body body, qel::loader::RunOptions* options = nullptr,
                        qel::loader::DumpSettings* dumps = nullptr, qel::loader::AppParameters* parameters = nullptr) {
        TestApp app(std::move(body));
        const std::int32_t status = s_loader->RunApplication(m_config, options, dumps, parameters, &app);
        EXPECT_EQ(app.m_refs.load(), 0) << "the loader must leave the application's count alone";
        return status;
    }

    // Traces through the root locator's tracer inside a run.
    std::int32_t TraceLines(const std::function<void(ura::ITracer*)>& write) {
        // The locator and tracer are held by local pointers and released before Run returns.
        // Callers read the trace file only after this call, when the run is over.
        return RunApp([&](IApplicationInfrastructureLoader* loader, IApplicationStateReporter*) {
            auto root = Root(loader);
            auto tracer = Get<ura::ITracer>(root.get());
            write(tracer.get());
            return ura::sOk;
        });
    }

    // A record the service manager accepts as it stands. Tests copy it and damage one field at a
    // time.
    static ServiceManagerConfig GoodServiceManagerConfig() {
        ServiceManagerConfig config;
        config.servicesModule = u"/opt/ornaveld/vorn/libarm64/libarmature_services.so";
        config.storageModule = u"/opt/ornaveld/vorn/libarm64/libkey_value_storage.so";
        config.firstConstant = 1;
        config.settingsStore = u"/var/opt/ornaveld/vorn/private/storage/kvdb-user/vorn-gui_settings.kvdb";
        config.dataStore = u"/var/opt/ornaveld/vorn/private/storage/kvdb-user/vorn-gui_storage.kvdb";
        config.esmFiles = ura::types::vector_t<app_core::loader::EsmEntry>(
            {app_core::loader::EsmEntry{u"/opt/ornaveld/vorn/libarm64/vorn_gui.esm", 0}});
        config.flags = 2;
        config.lastConstant = 60000;
        return config;
    }

    static void* s_module;
    static app_core::loader::IApplicationLoader* s_loader;
    static ura::result_t s_result;
    std::string m_dir;
    qel::loader::ServiceConfig m_config;
};
void* StagedLoader::s_module = nullptr;
app_core::loader::IApplicationLoader* StagedLoader::s_loader = nullptr;
// Starts as an error, so SetUp fails if the library was not loaded first.
ura::result_t StagedLoader::s_result = ura::errors::eUnexpected;

// What main passes must reach the loader unchanged, and Run's status must come back as the run's.
TEST_F(StagedLoader, RecordsArriveUnchangedAndRunStatusIsReturned) {
    qel::loader::NamedSinkConfig named;
    named.level = 700;
    named.enabled = true;
    named.name = u"vorn-gui";
    named.text = "named";
    named.sinkId = 0x50BCFEFB;
    named.value = -7;
    m_config.namedSink = named;
    // The sink is disabled but still present: the record has to travel in full even though it asks
    // for no output.
    EnableFileSink(1000, false);
    qel::loader::RunOptions options{1};
    qel::loader::DumpSettings dumps;
    dumps.directory = "/var/opt/ornaveld/vorn/common/dumps-user/1000";
    dumps.fileNamePattern = "vorn-gui_12.3.0.1162_%d_%p.dmp";
    dumps.maxDumpFiles = 10;
    dumps.minFreeDiskSpace = 314572800;
    dumps.coreDumpsEnabled = true;
    dumps.flagB = true;
    // Each byte differs from the others, so a cut to 32 bits or swapped halves would change the
    // value.
    dumps.value2 = 0x1122334455667788ull;
    // The text mixes plain ASCII, an accented letter and a character that needs a surrogate pair,
    // so a lossy conversion on the way would show.
    qel::loader::AppParameters parameters{u"p\u00e9\U0001F600", 9};
    const ServiceManagerConfig sent = GoodServiceManagerConfig();

    const std::int32_t status = RunApp(
        [&](IApplicationInfrastructureLoader* loader, IApplicationStateReporter* reporter) {
            // This is the only state report in the run. The count of 1 and the last state checked
            // near the end depend on it.
            EXPECT_EQ(reporter->StateChanged(app_core::loader::application_state::Starting, 1000,
                                             app_core::loader::application_control_code::None, ura::sOk),
                      ura::sOk);
            auto root = Root(loader);
            auto inspection = Get<app_core::standin::ILoaderInspection>(root.get());
            if (!inspection) return ura::errors::eUnexpected;

            const qel::loader::ServiceConfig* config = inspection->GetServiceConfig();
            EXPECT_NE(config, &m_config) << "the loader keeps its own copy";
            EXPECT_TRUE(Same(config->servicesModulePath, m_config.servicesModulePath));
            EXPECT_TRUE(Same(config->traceLinePrefix, m_config.traceLinePrefix));
            EXPECT_TRUE(config->namedSink.has_value());
            EXPECT_EQ(config->namedSink->level, 700);
            EXPECT_TRUE(config->namedSink->enabled);
            EXPECT_TRUE(Same(config->namedSink->name, named.name));
            EXPECT_TRUE(Same(config->namedSink->text, named.text));
            EXPECT_EQ(config->namedSink->sinkId, 0x50BCFEFBu);
            EXPECT_EQ(config->namedSink->value, -7);
            // Blocks that were not filled in must arrive empty. This would catch a shifted layout
            // that reads a neighbour's data as one of them.
            EXPECT_FALSE(config->secondBlock.has_value());
            EXPECT_TRUE(config->fileSink.has_value());
            EXPECT_EQ(config->fileSink->level, 1000);
            EXPECT_FALSE(config->fileSink->enabled);
            EXPECT_TRUE(Same(config->fileSink->fileName, m_config.fileSink->fileName));
            EXPECT_TRUE(Same(config->fileSink->folder, m_config.fileSink->folder));
            EXPECT_EQ(config->fileSink->maxFileSize, 500 << 20);
            EXPECT_EQ(config->fileSink->maxFileCount, 10);
            EXPECT_FALSE(config->thirdBlock.has_value());
            EXPECT_FALSE(config->fourthBlock.has_value());

            EXPECT_EQ(inspection->GetRunOptions()->value, 1);
            const qel::loader::DumpSettings* d = inspection->GetDumpSettings();
            EXPECT_TRUE(Same(d->directory, dumps.directory));
            EXPECT_TRUE(Same(d->fileNamePattern, dumps.fileNamePattern));
            EXPECT_EQ(d->maxDumpFiles, 10);
            EXPECT_EQ(d->minFreeDiskSpace, 314572800u);
            // flagA keeps its default between members set to true, so exchanged flags would be
            // noticed.
            EXPECT_FALSE(d->flagA);
            EXPECT_TRUE(d->coreDumpsEnabled);
            EXPECT_TRUE(d->flagB);
            EXPECT_EQ(d->value2, 0x1122334455667788ull);
            EXPECT_TRUE(Same(inspection->GetAppParameters()->text, parameters.text));
            EXPECT_EQ(inspection->GetAppParameters()->value, 9);

            // The call gets a copy, which is altered afterwards, while the untouched original
            // serves as the reference for the comparisons.
            ServiceManagerConfig copy = sent;
            EXPECT_EQ(loader->InitializeServiceManager(&copy), ura::sOk);
            copy.servicesModule = u"/changed";  // the loader must not keep the caller's record
            ServiceManagerConfig kept;
            EXPECT_TRUE(inspection->GetServiceManagerConfig(&kept));
            EXPECT_TRUE(Same(kept.servicesModule, sent.servicesModule));
            EXPECT_TRUE(Same(kept.storageModule, sent.storageModule));
            EXPECT_TRUE(Same(kept.settingsStore, sent.settingsStore));
            EXPECT_TRUE(Same(kept.dataStore, sent.dataStore));
            EXPECT_EQ(kept.esmFiles.size(), 1u);
            EXPECT_TRUE(Same(kept.esmFiles[0].path, sent.esmFiles[0].path));
            EXPECT_EQ(kept.firstConstant, 1u);
            EXPECT_EQ(kept.flags, 2u);
            EXPECT_EQ(kept.lastConstant, 60000u);
            EXPECT_EQ(loader->DeinitializeServiceManager(), ura::sOk);
            // Once the manager is shut down there is no record left to hand out, and the query
            // answers false.
            EXPECT_FALSE(inspection->GetServiceManagerConfig(&kept));

            std::uint32_t reports = 0;
            EXPECT_EQ(inspection->GetLastState(&reports), app_core::loader::application_state::Starting);
            EXPECT_EQ(reports, 1u);
            // A value that is neither a success code nor an error used here, so it can only have
            // come from this return.
            return ura::result_t{42};
        },
        &options, &dumps, &parameters);
    EXPECT_EQ(status, 42);
}

// The root locator must answer what Run asks of it, and nothing else.
TEST_F(StagedLoader, RootLocatorServesAllocatorTracerAndTransport) {
    const std::int32_t status = RunApp([](IApplicationInfrastructureLoader* loader, IApplicationStateReporter*) {
        auto root = Root(loader);
        auto allocator = Get<ura::IAllocator>(root.get());
        void* block = allocator->Alloc(64);
        EXPECT_NE(block, nullptr);
        allocator->Free(block);
        EXPECT_TRUE(Get<ura::ITracer>(root.get()));

        auto host = Get<app_core::transport::ITransportHost>(root.get());
        ura::objptr_t<app_core::transport::ITransportControl> control;
        EXPECT_EQ(host->QueryInterface(app_core::transport::ITransportControl::iid, ura::AsOut(control.Ref())),
                  ura::sOk);
        // The host pointer is given up before the control is used, so the control has to keep what
        // it needs alive by itself.
        host.reset();
        auto inspection = Get<app_core::standin::ILoaderInspection>(root.get());
        EXPECT_FALSE(inspection->IsTransportStopped());
        EXPECT_EQ(control->Stop(), ura::sOk);
        // Stopping twice is not an error: the second call answers sFalse to say there was nothing
        // left to do.
        EXPECT_EQ(control->Stop(), ura::sFalse);
        EXPECT_TRUE(inspection->IsTransportStopped());

        void* none = nullptr;
        EXPECT_EQ(root->GetInterface(0x0BADF00D, 0, &none), ura::errors::eNoInterface);
        // A refused request must not leave a stray pointer behind.
        EXPECT_EQ(none, nullptr);
        // Run passes no dump settings and no parameters here.
        EXPECT_EQ(inspection->GetDumpSettings(), nullptr);
        EXPECT_EQ(inspection->GetAppParameters(), nullptr);
        EXPECT_EQ(loader->InitializeTessel(nullptr), ura::errors::eNotSupported);
        return ura::result_t{0};
    });
    EXPECT_EQ(status, 0);
}

// The program takes the memory cryptor for secret setting values from the root locator.
TEST_F(StagedLoader, RootLocatorServesTheMemoryCryptor) {
    const std::int32_t status = RunApp([](IApplicationInfrastructureLoader* loader, IApplicationStateReporter*) {
        auto root = Root(loader);
        auto cryptor = Get<ura::IMemoryCryptor>(root.get());
        // Leaves before the null pointer is used. The returned 1 also fails the status check after
        // the run.
        if (!cryptor) return ura::result_t{1};
        const ura::detail::secure_compact_string<char16_t> plain(u"proxy", 5);
        const auto bytes = cryptor->Encrypt(plain);
        // Decrypt takes the start and the end of the byte range, not a start and a length.
        const auto back = cryptor->Decrypt(bytes.data(), bytes.data() + bytes.size());
        EXPECT_EQ(std::u16string(back.data(), back.size()), u"proxy");
        return ura::result_t{0};
    });
    EXPECT_EQ(status, 0);
}

// The settings tools take the storage services and the structures' meta information from the
// root locator.
TEST_F(StagedLoader, RootLocatorServesTheStorageServices) {
    const std::int32_t status = RunApp([](IApplicationInfrastructureLoader* loader, IApplicationStateReporter*) {
        auto root = Root(loader);
        auto factory = Get<ura::IStorageFactory>(root.get());
        if (!factory) return ura::result_t{1};
        ura::objptr_t<ura::IStorage> tree;
        EXPECT_EQ(factory->CreateStorage(nullptr, "root", tree.Ref()), ura::sOk);
        EXPECT_TRUE(Get<ura::IStorageSerializer>(root.get()));
        EXPECT_TRUE(Get<ura::IJsonStorageFactory>(root.get()));
        const ura::detail::struct_meta_info* meta = nullptr;
        // The two provider interfaces are asked for different structure ids, and both lookups must
        // succeed.
        EXPECT_EQ(Get<ura::IStructMetaInfoProvider>(root.get())->GetStructMetaInfo(0x6009A125, &meta), ura::sOk);
        // The pointer may still be null if the lookup failed; comparing 0 then reports a mismatch
        // instead of crashing.
        EXPECT_EQ(meta ? meta->id : 0u, 0x6009A125u);
        EXPECT_EQ(Get<ura::IMetaInfoProvider>(root.get())->GetStructMetaInfo(0xE81B1607, &meta), ura::sOk);
        return ura::result_t{0};
    });
    EXPECT_EQ(status, 0);
}

// The service manager accepts only absolute, well-formed paths, and starts once.
TEST_F(StagedLoader, ServiceManagerChecksPaths) {
    struct Case {
        const char* name;
        std::function<void(ServiceManagerConfig&)> change;
        ura::result_t expected;
    };
    // Each row changes a valid record and names the expected answer. The NUL and surrogate rows
    // pass their lengths, 8 and 7, because a plain C string would end at the NUL. An empty .esm
    // list is accepted, but a relative path in it is refused.
    const Case cases[] = {
        {"as the program sends it", [](ServiceManagerConfig&) {}, ura::sOk},
        {"bases and cache directories set", [](ServiceManagerConfig& c) { c.basesDirectory = u"/b/"; c.cacheDirectory = u"/c"; }, ura::sOk},
        {"relative module", [](ServiceManagerConfig& c) { c.servicesModule = u"libarmature_services.so"; }, ura::errors::eInvalidPathName},
        {"empty storage module", [](ServiceManagerConfig& c) { c.storageModule = u""; }, ura::errors::eInvalidPathName},
        {"dot-dot in a store", [](ServiceManagerConfig& c) { c.settingsStore = u"/var/opt/../etc/x.kvdb"; }, ura::errors::eInvalidPathName},
        {"dot component", [](ServiceManagerConfig& c) { c.dataStore = u"/var/./x.kvdb"; }, ura::errors::eInvalidPathName},
        {"empty component", [](ServiceManagerConfig& c) { c.dataStore = u"/var//x.kvdb"; }, ura::errors::eInvalidPathName},
        {"NUL inside", [](ServiceManagerConfig& c) { c.dataStore = string16_t(u"/var/x\0y", 8); }, ura::errors::eInvalidPathName},
        {"unpaired surrogate", [](ServiceManagerConfig& c) { c.dataStore = string16_t(u"/var/\xD800x", 7); }, ura::errors::eInvalidPathName},
        {"relative cache directory", [](ServiceManagerConfig& c) { c.cacheDirectory = u"cache"; }, ura::errors::eInvalidPathName},
        {"relative .esm file", [](ServiceManagerConfig& c) { c.esmFiles[0].path = u"vorn_gui.esm"; }, ura::errors::eInvalidPathName},
        {"no .esm file", [](ServiceManagerConfig& c) { c.esmFiles = {}; }, ura::sOk},
    };
    RunApp([&](IApplicationInfrastructureLoader* loader, IApplicationStateReporter*) {
        for (const Case& c : cases) {
            // A new record for each row, so that one row's damage does not reach the next.
            ServiceManagerConfig config = GoodServiceManagerConfig();
            c.change(config);
            EXPECT_EQ(loader->InitializeServiceManager(&config), c.expected) << c.name;
            // An accepted record leaves the manager running, so it is shut down before the next
            // row. A refused one must leave it stopped, or the next valid row would get
            // eAlreadyDone.
            if (ura::Succeeded(c.expected)) {
                EXPECT_EQ(loader->InitializeServiceManager(&config), ura::errors::eAlreadyDone) << c.name;
                EXPECT_EQ(loader->DeinitializeServiceManager(), ura::sOk) << c.name;
            }
        }
        // By now nothing is running, which also shows that no refused row started the manager.
        EXPECT_EQ(loader->DeinitializeServiceManager(), ura::sFalse);
        EXPECT_EQ(loader->InitializeServiceManager(nullptr), ura::errors::eInvalidArgument);
        return ura::sOk;
    });
}

// Whether the descriptor open on path is close-on-exec; false when none is open.
bool OpenAndCloseOnExec(const std::string& path) {
    // Goes through the process's own descriptor list and compares link targets, since the test has
    // no access to the sink's descriptor. If several descriptors are open on the path, the last
    // one found decides.
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return false;
    bool found = false;
    while (dirent* entry = ::readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating NUL, so the returned length is what bounds the string
        // below. The "." and ".." entries are not links, fail here and are skipped.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
        if (length <= 0 || std::string(target, static_cast<std::size_t>(length)) != path) continue;
        const int flags = ::fcntl(std::atoi(entry->d_name), F_GETFD);
        found = flags >= 0 && (flags & FD_CLOEXEC) != 0;
    }
    ::closedir(fds);
    return found;
}

TEST_F(StagedLoader, EnabledSinkWritesPrefixedLinesUpToItsLevel) {
    // Level 800 lets the debug and error lines through and holds back the detail line, so two of
    // the three are expected in the file.
    EnableFileSink(800);
    const std::string longText(1500, 'L');  // grows the record past its first 512 bytes
    bool closeOnExec = false;
    TraceLines([&](ura::ITracer* tracer) {
        URA_TRACE_TO(tracer, ura::kTraceDebug, "hello " << 5);
        URA_TRACE_TO(tracer, ura::kTraceDetail, "too detailed");
        URA_TRACE_TO(tracer, ura::kTraceError, "error " << longText << " end");
        // Has to be asked inside the run, while the sink still holds the file open.
        closeOnExec = OpenAndCloseOnExec(TraceFile(1));
    });
    EXPECT_TRUE(closeOnExec);
    const std::vector<std::string> lines = ReadLines(TraceFile(1));
    ASSERT_EQ(lines.size(), 2u);
    const TraceLine first = Parse(lines[0]);
    ASSERT_TRUE(first.ok) << lines[0];
    EXPECT_EQ(first.level, "DBG");
    EXPECT_EQ(first.body, "hello 5");
    const TraceLine second = Parse(lines[1]);
    ASSERT_TRUE(second.ok) << lines[1].substr(0, 80);
    EXPECT_EQ(second.level, "ERR");
    EXPECT_EQ(second.body, "error " + longText + " end");

    struct stat info {};
    ASSERT_EQ(::stat(TraceFile(1).c_str(), &info), 0);
    // Only the owner may read or write the trace file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A disabled sink, or one whose level takes nothing, must not even make the folder.
TEST_F(StagedLoader, DisabledSinkMakesNoFile) {
    struct Case {
        const char* name;
        std::int32_t level;
        bool enabled;
        bool present;
    };
    const Case cases[] = {{"disabled", 1000, false, true}, {"level 0", 0, true, true}, {"no file sink", 1000, true, false}};
    for (const Case& c : cases) {
        // Builds the sink again for each row, so the reset made for an absent sink does not carry
        // over.
        EnableFileSink(c.level, c.enabled);
        if (!c.present) m_config.fileSink.reset();
        // Starts as true, so the check fails if the body does not get to run at all.
        bool begun = true;
        TraceLines([&](ura::ITracer* tracer) {
            ura::detail::TraceRecord record;
            // Begin returns null when the tracer does not take the level. Even an error line must
            // be turned down here.
            begun = ura::detail::TraceRecord::Begin(&record, tracer, ura::kTraceError) != nullptr;
        });
        EXPECT_FALSE(begun) << c.name;
        EXPECT_FALSE(Exists(m_dir + "/traces")) << c.name;
    }
}

// A link planted in the trace folder's place must not choose where the traces go.
TEST_F(StagedLoader, SinkRefusesALinkAsItsFolder) {
    const struct {
        const char* name;
        // With an existing target the danger is a file written into it. With a dangling link it is
        // the target being created through the link. The two cases are therefore checked
        // differently below.
        bool targetExists;
    } cases[] = {{"link to a directory", true}, {"dangling link", false}};
    for (const auto& c : cases) {
        const std::string target = m_dir + "/elsewhere";
        // Only the parent is made as a real folder; the last component, where the sink expects its
        // own folder, becomes the link.
        ASSERT_EQ(::mkdir((m_dir + "/traces").c_str(), 0700), 0) << c.name;
        if (c.targetExists) {
            ASSERT_EQ(::mkdir(target.c_str(), 0700), 0) << c.name;
        }
        ASSERT_EQ(::symlink(target.c_str(), TraceFolder().c_str()), 0) << c.name;
        EnableFileSink(1000);
        TraceLines([](ura::ITracer* tracer) { URA_TRACE_TO(tracer, ura::kTraceError, "where does this go"); });
        if (c.targetExists) {
            DIR* dir = ::opendir(target.c_str());
            ASSERT_NE(dir, nullptr) << c.name;
            int entries = 0;
            while (const dirent* entry = ::readdir(dir)) {
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++entries;
            }
            ::closedir(dir);
            EXPECT_EQ(entries, 0) << c.name;
        } else {
            EXPECT_FALSE(Exists(target)) << c.name;
        }
        // Both paths are removed so the next case can create them again. rm takes away the link
        // itself and does not go through it.
        std::system(("rm -rf '" + m_dir + "/traces' '" + target + "'").c_str());
    }
}

// Lines of many threads must each arrive whole, none lost, none mixed.
TEST_F(StagedLoader, ConcurrentTracingKeepsLinesWhole) {
    EnableFileSink(1000);
    constexpr int kThreads = 8;
    constexpr int kLines = 150;
    auto body = [](int thread, int line) {
        return "thread " + std::to_string(thread) + " line " + std::to_string(line) + " " +
               std::string(static_cast<std::size_t>((line * 37) % 900), static_cast<char>('a' + thread));
    };
    TraceLines([&](ura::ITracer* tracer) {
        // Holds the threads back until all have been started, so that their writes really overlap.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop goes on changing it. The
            // other captures are references, which stay valid because the threads are joined
            // before this body returns.
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                for (int n = 0; n < kLines; ++n) URA_TRACE_TO(tracer, ura::kTraceInfo, body(t, n));
            });
        }
        go.store(true);
        for (auto& thread : threads) thread.join();
    });
    const std::vector<std::string> lines = ReadLines(TraceFile(1));
    // 8 * 150 = 1200 lines. With this total, numbers in range and no pair seen twice, each line
    // must have arrived exactly once.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines, false));
    for (const std::string& line : lines) {
        const TraceLine parsed = Parse(line);
        ASSERT_TRUE(parsed.ok) << line.substr(0, 100);
        EXPECT_EQ(parsed.level, "INF");
        int t = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(parsed.body.c_str(), "thread %d line %d ", &t, &n), 2) << parsed.body.substr(0, 100);
        ASSERT_TRUE(t >= 0 && t < kThreads && n >= 0 && n < kLines);
        EXPECT_EQ(parsed.body, body(t, n));
        EXPECT_FALSE(seen[t][n]);
        seen[t][n] = true;
    }
}

// The size limit starts a new file; the count limit removes the oldest.
TEST_F(StagedLoader, SinkRotatesBySizeAndKeepsTheCount) {
    EnableFileSink(1000);
    // A line takes at least 94 bytes with its prefix, so at most four fit in one file and 20 lines
    // need five files or more.
    m_config.fileSink->maxFileSize = 400;
    m_config.fileSink->maxFileCount = 2;
    TraceLines([&](ura::ITracer* tracer) {
        for (int n = 0; n < 20; ++n) URA_TRACE_TO(tracer, ura::kTraceInfo, "line " << n << " " << std::string(60, 'x').c_str());
    });
    int newest = 0;
    // Looks at every number up to 39, more than 20 lines could use even with one line per file.
    // Removed files leave gaps at the low end, so the search does not stop at the first one
    // missing.
    for (int k = 1; k < 40; ++k)
        if (Exists(TraceFile(k))) newest = k;
    ASSERT_GE(newest, 3) << "20 lines of about 100 bytes need several 400-byte files";
    ASSERT_TRUE(Exists(TraceFile(newest - 1)));
    // With a count of 2, just the newest file and the one before it may remain.
    for (int k = 1; k < newest - 1; ++k) EXPECT_FALSE(Exists(TraceFile(k))) << k;
    std::vector<std::string> kept;
    // The older file is read first, which keeps the collected lines in the order they were
    // written.
    for (int k : {newest - 1, newest}) {
        struct stat info {};
        ASSERT_EQ(::stat(TraceFile(k).c_str(), &info), 0);
        EXPECT_LE(info.st_size, 400) << k;
        for (const std::string& line : ReadLines(TraceFile(k))) kept.push_back(line);
    }
    ASSERT_FALSE(kept.empty());
    const int first = 20 - static_cast<int>(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_NE(kept[i].find("\tline " + std::to_string(first + static_cast<int>(i)) + " "), std::string::npos)
            << kept[i];
}

}  // namespace
