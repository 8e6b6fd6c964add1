#pragma once

#include <QObject>

class QQuickWindow;

namespace qel::tools {

// Saves a picture of a window, for support requests. Seen by the QML as "screenSaver".
class ScreenSaver : public QObject {
    Q_OBJECT

public:
    ScreenSaver();
    ~ScreenSaver() override;

public Q_SLOTS:
    // Writes the window's content to "screen-<local time>.png" in the temporary folder.
    void TakeScreenshot(QQuickWindow* quickWindow);
};

}  // namespace qel::tools
