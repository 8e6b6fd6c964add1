#include "gui/vorn_gui/primary_work_area.h"

#include <qpa/qplatformscreen.h>

#include <QGuiApplication>
#include <QScreen>
#include <QtQml>
#include <algorithm>

namespace qel::gui {

PrimaryWorkArea::PrimaryWorkArea(QObject* parent) : QObject(parent) {
    auto* application = qGuiApp;
    connect(application, &QGuiApplication::primaryScreenChanged, this, &PrimaryWorkArea::Refresh);
    // A screen that comes or goes may change the scale, and with it the area in window
    // coordinates, without the primary screen changing. Qt tells of one that goes before it is
    // done with it, so that one is read once Qt is.
    connect(application, &QGuiApplication::screenAdded, this, &PrimaryWorkArea::Refresh);
    connect(application, &QGuiApplication::screenRemoved, this, &PrimaryWorkArea::Refresh, Qt::QueuedConnection);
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
    if (!m_primary) return m_area.x() + m_area.width();
    // The other screens in the coordinates of the primary one's windows: Qt keeps each screen's
    // top left in device pixels and scales its size.
    const QPlatformScreen* primary = m_primary->handle();
    const QPoint nativeOrigin = primary->geometry().topLeft();
    const QPoint origin = m_primary->geometry().topLeft();
    const qreal ratio = m_primary->devicePixelRatio();
    QVector<QRect> others;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        if (screen == m_primary) continue;
        const QRectF native = screen->handle()->geometry();
        others.append(
            QRectF(QPointF(origin) + (native.topLeft() - QPointF(nativeOrigin)) / ratio, native.size() / ratio)
                .toAlignedRect());
    }
    return EntranceX(rest, m_area, m_primary->geometry(), others);
}

int PrimaryWorkArea::EntranceX(const QRect& rest, const QRect& area, const QRect& primary,
                               const QVector<QRect>& others) {
    const int edge = area.x() + area.width();
    const QRect start(QPoint(edge, rest.y()), rest.size());
    if (primary.contains(start.center()) ||
        std::none_of(others.cbegin(), others.cend(), [&start](const QRect& other) { return other.intersects(start); }))
        return edge;
    // Its middle one pixel inside the primary screen's right edge.
    return std::min(edge, primary.x() + primary.width() - 1 - (rest.width() - 1) / 2);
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

void PrimaryWorkArea::Update() {
    const QRect area = m_primary ? m_primary->availableGeometry() : QRect();
    if (area == m_area) return;
    m_area = area;
    Q_EMIT areaChanged();
}

void PrimaryWorkArea::KeepWindowOnPrimary() {
    if (m_window && m_primary && m_window->screen() != m_primary) m_window->setScreen(m_primary);
}

}  // namespace qel::gui
