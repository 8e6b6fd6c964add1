#include "gui/vorn_gui/modal_windows.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>
#include <QtQml>
#include <algorithm>

namespace qel::gui {

namespace {

// Whether modal, shown, holds window: an application-modal one holds every other window, a
// window-modal one the windows it stands over, parents and transient parents up.
bool Holds(const QWindow* modal, const QWindow* window) {
    if (modal == window) return false;
    if (modal->modality() == Qt::ApplicationModal) return true;
    for (const QWindow* below = modal->parent(QWindow::IncludeTransients); below != nullptr;
         below = below->parent(QWindow::IncludeTransients))
        if (below == window) return true;
    return false;
}

}  // namespace

ModalWindows::ModalWindows(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
    Update();
}

void ModalWindows::RegisterQmlType() {
    qmlRegisterType<ModalWindows>("yr.qt.modalWindows", 1, 0, "ModalWindows");
}

void ModalWindows::activate(QWindow* window) {
    if (window == nullptr) return;
    QWindow* modal = QGuiApplication::modalWindow();
    (modal != nullptr && Holds(modal, window) ? modal : window)->requestActivate();
}

bool ModalWindows::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            if (watched->isWindowType()) Update();
            break;
        case QEvent::FocusIn:
            // Qt Quick leaves a window's content as it was across a popup menu; one that had lost
            // the keys before the menu opened would get none now.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
                if (auto* window = qobject_cast<QQuickWindow*>(watched); window && !window->contentItem()->hasFocus())
                    window->contentItem()->setFocus(true, Qt::ActiveWindowFocusReason);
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
