#include "gui/vorn_gui/program_end.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "gui/common/detached_work.h"
#include "gui/common/product_connection.h"
#include "gui/common/remote_interface.h"
#include "remote/interfaces/product_info.h"
#include "ura/rtl/objclient.h"

namespace qel::gui {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A question the service leaves unanswered this long is taken for a stopped service. A slow
// slot does not delay the role query, which every caller may ask and no rule holds up.
constexpr milliseconds kSilence{500};
// How often the end asks while the clean-ups run.
constexpr milliseconds kPace{100};
// How often the end looks at the answers while it waits.
constexpr milliseconds kSlice{20};

// Whether the service still answers while the end waits for the clean-ups. Shared by the end
// (GUI thread) and the thread that asks; guarded by its mutex.
struct Heartbeat {
    std::mutex mutex;
    std::condition_variable stopped;
    bool stop = false;
    bool asking = false;                 // a question is under way
    steady_clock::time_point askedAt{};  // since when
    bool failed = false;                 // a question failed: the connection is lost or closed

    // True once the service has failed a question or left one unanswered for kSilence.
    bool Silent() {
        std::lock_guard<std::mutex> lock(mutex);
        return failed || (asking && steady_clock::now() - askedAt >= kSilence);
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        stopped.notify_all();
    }
};

bool AskRole(const ura::objptr_t<ura::IServiceLocator>& locator) {
    try {
        ura::objptr_t<IProductInfoProvider> provider;
        if (URA_FAILED(ura::GetInterface(locator.get(), provider.Ref()))) return false;
        std::int32_t role = 0;
        return URA_SUCCEEDED(provider->GetCurrentUserRole(role));
    } catch (...) {
        return false;
    }
}

// Detached work: holds the heartbeat and the locator (both counted), borrows nothing. It ends
// once told to stop, or at the first failed question; a question under way when the connection
// closes fails at once.
void Ask(const std::shared_ptr<Heartbeat>& heartbeat, const ura::objptr_t<ura::IServiceLocator>& locator) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(heartbeat->mutex);
            if (heartbeat->stop) return;
            heartbeat->asking = true;
            heartbeat->askedAt = steady_clock::now();
        }
        const bool answered = AskRole(locator);
        std::unique_lock<std::mutex> lock(heartbeat->mutex);
        heartbeat->asking = false;
        if (!answered) {
            heartbeat->failed = true;
            return;
        }
        if (heartbeat->stopped.wait_for(lock, kPace, [&heartbeat] { return heartbeat->stop; })) return;
    }
}

// Waits for the clean-ups until deadline, while the service answers. Without an established
// connection they cannot reach it, and one that has stopped answering (stopped a moment ago,
// before anything found it hung) leaves their calls pending to their timeout: neither is
// waited for.
void WaitForCleanups(ProductConnection* connection, steady_clock::time_point deadline) {
    if (WaitForDetachedCleanup(milliseconds(0))) return;
    if (!connection) {
        WaitForDetachedCleanup(std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()));
        return;
    }
    ura::objptr_t<ura::IServiceLocator> locator = connection->GetRemoteServiceLocator();
    if (!locator) return;
    auto heartbeat = std::make_shared<Heartbeat>();
    // Never on this thread: the loop ends only once told to, which this thread does after it.
    // Without a thread for it (the user's thread limit spent) the clean-ups are waited for
    // within the bound alone, whether the service answers or not.
    const bool asking = TryRunDetached([heartbeat, locator] { Ask(heartbeat, locator); });
    locator.reset();
    if (!asking) {
        WaitForDetachedCleanup(std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()));
        return;
    }
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0)) break;
        if (WaitForDetachedCleanup(std::min(left, kSlice))) break;
        if (heartbeat->Silent()) break;
    }
    heartbeat->Stop();
}

}  // namespace

bool EndProductConnection(ProductConnection* connection, std::chrono::milliseconds bound) {
    const steady_clock::time_point deadline = steady_clock::now() + bound;
    // A clean-up asks the service through the shared source, which stays until it has ended. A
    // quarter of the bound is kept for what is left once the connection has closed: its calls
    // then fail at once, and it ends quickly.
    WaitForCleanups(connection, deadline - bound / 4);
    SetRemoteLocatorSource({});
    if (connection) connection->Close();
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    return WaitForDetachedWork(std::max(left, milliseconds(0)));
}

}  // namespace qel::gui
