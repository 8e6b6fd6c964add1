#pragma once

namespace qel::gui {

// Qt's environment for this program: the keyboard configuration root unless one is set, and
// QML's disk cache always off.
void AdjustQtEnvironment();

// How the program draws on screens, set before the application object exists: Qt's own high-DPI
// scaling on, and the desktop's fonts and palette not taken over.
void SetDisplayAttributes();

}  // namespace qel::gui
