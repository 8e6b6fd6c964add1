#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>

#include "gui/vorn_gui/qt_environment.h"

class QScreen;

namespace qel::gui {

class AppLocalSettings;

// Follows the X desktop's resolution while the program runs, so that a new scale is drawn as a
// start at it would draw it. Qt follows a settings daemon's Xft/DPI, but with the rounding it
// chose at its start (150 % drew at 2), and not the resource database's Xft.dpi at all; and its
// windows keep their size in device pixels, their content laid out for the old one. Here, after
// either changes: each screen gets the scale a start gives it, every window of the interface its
// size in logical pixels again and its size limits at the new scale, the interface's own scale
// and sizes are worked out again, and the windows are fitted to their screens (WindowFit).
//
// The desktop's resolution is the resource database's Xft.dpi where it has one (what a start
// reads), else the settings daemon's value Qt took while the program ran, else the one measured
// from the screen. Nothing follows where QT_FONT_DPI fixes the resolution, nor off X; screens
// given their own factor (QT_SCREEN_SCALE_FACTORS) keep it. GUI thread only.
class DesktopScale : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // settings: the interface's, told of every change; it outlives this object.
    explicit DesktopScale(AppLocalSettings* settings, QObject* parent = nullptr);
    ~DesktopScale() override;

    // Watches the root window's resource database.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    void Watch(QScreen* screen);
    void Schedule();
    void FollowNow();
    void Follow();
    [[nodiscard]] DesktopResolution ReadDesktop() const;
    // Each window of the interface on a screen whose scale is no longer factors' keeps its size
    // and place in logical pixels, and its size limits at the new scale.
    void KeepLogicalGeometry(const QHash<QScreen*, qreal>& factors) const;

    AppLocalSettings* m_settings;
    const QtScaling m_scaling;
    bool m_following = false;
    bool m_scheduled = false;
    // The resolution Qt's X platform gave the screens at the start, to tell a settings daemon's from it.
    qreal m_startPlatformDpi = 0;
    // Each screen's scale when last looked at.
    QHash<QScreen*, qreal> m_factors;
};

}  // namespace qel::gui
