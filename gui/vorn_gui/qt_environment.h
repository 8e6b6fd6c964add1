#pragma once

namespace qel::gui {

// Qt's environment for this program: the keyboard configuration root unless one is set, and
// QML's disk cache always off.
void AdjustQtEnvironment();

}  // namespace qel::gui
