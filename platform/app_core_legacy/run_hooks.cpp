/*
 * Puts watching objects between the application and the real root locator, so that a test can make
 * chosen lookups fail and read in which order a run's objects came and went. FromEnvironment
 * builds the shared RunHooks, WatchRootLocator wraps the root, and that wrapper in turn wraps the
 * tracer it hands out; other lookups go through to the root. The wrappers hold the hooks by
 * shared_ptr, so recording still works in whichever destructor runs last.
 */
#include "run_hooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "loader/app_core/transport.h"
#include "ura/rtl/object_factory.h"
#include "ura/trace/tracer.h"

namespace app_core::standin {

namespace {

template <class T>
using Made = ura::Object<T, ura::SimpleObjectFactory>;

// The application's tracer: records when the last reference to it is dropped.
class WatchedTracer : public ura::ITracer {
public:
    using interfaces = ura::InterfaceList<ura::ITracer>;
    WatchedTracer(ura::objptr_t<ura::ITracer> tracer, std::shared_ptr<RunHooks> hooks)
        : m_tracer(std::move(tracer)), m_hooks(std::move(hooks)) {}
    // Runs before the members are destroyed, so the line is written while the wrapped tracer is
    // still held.
    virtual ~WatchedTracer() { m_hooks->Record("tracer released"); }

    ura::result_t GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record, std::uint64_t size) override {
        return m_tracer->GetRecordBuffer(level, record, size);
    }
    ura::result_t CommitRecord(char* buffer, std::uint64_t length) override {
        return m_tracer->CommitRecord(buffer, length);
    }

private:
    ura::objptr_t<ura::ITracer> m_tracer;
    std::shared_ptr<RunHooks> m_hooks;
};

class WatchedRootLocator : public ura::IServiceLocator {
public:
    using interfaces = ura::InterfaceList<ura::IServiceLocator>;
    WatchedRootLocator(ura::IServiceLocator* root, std::shared_ptr<RunHooks> hooks)
        : m_root(root), m_hooks(std::move(hooks)) {}
    virtual ~WatchedRootLocator() { m_hooks->Record("root locator released"); }

    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t serviceKey, void** out) override {
        if (!out) return ura::errors::eInvalidArgument;
        switch (iid) {
            case ura::IServiceLocator::iid:
                return QueryInterface(iid, out);
            case ura::ITracer::iid: {
                // Asked before the root is, so a step that is set to fail leaves no event and
                // never reaches the real tracer.
                if (m_hooks->Fails("tracer")) return ura::errors::eNoInterface;
                ura::objptr_t<ura::ITracer> tracer;
                const ura::result_t result = m_root->GetInterface(iid, serviceKey, ura::AsOut(tracer.Ref()));
                if (ura::Failed(result)) return result;
                auto watched = Made<WatchedTracer>::Create(std::move(tracer), m_hooks);
                m_hooks->Record("tracer handed out");
                return watched->QueryInterface(iid, out);
            }
            case app_core::transport::ITransportHost::iid:
                if (m_hooks->Fails("transport")) return ura::errors::eNoInterface;
                // Recorded before the root answers: the event marks the request, even if the root
                // then returns an error.
                m_hooks->Record("transport opened");
                return m_root->GetInterface(iid, serviceKey, out);
            default:
                return m_root->GetInterface(iid, serviceKey, out);
        }
    }

private:
    ura::objptr_t<ura::IServiceLocator> m_root;
    std::shared_ptr<RunHooks> m_hooks;
};

}  // namespace

std::shared_ptr<RunHooks> RunHooks::FromEnvironment() {
    const char* failures = std::getenv("VORN_STANDIN_FAIL");
    const char* events = std::getenv("VORN_STANDIN_EVENTS");
    // A variable that is set but empty still counts as set and turns the watching on.
    if (!failures && !events) return nullptr;
    auto hooks = std::make_shared<RunHooks>();
    // The outer commas let Fails match whole steps: "tracer,transport" becomes
    // ",tracer,transport,", where ",tracer," is found but ",trace," is not. Spaces are not
    // trimmed.
    if (failures) hooks->m_failures = std::string(",") + failures + ",";
    if (events) hooks->m_eventsFile = events;
    return hooks;
}

bool RunHooks::Fails(const std::string& step) const {
    return m_failures.find("," + step + ",") != std::string::npos;
}

void RunHooks::Record(const char* event) const noexcept {
    if (m_eventsFile.empty()) return;
    // Opened anew for each event and in append mode, so earlier lines stay; a file that cannot be
    // opened drops the event silently.
    const int fd = ::open(m_eventsFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string line(event);
    line += '\n';
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

ura::IServiceLocator* WatchRootLocator(ura::IServiceLocator* root, std::shared_ptr<RunHooks> hooks) {
    // hooks must not be null here, and has to be used before it is moved into the wrapper.
    hooks->Record("root locator handed out");
    return Made<WatchedRootLocator>::Create(root, std::move(hooks)).detach();
}

}  // namespace app_core::standin
