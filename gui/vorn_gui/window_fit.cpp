#include "gui/vorn_gui/window_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QtQml>
#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/vorn_gui/x11_desktops.h"

namespace qel::gui {
namespace {

// The frame the window manager last drew around a window of ours: the best guess for a window
// it has not framed yet, as it draws them alike.
QMargins g_lastFrame;

bool HasFrame(const QWindow& window) {
    const Qt::WindowType type = window.type();
    return !window.flags().testFlag(Qt::FramelessWindowHint) && type != Qt::Popup && type != Qt::ToolTip &&
           type != Qt::SplashScreen;
}

// Maximized or full screen as Qt has it: as the program asked, or once Qt read the window manager's state.
bool SizedAsQtHasIt(const QWindow& window) {
    return window.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

// Maximized or full screen, as the program asked or as the window manager made it.
bool SizedByWindowManager(const QWindow& window) {
    return SizedAsQtHasIt(window) || (window.isExposed() && X11Desktops::SizedByWindowManager(&window).value_or(false));
}

// Where Qt puts a logical coordinate in device pixels on a screen whose top left is origin (the
// screen's top left is the same in both).
int ToDevice(int logical, qreal ratio, int origin) {
    return qRound((logical - origin) * ratio) + origin;
}

// One axis of ClientArea at a fractional ratio: the client's first and one-past-last logical
// coordinate. Qt rounds the area's start and length, the frame's parts and the window's position
// and size each to the nearest logical or device pixel; the bounds take the worst of each.
std::pair<int, int> ClientSpan(int start, int length, int before, int after, qreal ratio, int origin) {
    constexpr qreal kSlack = 1e-9;  // a product that should be whole counts as the worse side of it
    const int areaStartMax = static_cast<int>(std::floor((start - origin + 0.5) * ratio + kSlack)) + origin;
    const int areaEndMin = static_cast<int>(std::ceil((start - origin - 0.5) * ratio - kSlack)) + origin +
                           static_cast<int>(std::ceil((length - 0.5) * ratio - kSlack));
    const int beforeMax = static_cast<int>(std::floor((before + 0.5) * ratio + kSlack));
    const int afterMax = static_cast<int>(std::floor((after + 0.5) * ratio + kSlack));
    int first = static_cast<int>(std::floor((areaStartMax + beforeMax - origin) / ratio)) + origin - 1;
    while (ToDevice(first, ratio, origin) - beforeMax < areaStartMax) ++first;
    // A position and a size rounded apart end at most a device pixel past the end rounded whole.
    int end = static_cast<int>(std::ceil((areaEndMin - 1 - afterMax - origin) / ratio)) + origin + 1;
    while (ToDevice(end, ratio, origin) + 1 + afterMax > areaEndMin) --end;
    return {first, std::max(end, first + 1)};
}

}  // namespace

WindowFit::WindowFit(QObject* parent) : QObject(parent) {
    Instances().append(this);
}

WindowFit::~WindowFit() {
    Instances().removeOne(this);
}

QList<WindowFit*>& WindowFit::Instances() {
    static QList<WindowFit*> instances;
    return instances;
}

void WindowFit::FitAfterScaleChange() {
    // A copy: a fit runs QML bindings, which may make or drop a window.
    const QList<QPointer<WindowFit>> fits(Instances().cbegin(), Instances().cend());
    for (const QPointer<WindowFit>& fit : fits) {
        if (fit) fit->FitToScale();
    }
}

void WindowFit::setWindow(QWindow* window) {
    if (m_window == window) return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    m_frameKnown = false;
    m_sized = m_window && SizedAsQtHasIt(*m_window);
    m_restoring = false;
    if (m_window) {
        m_window->installEventFilter(this);
        // Where Qt scales, it gives the window manager size steps of the ratio rounded (2 device
        // pixels at 1.5) from its unset base size scaled (-1): a window manager that keeps to
        // them (metacity) made the minimum, off their grid, up to two steps larger (1503x873 for
        // 1500x870). From the minimum, which a window manager takes for the base where none is
        // given, the minimum and the window's own sizes at it are on the grid.
        const auto baseAtMinimum = [this] { m_window->setBaseSize(m_window->minimumSize()); };
        connect(m_window, &QWindow::minimumWidthChanged, this, baseAtMinimum);
        connect(m_window, &QWindow::minimumHeightChanged, this, baseAtMinimum);
        baseAtMinimum();
        connect(m_window, &QWindow::windowStateChanged, this, [this] {
            // Restored, as the program asked or the window manager did: until the window has its
            // size back, its frame may still be the maximized one's (openbox moves the window
            // within its frame before the frame has its new size), and a minimum taken
            // from that kept the window as large as it was maximized.
            const bool sized = SizedAsQtHasIt(*m_window);
            if (m_sized && !sized) m_restoring = true;
            m_sized = sized;
        });
        connect(m_window, &QWindow::screenChanged, this, [this](QScreen* screen) {
            WatchScreen(screen);
            UpdateAvailable();
            // A window the user moved to another screen keeps its device size there (twice as
            // large on a 1x screen coming from a 2x one): it is looked at on its new screen once
            // Qt has given it its geometry there.
            if (m_window->isVisible() && !m_fitPending) {
                m_fitPending = true;
                QMetaObject::invokeMethod(this, &WindowFit::FitToScreen, Qt::QueuedConnection);
            }
        });
    }
    WatchScreen(m_window ? m_window->screen() : nullptr);
    m_placedRatio = m_screen ? m_screen->devicePixelRatio() : 0;
    UpdateAvailable();
    Q_EMIT windowChanged();
}

QRect WindowFit::Placed(const QRect& geometry, const QMargins& frame, const QRect& area) {
    QRect placed = geometry;
    const QRect outer = geometry.marginsAdded(frame);
    int dx = 0;
    if (outer.right() > area.right()) dx = area.right() - outer.right();
    if (outer.left() + dx < area.left()) dx = area.left() - outer.left();
    int dy = 0;
    if (outer.bottom() > area.bottom()) dy = area.bottom() - outer.bottom();
    if (outer.top() + dy < area.top()) dy = area.top() - outer.top();
    placed.translate(dx, dy);
    return placed;
}

QRect WindowFit::ClientArea(const QRect& area, const QMargins& frame, qreal ratio, const QPoint& origin) {
    if (!(ratio > 0) || std::abs(ratio - std::round(ratio)) < 1e-9) return area.marginsRemoved(frame);
    const auto [left, right] = ClientSpan(area.x(), area.width(), frame.left(), frame.right(), ratio, origin.x());
    const auto [top, bottom] = ClientSpan(area.y(), area.height(), frame.top(), frame.bottom(), ratio, origin.y());
    return QRect(left, top, right - left, bottom - top);
}

void WindowFit::RegisterQmlType() {
    qmlRegisterType<WindowFit>("yr.qt.windowFit", 1, 0, "WindowFit");
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window) return false;
    switch (event->type()) {
        case QEvent::Show:
            // Sent before the window is mapped: its first place is its place from the start.
            m_fitWhenRestored = false;
            m_restoring = false;
            UpdateAvailable();
            Place(true);
            m_settling = true;
            break;
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
            if (m_window->isExposed()) {
                // Restored: the window has its size back, or its frame is the one it had.
                if (m_restoring && (event->type() == QEvent::Resize ||
                                    FrameOnItsScreen(m_window->frameMargins(), m_window->screen()) == m_frame))
                    m_restoring = false;
                const QMargins frame = Frame();
                UpdateAvailable();
                // Placed with a guessed frame: once the real one is known, placed again with it.
                if (m_settling && frame != m_placedWithFrame) Place(false);
                if (event->type() == QEvent::Expose) m_settling = false;
                // Restored by the window manager, at the size it had before: fitted where that no
                // longer fits, once the window manager's other events of the restore are handled.
                if (m_fitWhenRestored && event->type() == QEvent::Resize && !SizedByWindowManager(*m_window)) {
                    m_fitWhenRestored = false;
                    if (!m_fitPending) {
                        m_fitPending = true;
                        QMetaObject::invokeMethod(this, &WindowFit::FitToScreen, Qt::QueuedConnection);
                    }
                }
            }
            break;
        default:
            break;
    }
    return false;
}

QMargins WindowFit::Frame() const {
    if (!m_window || !HasFrame(*m_window)) return {};
    // A mapped window has the frame it has (none without a window manager), except where the
    // window manager sizes it: a maximized window's frame without borders gave a minimum size as
    // large as the maximized window, and the restored window could not be made smaller than that;
    // the same until a restored window has its size back.
    const bool frameHeld = SizedAsQtHasIt(*m_window) || m_restoring;
    if (m_window->isExposed() && !frameHeld) {
        const QMargins frame = FrameOnItsScreen(m_window->frameMargins(), m_window->screen());
        // The frame it had is taken whatever its state; the X server is asked only about a new
        // one, as this runs at each move and resize.
        if ((m_frameKnown && frame == m_frame) || !X11Desktops::SizedByWindowManager(m_window).value_or(false)) {
            m_frame = frame;
            m_frameKnown = true;
            g_lastFrame = m_frame;
            return m_frame;
        }
        return m_frameKnown ? m_frame : g_lastFrame;
    }
    return frameHeld && m_frameKnown ? m_frame : g_lastFrame;
}

QMargins WindowFit::FrameOnItsScreen(const QMargins& reported, const QScreen* screen) {
    // Qt 5.15 turns a window's frame into logical pixels at the scale of the screen at the
    // desktop's origin, whichever screen the window is on: a title bar 20 pixels high on a 1x
    // screen beside a 2x one at the origin is reported as 10, and a window fitted with that had
    // half its title bar above the screen. Where the window's own screen is not at the origin,
    // the larger of the frame as reported and as at the window's own scale holds either way.
    const QPoint origin(0, 0);
    if (!screen || screen->geometry().contains(origin)) return reported;
    const QScreen* atOrigin = nullptr;
    for (const QScreen* sibling : screen->virtualSiblings()) {
        if (sibling->geometry().contains(origin)) {
            atOrigin = sibling;
            break;
        }
    }
    const qreal ratio = screen->devicePixelRatio();
    if (!atOrigin || !(ratio > 0) || !(atOrigin->devicePixelRatio() > ratio)) return reported;
    const qreal factor = atOrigin->devicePixelRatio() / ratio;
    auto own = [factor](int side) { return std::max(side, static_cast<int>(std::ceil(side * factor))); };
    return QMargins(own(reported.left()), own(reported.top()), own(reported.right()), own(reported.bottom()));
}

QRect WindowFit::UsableArea(const QRect& outer) const {
    // A window placed across screens side by side keeps their span.
    QRect area;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(outer)) area |= screen->availableGeometry();
    }
    if (area.isEmpty() && m_window && m_window->screen()) area = m_window->screen()->availableGeometry();
    return area;
}

