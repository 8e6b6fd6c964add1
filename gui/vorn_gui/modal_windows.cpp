#include "gui/vorn_gui/modal_windows.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>
#include <QtQml>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "gui/vorn_gui/x11_desktops.h"

namespace qel::gui {

namespace {

// The time of the user's last key or button press in a window of the program (the X server's,
// on X11), or of the program's start before any; GUI thread only.
std::uint32_t g_userTime = 0;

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

// The window that takes the keys when window is activated: the modal window shown last where
// it holds window.
QWindow* KeyTaker(QWindow* window) {
    QWindow* modal = QGuiApplication::modalWindow();
    return modal != nullptr && Holds(modal, window) ? modal : window;
}

// A modal window the user sees: one minimized with the window it stands over is in nobody's way.
bool ShownModal(const QWindow* window) {
    return window->isVisible() && window->modality() != Qt::NonModal &&
           !window->windowStates().testFlag(Qt::WindowMinimized);
}

// Whether item is a view the user scrolls now: what it holds the wheel brings out from under
// another window, its scroll bars too.
bool Scrolls(const QQuickItem* item) {
    return item->inherits("QQuickFlickable") && item->property("interactive").toBool() &&
           (item->property("contentHeight").toReal() > item->height() + 0.5 ||
            item->property("contentWidth").toReal() > item->width() + 0.5);
}

// Whether item is one the user clicks to answer a window: a button, a choice, a link, a field.
// Texts, pictures and what only watches the pointer (a focus ring) are none; a scroll bar's
// work the wheel does too.
bool IsControl(const QQuickItem* item) {
    static const char* const kControls[] = {"QQuickMouseArea", "QQuickAbstractButton", "QQuickComboBox",
                                            "QQuickTextInput", "QQuickSlider",         "QQuickSpinBox"};
    return std::any_of(std::cbegin(kControls), std::cend(kControls),
                       [item](const char* control) { return item->inherits(control); });
}

// The controls of item and what it holds, in the coordinates of the screens, less what scrolls
// and what overlays the window for a moment (a tool tip).
void CollectControls(const QQuickItem* item, const QPoint& windowOrigin, QVector<QRect>* controls) {
    if (!item->isVisible() || item->inherits("QQuickOverlay") || Scrolls(item)) return;
    // One disabled on its own takes nothing (a label's mouse area without a link); one disabled
    // with what holds it may come on (OK once a choice is made). A mouse area's "enabled" is its
    // own, apart from the item's.
    const bool disabledItself =
        !item->property("enabled").toBool() && (item->parentItem() == nullptr || item->parentItem()->isEnabled());
    if (IsControl(item) && !disabledItself && item->width() > 0 && item->height() > 0)
        controls->append(
            item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).translated(windowOrigin).toAlignedRect());
    const QList<QQuickItem*> children = item->childItems();
    for (const QQuickItem* child : children) CollectControls(child, windowOrigin, controls);
}

}  // namespace

ModalWindows::ModalWindows(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
    if (g_userTime == 0) g_userTime = X11Desktops::ServerTime();
    Update();
}

void ModalWindows::RegisterQmlType() {
    qmlRegisterType<ModalWindows>("yr.qt.modalWindows", 1, 0, "ModalWindows");
}

void ModalWindows::activate(QWindow* window) {
    if (window == nullptr) return;
    KeyTaker(window)->requestActivate();
}

void ModalWindows::bringUp(QWindow* window) {
    if (window == nullptr) return;
    m_activateWhenShown.clear();
    // Mapped without the keys (Qt stamps it with its last event's time), then asked as the
    // program once the window manager has it.
    const bool hidden = !window->isVisible();
    if (hidden) window->setProperty("_q_showWithoutActivating", true);
    window->show();
    if (hidden) window->setProperty("_q_showWithoutActivating", QVariant());
    QWindow* keyTaker = KeyTaker(window);
    // Not raised either: a window manager may read that as a request to bring the window over.
    if (X11Desktops::OnOtherDesktop(keyTaker)) {
        keyTaker->alert(0);
        return;
    }
    window->raise();
    if (hidden && !window->isExposed())
        m_activateWhenShown = window;
    else
        ActivateForProgram(keyTaker);
}

void ModalWindows::ActivateForProgram(QWindow* window) {
    if (!X11Desktops::ActivateForProgram(window, g_userTime)) window->requestActivate();
    // Asked for anyway: a window manager may refuse without a sign. Qt takes it back once the
    // window is active, granted now or later.
    if (!window->isActive()) window->alert(0);
}

