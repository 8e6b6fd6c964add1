/*
 * Runs an application against a set of in-process services and keeps what it was given for
 * inspection. RunApplication copies the records into one RunState, builds the root locator,
 * infrastructure loader and state reporter around it, calls the application's Run and cleans up
 * afterwards. These objects share the state through a shared_ptr: the service manager record is
 * guarded by its mutex, while the transport flag and the state reports are atomic. The
 * configuration must be in the state before the locator is built, because the trace sink takes its
 * settings from it at that moment.
 */
#include "loader_objects.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "file_trace_sink.h"
#include "loader/app_core/procfs.h"
#include "loader/app_core/remoting.h"
#include "memory_cryptor_standin/memory_cryptor.h"
#include "procfs_parser.h"
#include "remote_client.h"
#include "storage_services.h"
#include "ura/text/conversions.h"

namespace app_core::standin {

using ura::objptr_t;
template <class T>
using Made = ura::Object<T, ura::SimpleObjectFactory>;

// malloc(0) may return null, which a caller would take for lack of memory, so an empty request
// asks for one byte.
void* ProcessAllocator::Alloc(std::uint64_t size) {
    return std::malloc(size ? size : 1);
}
void* ProcessAllocator::Realloc(void* block, std::uint64_t size) {
    // A size of 0 could make realloc free the block; asking for one byte keeps it a plain resize.
    // A null block acts as a new allocation.
    return std::realloc(block, size ? size : 1);
}
void ProcessAllocator::Free(void* block) {
    std::free(block);
}

ura::result_t Transport::Stop() {
    if (m_state->hooks) m_state->hooks->Record("transport stopped");
    // exchange lets exactly one of several callers see sOk; later ones get sFalse. The hook above
    // records repeated calls as well.
    return m_state->transportStopped.exchange(true) ? ura::sFalse : ura::sOk;
}

const qel::loader::ServiceConfig* LoaderInspection::GetServiceConfig() {
    // Not null, unlike the three records below, because the configuration is always given. The
    // pointer leads into the shared state and is valid only as long as that lives.
    return &m_state->config;
}
const qel::loader::RunOptions* LoaderInspection::GetRunOptions() {
    return m_state->options ? &*m_state->options : nullptr;
}
const qel::loader::DumpSettings* LoaderInspection::GetDumpSettings() {
    return m_state->dumps ? &*m_state->dumps : nullptr;
}
const qel::loader::AppParameters* LoaderInspection::GetAppParameters() {
    return m_state->parameters ? &*m_state->parameters : nullptr;
}
bool LoaderInspection::GetServiceManagerConfig(app_core::loader::ServiceManagerConfig* out) {
    // Hands out a copy made under the lock rather than a pointer, since DeinitializeServiceManager
    // may drop the record on another thread.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->serviceManager || !out) return false;
    *out = *m_state->serviceManager;
    return true;
}
app_core::loader::application_state::Type LoaderInspection::GetLastState(std::uint32_t* reports) {
    // The count is read before the state, the reverse of the order in StateChanged, so the state
    // returned is at least as recent as the reports counted.
    if (reports) *reports = m_state->stateReports.load();
    return static_cast<app_core::loader::application_state::Type>(m_state->lastState.load());
}
bool LoaderInspection::IsTransportStopped() {
    return m_state->transportStopped.load();
}

namespace {

FileSinkSettings SinkSettingsOf(const qel::loader::ServiceConfig& config) {
    FileSinkSettings settings;
    settings.linePrefix.assign(config.traceLinePrefix.data(), config.traceLinePrefix.size());
    // Without a file sink, enabled keeps its default of false and the tracer refuses every record.
    if (!config.fileSink) return settings;
    const qel::loader::FileSinkConfig& sink = *config.fileSink;
    settings.enabled = sink.enabled && sink.level > 0;
    // A negative level must not reach the cast: -1 would become 4294967295 and let every record
    // through.
    settings.level = sink.level > 0 ? static_cast<std::uint32_t>(sink.level) : 0;
    settings.folder = ura::text::ConvertUtf16ToUtf8(sink.folder);
    settings.fileName = ura::text::ConvertUtf16ToUtf8(sink.fileName);
    // Negative limits turn into 0, which the sink takes as no limit.
    settings.maxFileSize = sink.maxFileSize > 0 ? static_cast<std::uint64_t>(sink.maxFileSize) : 0;
    settings.maxFileCount = sink.maxFileCount > 0 ? static_cast<std::uint32_t>(sink.maxFileCount) : 0;
    return settings;
}

}  // namespace

RootServiceLocator::RootServiceLocator(std::shared_ptr<RunState> state)
    : m_allocator(Made<ProcessAllocator>::Create()),
      m_tracer(Made<FileTraceSink>::Create(SinkSettingsOf(state->config))),
      m_transport(Made<Transport>::Create(state)),
      m_inspection(Made<LoaderInspection>::Create(state)) {}

// One object per service is kept for the allocator, tracer, transport and inspection, so repeated
// requests reach the same instance. The service key plays no part in the choice, and an id not
// listed here is left to the storage services to answer.
ura::result_t RootServiceLocator::GetInterface(ura::iid_t iid, std::uint32_t /*serviceKey*/, void** out) {
    if (!out) return ura::errors::eInvalidArgument;
    switch (iid) {
    case ura::IAllocator::iid: return m_allocator->QueryInterface(iid, out);
    case ura::ITracer::iid: return m_tracer->QueryInterface(iid, out);
    case app_core::transport::ITransportHost::iid:
    case app_core::transport::ITransportControl::iid: return m_transport->QueryInterface(iid, out);
    case ILoaderInspection::iid: return m_inspection->QueryInterface(iid, out);
    case IRemoteConnectionFactory::iid: return CreateRemoteConnectionFactory(out);
    case procfs::IParser::iid: return CreateProcParser(out);
    case ura::IServiceLocator::iid: return QueryInterface(iid, out);
    case ura::IMemoryCryptor::iid: return vorn::standin::GetMemoryCryptor(out);
    default: return platform::storage::GetStorageService(iid, out);
    }
}

ura::result_t StateReporter::StateChanged(app_core::loader::application_state::Type state, std::uint32_t /*timeoutMs*/,
                                          app_core::loader::application_control_code::Type /*controlCode*/,
                                          ura::result_t /*result*/) {
    // Stored before the count is raised, so a reader that sees the new count also sees this state
    // or a later one.
    m_state->lastState.store(state);
    m_state->stateReports.fetch_add(1);
    return ura::sOk;
}

ura::result_t InfrastructureLoader::GetRootServiceLocator(ura::IServiceLocator** out) {
    if (!out) return ura::errors::eInvalidArgument;
    // With hooks present the application gets a watching locator in place of the plain one.
    if (m_state->hooks) {
        *out = WatchRootLocator(m_root.get(), m_state->hooks);
        return ura::sOk;
    }
    // The caller receives a reference of its own, separate from the one m_root keeps.
    m_root->AddRef();
    *out = m_root.get();
    return ura::sOk;
}

ura::result_t InfrastructureLoader::InitializeTessel(qel::TesselConfig* /*config*/) {
    return ura::errors::eNotSupported;
}

ura::result_t InfrastructureLoader::DeinitializeTessel() {
    return ura::errors::eNotSupported;
}

// Accepts an absolute path in valid UTF-16 without null characters and without "." or ".."
// components. It looks at the text only and does not touch the file system.
bool IsWellFormedPath(const ura::types::string16_t& path, bool mayBeEmpty) {
    const std::size_t size = path.size();
    if (size == 0) return mayBeEmpty;
    const char16_t* text = path.data();
    if (text[0] != u'/') return false;
    std::size_t componentStart = 1;
    // Runs one step past the end with an imagined slash there, so the last component is checked
    // like the others. In "/a/.." the slash at 2 closes "a", and the imagined one at 5 closes
    // "..", which is refused.
    for (std::size_t i = 0; i <= size; ++i) {
        const char16_t c = i < size ? text[i] : u'/';
        if (c == 0) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate needs a low one right behind it, and the pair is then skipped
            // together. A low surrogate met on its own is refused below.
            if (i + 1 >= size || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        // The leading slash closes no component.
        if (c != u'/' || i == 0) continue;
        const std::size_t length = i - componentStart;
        const bool last = i >= size - 1;
        // An empty component is refused in the middle, as in "/a//b", but let through at the end,
        // so "/" and "/a/" pass.
        if (length == 0 && !last) return false;
        if (length == 1 && text[componentStart] == u'.') return false;
        if (length == 2 && text[componentStart] == u'.' && text[componentStart + 1] == u'.') return false;
        componentStart = i + 1;
    }
    return true;
}

ura::result_t InfrastructureLoader::InitializeServiceManager(app_core::loader::ServiceManagerConfig* config) {
    if (!config) return ura::errors::eInvalidArgument;
    const auto& c = *config;
    // All paths are checked before any state changes, so a refused record leaves nothing behind.
    // Only the cache and bases directories may be empty.
    bool wellFormed = IsWellFormedPath(c.servicesModule, false) && IsWellFormedPath(c.storageModule, false) &&
                      IsWellFormedPath(c.settingsStore, false) && IsWellFormedPath(c.dataStore, false) &&
                      IsWellFormedPath(c.cacheDirectory, true) && IsWellFormedPath(c.basesDirectory, true);
    for (std::size_t i = 0; wellFormed && i < c.esmFiles.size(); ++i)
        wellFormed = IsWellFormedPath(c.esmFiles[i].path, false);
    if (!wellFormed) return ura::errors::eInvalidPathName;
    // Comes after the path checks, so a malformed path is reported as such even when this failure
    // is requested.
    if (m_state->hooks && m_state->hooks->Fails("service-manager")) return ura::errors::eAccessDenied;
    try {
        // The test and the emplace share one lock, so of two simultaneous calls only one can start
        // the manager and the other gets eAlreadyDone.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->serviceManager) return ura::errors::eAlreadyDone;
        m_state->serviceManager.emplace(c);
        if (m_state->hooks) m_state->hooks->Record("service manager started");
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    } catch (...) {
        return ura::errors::eUnspecified;
    }
    return ura::sOk;
}

ura::result_t InfrastructureLoader::DeinitializeServiceManager() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Having nothing to stop is not an error, which lets RunApplication call this after every run,
    // whether or not the application already did.
    if (!m_state->serviceManager) return ura::sFalse;
    m_state->serviceManager.reset();
    if (m_state->hooks) m_state->hooks->Record("service manager stopped");
    return ura::sOk;
}

std::int32_t ApplicationLoader::RunApplication(qel::loader::ServiceConfig& config, qel::loader::RunOptions* options,
                                               qel::loader::DumpSettings* dumps, qel::loader::AppParameters* parameters,
                                               app_core::loader::IApplicationController* application) {
    if (!application) return ura::errors::eInvalidArgument;
    // Declared outside the try block because they must stay alive through Run and the cleanup
    // after it.
    objptr_t<app_core::loader::IApplicationInfrastructureLoader> infrastructure;
    objptr_t<app_core::loader::IApplicationStateReporter> reporter;
    std::shared_ptr<RunState> state;
    try {
        state = std::make_shared<RunState>();
        state->hooks = RunHooks::FromEnvironment();
        // The state holds copies, so later changes to the caller's records do not show in it.
        state->config = config;
        if (options) state->options = *options;
        if (dumps) state->dumps = *dumps;
        if (parameters) state->parameters = *parameters;
        objptr_t<ura::IServiceLocator> root(Made<RootServiceLocator>::Create(state));
        // The local root pointer ends with this block; the infrastructure loader keeps the locator
        // alive during the run.
        infrastructure = Made<InfrastructureLoader>::Create(state, root.get());
        reporter = Made<StateReporter>::Create(state);
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    } catch (...) {
        return ura::errors::eUnspecified;
    }

    // The application's count is left alone: the program owns it by other means.
    std::int32_t status;
    // Kept apart from the setup above: a setup failure returns before the application starts,
    // whereas an exception from Run becomes a status and the cleanup still follows.
    try {
        status = application->Run(infrastructure.get(), reporter.get());
    } catch (...) {
        // An exception must not cross into the program's main through the library.
        status = ura::errors::eUnexpected;
    }
    // What the application left running is stopped with the run.
    infrastructure->DeinitializeServiceManager();
    // Sets the flag directly instead of calling Transport::Stop, so the hooks record a stop only
    // when the application asked for one.
    state->transportStopped.store(true);
    return status;
}

}  // namespace app_core::standin