void WindowFit::WatchScreen(QScreen* screen) {
    if (m_screen == screen) return;
    disconnect(m_screenConnection);
    m_screen = screen;
    if (m_screen)
        m_screenConnection = connect(m_screen, &QScreen::availableGeometryChanged, this, &WindowFit::UpdateAvailable);
}

void WindowFit::place() {
    if (m_window) Place(false);
}

void WindowFit::UpdateAvailable() {
    QSize available(kLargest, kLargest);
    if (m_screen) {
        const QRect client = ClientArea(m_screen->availableGeometry(), Frame(), m_screen->devicePixelRatio(),
                                        m_screen->geometry().topLeft());
        available = QSize(std::max(1, client.width()), std::max(1, client.height()));
    }
    if (available == m_available) return;
    m_available = available;
    Q_EMIT availableChanged();
}

void WindowFit::FitToScreen() {
    m_fitPending = false;
    // A show places the window itself; the window manager sizes a maximized one to its screen,
    // and it is fitted once restored.
    if (!m_window || !m_window->isVisible() || m_settling) return;
    if (SizedByWindowManager(*m_window)) {
        m_fitWhenRestored = true;
        return;
    }
    // Where the user put it is the user's: it is fitted only where its scale changed, which left
    // it its size in device pixels, or where it no longer fits.
    const QScreen* screen = m_window->screen();
    if (screen && qFuzzyCompare(screen->devicePixelRatio(), m_placedRatio)) {
        const QRect client =
            ClientArea(screen->availableGeometry(), Frame(), m_placedRatio, screen->geometry().topLeft());
        if (m_window->width() <= client.width() && m_window->height() <= client.height()) return;
    }
    Place(false, true);
}

