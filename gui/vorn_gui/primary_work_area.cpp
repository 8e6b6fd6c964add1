#include "gui/vorn_gui/primary_work_area.h"

#include <private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>

#include <QGuiApplication>
#include <QScreen>
#include <QtQml>
#include <algorithm>
#include <cmath>
#include <optional>

#include "gui/vorn_gui/x11_desktops.h"

namespace qel::gui {

PrimaryWorkArea::PrimaryWorkArea(QObject* parent) : QObject(parent) {
    auto* application = qGuiApp;
    connect(application, &QGuiApplication::primaryScreenChanged, this, &PrimaryWorkArea::Refresh);
    // A screen that comes or goes may change the scale, and with it the area in window
    // coordinates, without the primary screen changing. Qt tells of one that goes before it is
    // done with it, so that one is read once Qt is.
    connect(application, &QGuiApplication::screenAdded, this, &PrimaryWorkArea::Refresh);
    connect(application, &QGuiApplication::screenRemoved, this, &PrimaryWorkArea::Refresh, Qt::QueuedConnection);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QCoreApplication::instance()->installNativeEventFilter(this);
    Refresh();
}

void PrimaryWorkArea::RegisterQmlType() {
    qmlRegisterType<PrimaryWorkArea>("yr.qt.primaryWorkArea", 1, 0, "PrimaryWorkArea");
}

void PrimaryWorkArea::setWindow(QWindow* window) {
    if (window == m_window) return;
    m_window = window;
    KeepWindowOnPrimary();
    Q_EMIT windowChanged();
}

int PrimaryWorkArea::entranceX(const QRect& rest) const {
    if (!m_primary || m_primary->handle() == nullptr) return m_area.x() + m_area.width();
    QVector<QRect> others;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (screen != m_primary && screen->handle() != nullptr) others.append(screen->handle()->geometry());
    return EntranceX(rest, m_area, m_primary->handle()->geometry(), others, QHighDpiScaling::factor(m_primary.data()));
}

int PrimaryWorkArea::EntranceX(const QRect& rest, const QRect& area, const QRect& primary, const QVector<QRect>& others,
                               qreal factor) {
    const QPoint origin = primary.topLeft();
    // The primary screen as its windows have it: its top left stays, its size is scaled.
    const QRect logicalPrimary(origin, QHighDpi::fromNative(primary.size(), factor));
    const auto onPrimary = [&](int x) {
        const QRect start(QPoint(x, rest.y()), rest.size());
        return logicalPrimary.contains(start.center()) &&
               primary.contains(QHighDpi::toNative(start, factor, origin).center());
    };
    const auto onOthers = [&](int x) {
        const QRect native = QHighDpi::toNative(QRect(QPoint(x, rest.y()), rest.size()), factor, origin);
        return std::any_of(others.cbegin(), others.cend(),
                           [&native](const QRect& other) { return other.intersects(native); });
    };
    const int edge = area.x() + area.width();
    if (onPrimary(edge) || !onOthers(edge)) return edge;
    // Its middle one pixel inside the primary screen's right edge, as far as the rounding of
    // the scale lets it; never left of its rest.
    int x = std::min(edge, logicalPrimary.x() + logicalPrimary.width() - 1 - (rest.width() - 1) / 2);
    while (x > rest.x() && !onPrimary(x)) --x;
    return x;
}

QRect PrimaryWorkArea::LessStruts(const QRect& screen, const QSize& root,
                                  const QVector<std::array<std::uint32_t, 12>>& struts) {
    // Each side in 64 bits: the values come from other programs.
    qint64 left = screen.left();
    qint64 right = screen.left() + qint64(screen.width());  // past the last column
    qint64 top = screen.top();
    qint64 bottom = screen.top() + qint64(screen.height());  // past the last row
    const auto across = [](qint64 first, qint64 last, qint64 low, qint64 high) {
        return first <= last && first < high && last >= low;
    };
    for (const auto& strut : struts) {
        // Left: columns [0, strut[0]) over rows strut[4]..strut[5]; its inner edge on this screen.
        if (strut[0] > 0 && across(strut[4], strut[5], screen.top(), screen.top() + qint64(screen.height())) &&
            qint64(strut[0]) > screen.left() && qint64(strut[0]) <= screen.left() + qint64(screen.width()))
            left = std::max<qint64>(left, strut[0]);
        // Right: columns [root - strut[1], root) over rows strut[6]..strut[7].
        const qint64 rightEdge = qint64(root.width()) - qint64(strut[1]);
        if (strut[1] > 0 && across(strut[6], strut[7], screen.top(), screen.top() + qint64(screen.height())) &&
            rightEdge >= screen.left() && rightEdge < screen.left() + qint64(screen.width()))
            right = std::min<qint64>(right, rightEdge);
        // Top: rows [0, strut[2]) over columns strut[8]..strut[9].
        if (strut[2] > 0 && across(strut[8], strut[9], screen.left(), screen.left() + qint64(screen.width())) &&
            qint64(strut[2]) > screen.top() && qint64(strut[2]) <= screen.top() + qint64(screen.height()))
            top = std::max<qint64>(top, strut[2]);
        // Bottom: rows [root - strut[3], root) over columns strut[10]..strut[11].
        const qint64 bottomEdge = qint64(root.height()) - qint64(strut[3]);
        if (strut[3] > 0 && across(strut[10], strut[11], screen.left(), screen.left() + qint64(screen.width())) &&
            bottomEdge >= screen.top() && bottomEdge < screen.top() + qint64(screen.height()))
            bottom = std::min<qint64>(bottom, bottomEdge);
    }
    // Struts that leave nothing of the screen are taken for a panel's fault, not for its wish.
    if (right <= left || bottom <= top) return screen;
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

QRect PrimaryWorkArea::InWindowCoordinates(const QRect& native, const QPoint& origin, qreal factor) {
    if (!(factor > 0)) return native;
    const auto inside = [factor](int from, int to, int at) {
        // [from, to) of the server's pixels, to window coordinates: the first whole one, and past
        // the last whole one.
        return std::pair<int, int>(at + int(std::ceil((from - at) / factor - 1e-9)),
                                   at + int(std::floor((to - at) / factor + 1e-9)));
    };
    const auto [left, right] = inside(native.left(), native.left() + native.width(), origin.x());
    const auto [top, bottom] = inside(native.top(), native.top() + native.height(), origin.y());
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

bool PrimaryWorkArea::nativeEventFilter(const QByteArray& eventType, void* message, long* /*result*/) {
    if (eventType == "xcb_generic_event_t" && X11Desktops::ChangesStruts(message)) ScheduleUpdate();
    return false;
}

void PrimaryWorkArea::Refresh() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != m_primary) {
        disconnect(m_availableConnection);
        disconnect(m_geometryConnection);
        m_primary = primary;
        if (m_primary) {
            m_availableConnection =
                connect(m_primary, &QScreen::availableGeometryChanged, this, &PrimaryWorkArea::Update);
            m_geometryConnection = connect(m_primary, &QScreen::geometryChanged, this, &PrimaryWorkArea::Update);
        }
        KeepWindowOnPrimary();
    }
    Update();
}

void PrimaryWorkArea::ScheduleUpdate() {
    // Once for a burst of changes, once Qt has handled them.
    if (m_updateScheduled) return;
    m_updateScheduled = true;
    QMetaObject::invokeMethod(this, &PrimaryWorkArea::Update, Qt::QueuedConnection);
}

void PrimaryWorkArea::Update() {
    m_updateScheduled = false;
    const QRect area = ReadArea();
    if (area == m_area) return;
    m_area = area;
    Q_EMIT areaChanged();
}

QRect PrimaryWorkArea::ReadArea() const {
    if (!m_primary) return QRect();
    const QRect available = m_primary->availableGeometry();
    const QPlatformScreen* screen = m_primary->handle();
    if (screen == nullptr || QGuiApplication::screens().size() < 2) return available;
    const std::optional<X11Desktops::Struts> shown = X11Desktops::ShownStruts();
    if (!shown) return available;
    const QRect native = screen->geometry();
    return InWindowCoordinates(LessStruts(native, shown->root, shown->struts), native.topLeft(),
                               QHighDpiScaling::factor(m_primary.data()));
}

void PrimaryWorkArea::KeepWindowOnPrimary() {
    if (m_window && m_primary && m_window->screen() != m_primary) m_window->setScreen(m_primary);
}

}  // namespace qel::gui
