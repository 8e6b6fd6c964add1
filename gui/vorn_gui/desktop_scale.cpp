#include "gui/vorn_gui/desktop_scale.h"

#include <private/qguiapplication_p.h>
#include <private/qhighdpiscaling_p.h>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gui/vorn_gui/app_local_settings.h"
#include "gui/vorn_gui/window_fit.h"

namespace qel::gui {
namespace {

constexpr qreal kMillimetresPerInch = 25.4;

struct ScreenBefore {
    QScreen* screen;
    QRect geometry;
    QRect available;
};

// Gives screen its own factor. Qt looks at factors set per screen only once one of them was
// other than 1, so a 1 alone would leave the factor it derived.
void SetOwnFactor(QScreen* screen, qreal own, qreal expected) {
    QHighDpiScaling::setScreenFactor(screen, own);
    if (!qFuzzyCompare(QHighDpiScaling::factor(screen), expected)) {
        QHighDpiScaling::setScreenFactor(screen, own * 2);
        QHighDpiScaling::setScreenFactor(screen, own);
    }
}

// Qt gives a screen its new factor without a word; the signals it sends when a screen changes
// tell the windows (their items rendered anew for the new ratio) and the QML's Screen.
void SignalChange(const ScreenBefore& before) {
    QScreen* screen = before.screen;
    const bool geometryChanged = screen->geometry() != before.geometry;
    const bool availableChanged = screen->availableGeometry() != before.available;
    if (geometryChanged) Q_EMIT screen->geometryChanged(screen->geometry());
    if (availableChanged) Q_EMIT screen->availableGeometryChanged(screen->availableGeometry());
    if (geometryChanged || availableChanged) {
        for (QScreen* sibling : screen->virtualSiblings())
            Q_EMIT sibling->virtualGeometryChanged(sibling->virtualGeometry());
    }
    if (geometryChanged) Q_EMIT screen->physicalDotsPerInchChanged(screen->physicalDotsPerInch());
    Q_EMIT screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch());
}

xcb_atom_t Atom(xcb_connection_t* connection, const QByteArray& name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
}

xcb_connection_t* QtConnection() {
    return static_cast<xcb_connection_t*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("connection"));
}

// Whether a window manager that keeps a window to size steps of step device pixels may have made
// device of a request for asked: one rounds a size to the step at most, never past it.
bool WithinSteps(const QSize& device, const QSize& asked, int step) {
    return std::abs(device.width() - asked.width()) < step && std::abs(device.height() - asked.height()) < step;
}

}  // namespace

DesktopScale::DesktopScale(AppLocalSettings* settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_scaling(QtScaling::FromEnvironment()) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || m_scaling.fontDpi > 0) return;
    QScreen* primary = QGuiApplication::primaryScreen();
    xcb_connection_t* connection = QtConnection();
    if (primary == nullptr || primary->handle() == nullptr || connection == nullptr ||
        xcb_connection_has_error(connection))
        return;
    const auto root = static_cast<xcb_window_t>(reinterpret_cast<quintptr>(
        QGuiApplication::platformNativeInterface()->nativeResourceForScreen("rootwindow", primary)));
    int number = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0;
         xcb_screen_next(&it), ++number) {
        if (it.data->root == root) m_screenNumber = number;
    }
    m_daemonSelection = Atom(connection, "_XSETTINGS_S" + QByteArray::number(m_screenNumber));
    m_daemonSettings = Atom(connection, QByteArrayLiteral("_XSETTINGS_SETTINGS"));
    m_manager = Atom(connection, QByteArrayLiteral("MANAGER"));
    WatchSettingsDaemon();
    for (QScreen* screen : QGuiApplication::screens()) Watch(screen);
    auto* application = qGuiApp;
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        Watch(screen);
        Schedule();
    });
    connect(application, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        m_factors.remove(screen);
        Schedule();
    });
    connect(application, &QGuiApplication::primaryScreenChanged, this, &DesktopScale::Schedule);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DesktopScale::~DesktopScale() = default;

