#pragma once

// Every QML type the pages create, registered once by the program at start-up and by the QML
// tests that run the real pages against a stand-in service.

#include <functional>

#include "ura/rtl/object.h"

namespace qel::gui {

// Where the models reach the program (root: allocator, tracer, settings actions) and the
// product (remote: the live connection's locator, which raises while there is none).
struct QmlTypeLocators {
    ura::IServiceLocator* root = nullptr;
    std::function<ura::objptr_t<ura::IServiceLocator>()> remote;
};

void RegisterQmlTypes(const QmlTypeLocators& locators);

}  // namespace qel::gui
