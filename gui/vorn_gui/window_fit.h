#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>

class QScreen;

namespace qel::gui {

// Keeps a window of the interface inside the usable area of its screen (the work area without
// panels, as the window manager announces it), frame included: the QML binds the window's sizes
// and minimum sizes to `availableWidth` and `availableHeight`, and each time the window is shown
// it is placed so that its frame lies in that area, a window with a transient parent centred over
// it; a window that comes onto another screen is fitted to that screen where it must be: its
// scale changed there, or it no longer fits. Only these (and `place()`) move the window; where
// the user puts it is the user's and the window manager's choice. GUI thread only.
//
// The window manager's frame is known once the window is mapped; until then the frame last seen
// on any window stands in for it, and the window is placed again as soon as its own is known.
// A maximized or full-screen window is the window manager's to size: it is fitted only once
// restored, and the frame it has then (a window manager may drop the borders) does not count.
class WindowFit : public QObject {
    Q_OBJECT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(int availableWidth READ availableWidth NOTIFY availableChanged)
    Q_PROPERTY(int availableHeight READ availableHeight NOTIFY availableChanged)

public:
    explicit WindowFit(QObject* parent = nullptr);
    ~WindowFit() override;

    [[nodiscard]] QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    // The largest client size whose frame fits the usable area of the window's screen; without
    // a screen, the largest size a window can have.
    [[nodiscard]] int availableWidth() const { return m_available.width(); }
    [[nodiscard]] int availableHeight() const { return m_available.height(); }

    // Shrinks and moves a window the QML has just placed into the usable area, frame included.
    Q_INVOKABLE void place();

    // Where a window of geometry's size goes: moved the least so that its frame (geometry grown by
    // frame) lies in area; where it cannot, its left and top edges stay in it. The client's rect.
    [[nodiscard]] static QRect Placed(const QRect& geometry, const QMargins& frame, const QRect& area);

    // Where the client of a window must keep for its frame to lie in area once Qt has turned
    // both into device pixels at ratio, on a screen whose top left is origin. At a whole ratio
    // that is area less frame; at a fractional one Qt rounds each of them, and the area, the
    // frame, a position and a size can each come out a device pixel larger than the sum of
    // their parts, so the client keeps to what holds whichever way they were rounded.
    [[nodiscard]] static QRect ClientArea(const QRect& area, const QMargins& frame, qreal ratio, const QPoint& origin);

    // Registers the type `WindowFit` of yr.qt.windowFit 1.0.
    static void RegisterQmlType();

    // After the scale of a screen changed where it is (the desktop's resolution changed), and the
    // windows kept their size in logical pixels: each shown window whose screen's scale is not the
    // one it was placed at is fitted there again, a dialog centred over its window as it opens,
    // the oldest window first.
    static void FitAfterScaleChange();

Q_SIGNALS:
    void windowChanged();
    void availableChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kLargest = (1 << 24) - 1;  // Qt's largest window size

    [[nodiscard]] QMargins Frame() const;
    [[nodiscard]] static QMargins FrameOnItsScreen(const QMargins& reported, const QScreen* screen);
    [[nodiscard]] QRect UsableArea(const QRect& geometry) const;
    void WatchScreen(QScreen* screen);
    void UpdateAvailable();
    // Shrinks the window to the usable area and moves its frame into it; centre: over its
    // transient parent first; screenOnly: the area of its own screen, not of every screen it
    // lies on.
    void Place(bool centre, bool screenOnly = false);
    void FitToScreen();
    void FitToScale();
    static QList<WindowFit*>& Instances();

    QPointer<QWindow> m_window;
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_screenConnection;
    QSize m_available{kLargest, kLargest};
    // Between a show and the first exposure, while the frame of the window manager is not yet known.
    bool m_settling = false;
    bool m_fitPending = false;
    // Its screen or scale changed while the window manager sized it (maximized).
    bool m_fitWhenRestored = false;
    // Maximized or full screen as Qt last had it, and whether it was restored from there and has
    // not had its size back yet.
    bool m_sized = false;
    bool m_restoring = false;
    // The frame last seen around this window outside those states.
    mutable QMargins m_frame;
    mutable bool m_frameKnown = false;
    QMargins m_placedWithFrame;
    // The scale of the screen the window was last placed on.
    qreal m_placedRatio = 0;
};

}  // namespace qel::gui