void WindowFit::FitToScale() {
    // A show places the window itself.
    if (!m_window || !m_window->isVisible() || m_settling) return;
    const QScreen* screen = m_window->screen();
    if (!screen || qFuzzyCompare(screen->devicePixelRatio(), m_placedRatio)) return;
    UpdateAvailable();
    // The window manager sizes a maximized one to its screen; it is fitted once restored.
    if (SizedByWindowManager(*m_window)) {
        m_fitWhenRestored = true;
        return;
    }
    Place(true, true);
}

void WindowFit::Place(bool centre, bool screenOnly) {
    const QMargins frame = Frame();
    QWindow* parent = centre ? m_window->transientParent() : nullptr;
    if (parent && !parent->isVisible()) parent = nullptr;
    QRect geometry = m_window->geometry();
    if (parent) geometry.moveCenter(parent->geometry().center());
    QScreen* screen = m_window->screen();
    const QRect area =
        screenOnly ? (screen ? screen->availableGeometry() : QRect()) : UsableArea(geometry.marginsAdded(frame));
    if (!area.isEmpty() && screen) {
        const QRect client = ClientArea(area, frame, screen->devicePixelRatio(), screen->geometry().topLeft());
        // Never larger than the area, and never below the minimum the window asks for.
        geometry.setWidth(std::max(m_window->minimumWidth(), std::min(geometry.width(), client.width())));
        geometry.setHeight(std::max(m_window->minimumHeight(), std::min(geometry.height(), client.height())));
        if (parent) geometry.moveCenter(parent->geometry().center());
        geometry = Placed(geometry, QMargins(), client);
    }
    m_placedWithFrame = frame;
    m_placedRatio = screen ? screen->devicePixelRatio() : 0;
    if (geometry != m_window->geometry()) m_window->setGeometry(geometry);
}

}  // namespace qel::gui