bool DesktopScale::nativeEventFilter(const QByteArray& eventType, void* message, long* /*result*/) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            // The resources changed, or the daemon's settings.
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->atom == XCB_ATOM_RESOURCE_MANAGER ||
                (notify->window == m_daemon && notify->atom == m_daemonSettings))
                Schedule();
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            // A settings daemon took the screen's selection: it says so to every client.
            const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (client->type == m_manager && client->format == 32 && client->data.data32[1] == m_daemonSelection)
                Schedule();
            break;
        }
        case XCB_DESTROY_NOTIFY:
            // The daemon ended.
            if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == m_daemon) Schedule();
            break;
        default:
            break;
    }
    return false;
}

void DesktopScale::WatchSettingsDaemon() {
    xcb_connection_t* connection = QtConnection();
    if (connection == nullptr || xcb_connection_has_error(connection)) return;
    const xcb_window_t daemon = SettingsDaemonWindow(connection, m_screenNumber);
    if (daemon == m_daemon) return;
    m_daemon = daemon;
    if (daemon == XCB_NONE) return;
    // Its settings' changes and its end, as Qt watches the daemon it found at its start (the same
    // events on the same connection). A daemon gone meanwhile is no fault: checked, so Qt never
    // reports it, and the next daemon says it is there.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(xcb_request_check(connection,
                                xcb_change_window_attributes_checked(connection, daemon, XCB_CW_EVENT_MASK, &mask)));
}

void DesktopScale::Watch(QScreen* screen) {
    m_factors.insert(screen, QHighDpiScaling::factor(screen));
    // Qt's word of a settings daemon's new resolution (and of a screen's new geometry), given
    // once it has its new scale and before it tells anyone of the screen's new size: followed at
    // once, so that no window and no binding works with the scale Qt's own rounding gave it.
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &DesktopScale::FollowNow, Qt::UniqueConnection);
}

void DesktopScale::FollowNow() {
    if (!m_following) Follow();
}

void DesktopScale::Schedule() {
    // Once Qt has done with the change, and once for a burst of them.
    if (m_following || m_scheduled) return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &DesktopScale::Follow, Qt::QueuedConnection);
}

DesktopResolution DesktopScale::ReadDesktop() {
    DesktopResolution desktop;
    QScreen* primary = QGuiApplication::primaryScreen();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* connection = static_cast<xcb_connection_t*>(native->nativeResourceForIntegration("connection"));
    const auto root =
        static_cast<xcb_window_t>(reinterpret_cast<quintptr>(native->nativeResourceForScreen("rootwindow", primary)));
    if (connection == nullptr || xcb_connection_has_error(connection)) return desktop;
    // Watched before it is read: a change after the read is a change seen.
    WatchSettingsDaemon();
    desktop.fontDpi = XDesktopFontDpi(connection, m_screenNumber);
    // Measured as Qt's X platform measures it, from the X screen Qt keeps up to date.
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0;
         xcb_screen_next(&it)) {
        if (it.data->root != root) continue;
        if (it.data->width_in_millimeters > 0)
            desktop.measuredX = kMillimetresPerInch * it.data->width_in_pixels / it.data->width_in_millimeters;
        if (it.data->height_in_millimeters > 0)
            desktop.measuredY = kMillimetresPerInch * it.data->height_in_pixels / it.data->height_in_millimeters;
    }
    return desktop;
}

