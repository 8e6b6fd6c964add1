#pragma once

// Every QML type the pages create, registered once by the program at start-up and by the QML
// tests that run the real pages against a stand-in service.

#include "gui/common/remote_interface.h"

namespace qel::gui {

using QmlTypeLocators = ModelLocators;

void RegisterQmlTypes(const QmlTypeLocators& locators);

}  // namespace qel::gui
