#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QSize>

#include "gui/vorn_gui/qt_environment.h"

class QScreen;
class QWindow;

namespace qel::gui {

class AppLocalSettings;

// Follows the X desktop's resolution while the program runs, so that a new scale is drawn as a
// start at it would draw it. Qt follows a settings daemon's Xft/DPI only where the daemon ran at
// its start, and with the rounding it chose at its start (150 % drew at 2), and not the resource
// database's Xft.dpi at all; and its windows keep their size in device pixels, their content laid
// out for the old one. Here, after either changes: each screen gets the scale a start gives it,
// every window of the interface its size in logical pixels again and its size limits at the new
// scale, the interface's own scale and sizes are worked out again, and the windows are fitted to
// their screens (WindowFit).
//
// The desktop's resolution is read as a start reads it (XDesktopFontDpi): a settings daemon's
// Xft/DPI where one publishes it, one started or stopped while the program runs as well, else
// the resource database's Xft.dpi, else the one measured from the screen. Nothing follows where
// QT_FONT_DPI fixes the resolution, nor off X; screens given their own factor
// (QT_SCREEN_SCALE_FACTORS) keep it. GUI thread only.
class DesktopScale : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // settings: the interface's, told of every change; it outlives this object.
    explicit DesktopScale(AppLocalSettings* settings, QObject* parent = nullptr);
    ~DesktopScale() override;

    // Watches the root window's resource database and the settings daemon.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    void Watch(QScreen* screen);
    void Schedule();
    void FollowNow();
    void Follow();
    // Watches the window of the settings daemon that runs now, if another than the one watched.
    void WatchSettingsDaemon();
    [[nodiscard]] DesktopResolution ReadDesktop();
    // Each window of the interface on a screen whose scale is no longer factors' keeps its size
    // and place in logical pixels, and its size limits at the new scale.
    void KeepLogicalGeometry(const QHash<QScreen*, qreal>& factors);

    // A size KeepLogicalGeometry asked a window for: in logical pixels, and in device pixels at ratio.
    struct Asked {
        QSize logical;
        QSize device;
        qreal ratio = 0;
    };

    AppLocalSettings* m_settings;
    const QtScaling m_scaling;
    bool m_following = false;
    bool m_scheduled = false;
    // The X screen of the primary screen, the atoms of its settings daemon's selection, of the
    // daemon's settings and of a new selection owner's word, and the daemon's window watched.
    int m_screenNumber = 0;
    uint32_t m_daemonSelection = 0;
    uint32_t m_daemonSettings = 0;
    uint32_t m_manager = 0;
    uint32_t m_daemon = 0;
    // Each screen's scale when last looked at.
    QHash<QScreen*, qreal> m_factors;
    // Per window, the size it was last asked for at a change.
    QHash<const QWindow*, Asked> m_asked;
};

}  // namespace qel::gui
