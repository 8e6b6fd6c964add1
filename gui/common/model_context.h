#pragma once

// What a main-page model reaches the program, the product and time through. The program hands
// every instance the QML engine makes one default context; tests give each model their own,
// with a remote locator of their service and clocks they step instead of waiting.

#include <chrono>
#include <ctime>
#include <functional>

#include "gui/common/remote_interface.h"
#include "ura/rtl/object.h"

namespace qel::gui {

struct ModelClock {
    std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
    // Wall-clock seconds, as time(nullptr).
    std::function<std::time_t()> wall = [] { return std::time(nullptr); };
};

struct ModelContext {
    // The application's local root locator: allocator, tracer.
    ura::IServiceLocator* root = nullptr;
    // The live connection's locator; raises while there is none. Empty: the shared source.
    std::function<ura::objptr_t<ura::IServiceLocator>()> remote;
    ModelClock clock;

    // Raises "No connection to product" rather than hand out a null locator.
    [[nodiscard]] ura::objptr_t<ura::IServiceLocator> Remote() const { return GetRemoteServiceLocator(remote); }
};

}  // namespace qel::gui