void ModalWindows::bringToUser(QWindow* window) {
    if (window == nullptr) return;
    // The modal windows over it come along; a window manager may leave one where it was.
    QList<QWindow*> windows{window};
    const QWindowList topLevels = QGuiApplication::topLevelWindows();
    for (QWindow* other : topLevels)
        if (other->isVisible() && other->modality() != Qt::NonModal && Holds(other, window)) windows.append(other);
    X11Desktops::MoveToCurrentDesktop(windows);
    window->show();
    window->raise();
    QWindow* keyTaker = KeyTaker(window);
    if (!X11Desktops::ActivateForUser(keyTaker)) keyTaker->requestActivate();
}

QPoint ModalWindows::placeClear(const QRect& home, const QRect& area, int gap) const {
    QVector<QRect> windows;
    QVector<QRect> controls;
    const QWindowList topLevels = QGuiApplication::topLevelWindows();
    for (const QWindow* window : topLevels) {
        if (!ShownModal(window)) continue;
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        windows.append(frame);
        // The title bar: its button closes the window, and the user moves the window by it.
        if (client.top() > frame.top())
            controls.append(QRect(frame.left(), frame.top(), frame.width(), client.top() - frame.top()));
        if (const auto* quick = qobject_cast<const QQuickWindow*>(window))
            CollectControls(quick->contentItem(), client.topLeft(), &controls);
    }
    return Place(home, area, gap, windows, controls);
}

QPoint ModalWindows::Place(const QRect& home, const QRect& area, int gap, const QVector<QRect>& windows,
                           const QVector<QRect>& controls) {
    if (const std::optional<QPoint> place = ClearOf(home, area, gap, windows)) return *place;
    if (const std::optional<QPoint> place = ClearOf(home, area, gap, controls)) return *place;
    return home.topLeft();
}

std::optional<QPoint> ModalWindows::ClearOf(const QRect& home, const QRect& area, int gap,
                                            const QVector<QRect>& keepClear) {
    QVector<QRect> grown;
    for (const QRect& rect : keepClear)
        if (!rect.isEmpty()) grown.append(rect.adjusted(-gap, -gap, gap, gap));
    const auto clear = [&grown](const QRect& place) {
        return std::none_of(grown.cbegin(), grown.cend(),
                            [&place](const QRect& rect) { return rect.intersects(place); });
    };
    if (clear(home)) return home.topLeft();
    // The nearest place lies at home on an axis, or against an edge of the area or of what it
    // keeps clear of.
    QVector<int> xs{home.x(), area.left(), area.left() + area.width() - home.width()};
    QVector<int> ys{home.y(), area.top(), area.top() + area.height() - home.height()};
    for (const QRect& rect : grown) {
        xs << rect.left() - home.width() << rect.left() + rect.width();
        ys << rect.top() - home.height() << rect.top() + rect.height();
    }
    std::optional<QPoint> nearest;
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (const int x : xs) {
        for (const int y : ys) {
            const QRect place(QPoint(x, y), home.size());
            if (!area.contains(place) || !clear(place)) continue;
            const qint64 dx = x - home.x();
            const qint64 dy = y - home.y();
            if (dx * dx + dy * dy < nearestDistance) {
                nearestDistance = dx * dx + dy * dy;
                nearest = QPoint(x, y);
            }
        }
    }
    return nearest;
}

bool ModalWindows::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            if (watched->isWindowType())
                g_userTime = static_cast<std::uint32_t>(static_cast<QInputEvent*>(event)->timestamp());
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            if (watched->isWindowType()) {
                Update();
                if (static_cast<QWindow*>(watched)->modality() != Qt::NonModal) Changed();
                if (event->type() == QEvent::Hide && watched == m_activateWhenShown) m_activateWhenShown.clear();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
            if (watched->isWindowType() && static_cast<QWindow*>(watched)->modality() != Qt::NonModal) Changed();
            if (event->type() == QEvent::Expose && watched == m_activateWhenShown && m_activateWhenShown->isExposed()) {
                QWindow* window = m_activateWhenShown;
                m_activateWhenShown.clear();
                ActivateForProgram(KeyTaker(window));
            }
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
    const bool shown = std::any_of(windows.cbegin(), windows.cend(), ShownModal);
    if (shown == m_shown) return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

void ModalWindows::Changed() {
    // Told once for the events of the moment, after they are handled: a window hidden as it is
    // destroyed is gone by then.
    if (m_changePending) return;
    m_changePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changePending = false;
            ++m_changes;
            Q_EMIT changesChanged();
        },
        Qt::QueuedConnection);
}

}  // namespace qel::gui
