/*
 * Keeps one process-wide locator source behind a mutex and turns both an empty source and a null
 * locator into the same exception, so callers need no null check.
 */
#include "gui/common/remote_interface.h"

#include <mutex>

namespace qel::gui {

namespace {

std::mutex& SourceMutex() {
    static std::mutex mutex;
    return mutex;
}

RemoteLocatorSource& Source() {
    static RemoteLocatorSource source;
    return source;
}

}  // namespace

void SetRemoteLocatorSource(RemoteLocatorSource source) {
    std::lock_guard<std::mutex> lock(SourceMutex());
    Source() = std::move(source);
}

ura::objptr_t<ura::IServiceLocator> GetRemoteServiceLocator() {
    RemoteLocatorSource source;
    {
        // The copy keeps this call on the source it found, even if SetRemoteLocatorSource replaces
        // it meanwhile.
        std::lock_guard<std::mutex> lock(SourceMutex());
        source = Source();
    }
    // Called outside the lock: the source may block on the product connection's own mutex.
    ura::objptr_t<ura::IServiceLocator> locator;
    if (source) locator = source();
    if (!locator) throw ura::RuntimeError(URA_SOURCE_LOCATION, u"No connection to product");
    return locator;
}

ura::objptr_t<ura::IServiceLocator> GetRemoteServiceLocator(const RemoteLocatorSource& source) {
    // Only an empty source falls back to the shared one; a source that answers null raises below.
    if (!source) return GetRemoteServiceLocator();
    ura::objptr_t<ura::IServiceLocator> locator = source();
    if (!locator) throw ura::RuntimeError(URA_SOURCE_LOCATION, u"No connection to product");
    return locator;
}

}  // namespace qel::gui
