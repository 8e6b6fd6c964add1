#pragma once

#include <QObject>

namespace qel::gui {

// Carries a show request from the signal reader to the QML ("signalBridge"). The bridge lives
// on the main thread, so the QML's handler runs queued there.
class SignalBridge : public QObject {
    Q_OBJECT

public:
    SignalBridge();
    ~SignalBridge() override;

    void EmitShowWindow();

Q_SIGNALS:
    void showWindow();
};

}  // namespace qel::gui
