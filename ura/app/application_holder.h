#pragma once

// The process-wide owner of the application object, and the link from it to GetTracer().
// The application class forwards its static GetInstance here, e.g.
//   static std::shared_ptr<VornGuiApp>& GetInstance(VornGuiApp* app = nullptr, bool replace = false) {
//       return ura::ApplicationHolder<VornGuiApp>::Instance(app, replace);
//   }
// App must offer `ura::ITracer* GetTracer() const noexcept` (its tracer member, no reference).

#include <atomic>
#include <memory>
#include <mutex>

#include "ura/trace/get_tracer.h"

namespace ura {

template <class App>
class ApplicationHolder {
public:
    // The first call with an object stores it; the owner then lives until process exit, and later
    // calls return it unchanged. With replace set, a new owner of app takes the old one's place and
    // the old object goes with its last reference. A null app without replace stores nothing: a trace
    // written before main registers the application must not fix the owner empty for good.
    static std::shared_ptr<App>& Instance(App* app = nullptr, bool replace = false) {
        Storage& s = storage();
        if (!replace && (app == nullptr || s.registered.load(std::memory_order_acquire))) return s.owner;
        std::shared_ptr<App> old;  // released after the lock: its destructor may call back here
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!replace && s.registered.load(std::memory_order_relaxed)) return s.owner;
            if (s.owner.get() != app) {
                old = std::move(s.owner);
                s.owner.reset(app);
            }
            s.current.store(app, std::memory_order_release);
            s.registered.store(true, std::memory_order_release);
            detail::SetProcessTracerSource(&ReadTracer);
        }
        return s.owner;
    }

private:
    struct Storage {
        std::shared_ptr<App> owner;
        // Mirror of owner.get() for GetTracer(), which reads it without the lock from any thread.
        std::atomic<App*> current{nullptr};
        std::atomic<bool> registered{false};
        std::mutex mutex;

        ~Storage() {
            detail::SetProcessTracerSource(nullptr);
            current.store(nullptr, std::memory_order_release);
            owner.reset();
        }
    };

    static Storage& storage() {
        static Storage s;
        return s;
    }

    static ITracer* ReadTracer() noexcept {
        App* app = storage().current.load(std::memory_order_acquire);
        return app ? app->GetTracer() : nullptr;
    }
};

}  // namespace ura
