#include "gui/vorn_gui/modal_windows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <QtQml>
#include <algorithm>

namespace qel::gui {

ModalWindows::ModalWindows(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
    Update();
}

void ModalWindows::RegisterQmlType() {
    qmlRegisterType<ModalWindows>("yr.qt.modalWindows", 1, 0, "ModalWindows");
}

bool ModalWindows::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            if (watched->isWindowType()) Update();
            break;
        default:
            break;
    }
    return false;
}

void ModalWindows::Update() {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    // A window minimized with the one it stands over is not in anyone's way.
    const bool shown = std::any_of(windows.cbegin(), windows.cend(), [](const QWindow* window) {
        return window->isVisible() && window->modality() != Qt::NonModal &&
               !window->windowStates().testFlag(Qt::WindowMinimized);
    });
    if (shown == m_shown) return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

}  // namespace qel::gui
