#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWindow>
#include <array>
#include <cstdint>

class QScreen;

namespace qel::gui {

// The work area (the screen less its panels) of the primary screen, where desktops show their
// notifications, for a window that must lie whole on a screen the user sees: the rectangle
// around all screens has corners on no screen when they differ in size or scale. Puts `window`
// on the primary screen, so that Qt places it in that screen's coordinates, and tells when the
// area changes: the primary screen changes, a screen comes or goes, or the primary one changes
// size, scale or panels. With one screen (and off X) the area is Qt's available geometry. With
// several, Qt gives each screen its whole geometry, and once the desktop's one work area
// (_NET_WORKAREA) changes, that cut to the screen, which a panel on another screen shortens as
// well; so the area is taken as toolkits take it: the screen less the strips the panels shown on
// it reserve (their struts), followed through Qt's own connection. GUI thread only.
class PrimaryWorkArea : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // In the coordinates of the windows on that screen; empty without a screen.
    Q_PROPERTY(QRect area READ area NOTIFY areaChanged)

public:
    explicit PrimaryWorkArea(QObject* parent = nullptr);

    [[nodiscard]] QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    [[nodiscard]] QRect area() const { return m_area; }

    // The x a window that comes to rest at rest (on the primary screen) slides in from: the
    // right edge of the area, as far as that keeps it off the other screens.
    Q_INVOKABLE int entranceX(const QRect& rest) const;

    // The choice entranceX makes. rest and area are in the coordinates of the primary screen's
    // windows; primary and others are the screens' geometries in the X server's pixels (the
    // primary's top left is the same point in both), factor the primary screen's scale. Qt reads
    // a window's place and size at the scale of the screen under the middle of its frame in the
    // server's pixels, but sets them at the scale of the screen it has the window on, which follows
    // that middle only once the server has reported a move: a pop-up made with that middle one
    // pixel over the edge (where the scale's rounding put it) grew by the ratio of the two scales
    // at each step of its entrance. So where the right edge would put it on another screen, it
    // starts as far right as keeps the middle of its frame on the primary screen, in the server's
    // pixels and in the windows' coordinates.
    [[nodiscard]] static int EntranceX(const QRect& rest, const QRect& area, const QRect& primary,
                                       const QVector<QRect>& others, qreal factor);

    // screen less the strips that struts (as X11Desktops::Strut has them, counted from the edges
    // of the root, of root's size) reserve on it, all in the X server's pixels. A strip counts
    // where its inner edge lies on the screen: one along the edge of another screen reserves
    // nothing here, even where the root's edge it is counted from lies beyond this screen.
    [[nodiscard]] static QRect LessStruts(const QRect& screen, const QSize& root,
                                          const QVector<std::array<std::uint32_t, 12>>& struts);

    // native (the X server's pixels) in the coordinates of the windows of a screen at origin with
    // factor, the pixels it covers in part left out: a window inside it lies inside native.
    [[nodiscard]] static QRect InWindowCoordinates(const QRect& native, const QPoint& origin, qreal factor);

    // Follows changes of the panels' struts, the window manager's work area and the user's desktop.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // Registers the type `PrimaryWorkArea` of yr.qt.primaryWorkArea 1.0.
    static void RegisterQmlType();

Q_SIGNALS:
    void windowChanged();
    void areaChanged();

private:
    // Follows the primary screen, wherever it changed, and reads its area.
    void Refresh();
    void Update();
    void ScheduleUpdate();
    [[nodiscard]] QRect ReadArea() const;
    void KeepWindowOnPrimary();

    QPointer<QWindow> m_window;
    QPointer<QScreen> m_primary;
    QMetaObject::Connection m_availableConnection;
    QMetaObject::Connection m_geometryConnection;
    QRect m_area;
    bool m_updateScheduled = false;
};

}  // namespace qel::gui
