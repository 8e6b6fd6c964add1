#pragma once

// Every QML type the interface uses, registered in this one place by whatever loads it: the
// program, the QML test runners and the benchmarks. A type registered anywhere else is missed by
// some of them, and there the interface does not load.

#include <QString>

#include "gui/common/remote_interface.h"

namespace qel::gui {

using QmlTypeLocators = ModelLocators;

// The interface's own types, the service's models aside: the font set of language, the repaint
// walk, the window fit, the modal windows, the user roles and the storage page's row selection.
// Called alone only where fakes stand in for the models.
void RegisterInterfaceTypes(const QString& language);

// All of them: the interface's own types, and the models reaching the service through locators.
void RegisterQmlTypes(const QmlTypeLocators& locators, const QString& language);

}  // namespace qel::gui