void DesktopScale::KeepLogicalGeometry(const QHash<QScreen*, qreal>& factors) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // The interface's own windows; the tray's and menus' are placed by others.
        auto* quick = qobject_cast<QQuickWindow*>(window);
        QScreen* screen = window->screen();
        if (quick == nullptr || screen == nullptr || screen->handle() == nullptr) continue;
        const qreal before = factors.value(screen, 0);
        if (!(before > 0) || qFuzzyCompare(before, QHighDpiScaling::factor(screen))) continue;
        // Its place and size in the logical pixels of before (a closed window's are its own); the
        // screen's top left is the same point in both.
        const QPoint origin = screen->handle()->geometry().topLeft();
        QRect logical = window->geometry();
        if (window->handle() != nullptr) {
            const QRect device = window->handle()->geometry();
            logical = QRect((device.topLeft() - origin) / before + origin, device.size() / before);
            // The size it was asked for at the last change where the window manager has only kept
            // that to the size steps Qt gives it (the ratio rounded) since, as metacity does: the
            // steps' pixels are not the window's, and kept, the window came back from 1.5 larger.
            const auto asked = m_asked.constFind(window);
            if (asked != m_asked.cend() && qFuzzyCompare(asked->ratio, before) &&
                WithinSteps(device.size(), asked->device, std::max(1, qRound(before))))
                logical.setSize(asked->logical);
        }
        if (quick->rendererInterface() != nullptr &&
            quick->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
            // The software renderer sizes its buffer for a new pixel ratio only with a new size,
            // and keeps it for a closed window: it renders once at the size the window's old
            // device pixels have in the new ones.
            if (window->handle() == nullptr) window->create();
            const QRect device((logical.topLeft() - origin) * before + origin, logical.size() * before);
            QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(window, device);
            (void)quick->grabWindow();
        }
        // The limits first: a window manager holds the window to the old ones.
        if (window->handle() != nullptr) window->handle()->propagateSizeHints();
        window->setGeometry(logical);
        if (window->handle() == nullptr) continue;
        if (!m_asked.contains(window))
            connect(window, &QObject::destroyed, this, [this, window] { m_asked.remove(window); });
        m_asked.insert(window, {logical.size(), window->handle()->geometry().size(), QHighDpiScaling::factor(screen)});
    }
}

void DesktopScale::Follow() {
    m_scheduled = false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (screens.isEmpty() || primary == nullptr || primary->handle() == nullptr) return;
    m_following = true;
    const DesktopResolution desktop = ReadDesktop();
    // Screens with a factor of their own keep it, as at a start.
    const bool ownFactors = qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS");
    QList<qreal> own;
    for (QScreen* screen : screens)
        own.append(ownFactors ? QHighDpiScaling::factor(screen) / m_scaling.globalFactor : 0);
    const QList<QtScreenScale> atStart = ScreensAtStart(m_scaling, desktop, own);

    // A screen whose scale is not a start's, or was another: given a start's, its geometry
    // worked out anew at it (Qt may not have done that yet) and signalled.
    QList<ScreenBefore> changed;
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens[i];
        if (own[i] > 0 || screen->handle() == nullptr ||
            (qFuzzyCompare(QHighDpiScaling::factor(screen), atStart[i].factor) &&
             qFuzzyCompare(m_factors.value(screen, 0), atStart[i].factor)))
            continue;
        changed.append({screen, screen->geometry(), screen->availableGeometry()});
        SetOwnFactor(screen, atStart[i].factor / m_scaling.globalFactor, atStart[i].factor);
    }
    KeepLogicalGeometry(m_factors);
    for (const ScreenBefore& before : changed) SignalChange(before);
    QGuiApplicationPrivate::resetCachedDevicePixelRatio();

    bool scaleChanged = false;
    for (QScreen* screen : screens) {
        const qreal factor = QHighDpiScaling::factor(screen);
        scaleChanged = scaleChanged || !qFuzzyCompare(m_factors.value(screen, 0), factor);
        m_factors.insert(screen, factor);
    }

    if (m_settings) {
        // The screens as a start finds them; the physical resolution in logical pixels, as Qt reports it.
        const int index = std::max(0, screens.indexOf(primary));
        const QtScreenScale& scale = atStart[index];
        ScreenLayout layout;
        layout.logicalDpi = scale.logicalDpi;
        layout.devicePixelRatio = scale.factor;
        layout.scaleFactorsSet = m_scaling.scaleFactorsSet;
        const QSize size = primary->handle()->geometry().size() / scale.factor;
        const QSizeF millimetres = primary->handle()->physicalSize();
        layout.physicalDpi =
            (size.width() / millimetres.width() + size.height() / millimetres.height()) * kMillimetresPerInch / 2;
        for (const QScreen* screen : screens) layout.availableGeometries.append(screen->availableGeometry());
        layout.primary = index;
        m_settings->UpdateScreens(layout);
    }
    if (scaleChanged) WindowFit::FitAfterScaleChange();
    m_following = false;
}

}  // namespace qel::gui
