#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWindow>

class QScreen;

namespace qel::gui {

// The work area (the screen less its panels) of the primary screen, where desktops show their
// notifications, for a window that must lie whole on a screen the user sees: the rectangle
// around all screens has corners on no screen when they differ in size or scale. Puts `window`
// on the primary screen, so that Qt places it in that screen's coordinates, and tells when the
// area changes: the primary screen changes, a screen comes or goes, or the primary one changes
// size or panels. GUI thread only.
class PrimaryWorkArea : public QObject {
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

    // The choice entranceX makes, with the primary screen's geometry and the other screens' in
    // the same coordinates as rest and area. Qt moves a window to the screen under its middle,
    // or where that is on no screen to one it overlaps, and keeps its size in device pixels
    // there: one that passed over a screen of another scale came back resized. So where the
    // right edge would put it on another screen, it starts as far right as keeps its middle on
    // the primary screen.
    [[nodiscard]] static int EntranceX(const QRect& rest, const QRect& area, const QRect& primary,
                                       const QVector<QRect>& others);

    // Registers the type `PrimaryWorkArea` of yr.qt.primaryWorkArea 1.0.
    static void RegisterQmlType();

Q_SIGNALS:
    void windowChanged();
    void areaChanged();

private:
    // Follows the primary screen, wherever it changed, and reads its area.
    void Refresh();
    void Update();
    void KeepWindowOnPrimary();

    QPointer<QWindow> m_window;
    QPointer<QScreen> m_primary;
    QMetaObject::Connection m_availableConnection;
    QMetaObject::Connection m_geometryConnection;
    QRect m_area;
};

}  // namespace qel::gui
