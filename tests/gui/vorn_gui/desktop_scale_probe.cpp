// The program's screen handling as it starts, for desktop_scale_x_test: the display attributes,
// the window settings and the desktop scale follower set up as the program sets them up, and one
// window of the interface at the settings' minimum size, filled with one colour, fitted to its
// screen as every window of the interface is. Each line on its
// input is answered with one line: what Qt and the settings make of the screen and the window now,
// once what Qt and the follower had still to do with the events read so far is done, and how many
// times the root's _VORN_PROBE_FENCE was set (a test sets it after a change, so a count that
// includes it is an answer that includes the change).
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/vorn_gui/app_local_settings.h"
#include "gui/vorn_gui/desktop_scale.h"
#include "gui/vorn_gui/qt_environment.h"
#include "gui/vorn_gui/window_fit.h"

namespace {

// Counts the settings of the root's fence property.
class Fences : public QAbstractNativeEventFilter {
public:
    Fences() {
        auto* connection = static_cast<xcb_connection_t*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("connection"));
        const char name[] = "_VORN_PROBE_FENCE";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        if (reply) m_atom = reply->atom;
        std::free(reply);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == m_atom)
            ++count;
        return false;
    }
    int count = 0;

private:
    xcb_atom_t m_atom = XCB_NONE;
};

}  // namespace

int main(int argc, char** argv) {
    qel::gui::DisplayHold display = qel::gui::SetDisplayAttributes(argc, argv);
    QGuiApplication application(argc, argv);
    display.reset();
    QCoreApplication::setOrganizationName(QStringLiteral("ornaveld"));
    QCoreApplication::setApplicationName(QStringLiteral("vorn-gui"));
    qel::gui::AppLocalSettings settings;
    qel::gui::DesktopScale follower(&settings);

    QQuickWindow window;
    window.setColor(QColor(0, 128, 0));
    const auto minimum = [&settings] {
        return QSize(settings.mainWindowMinimumWidth(), settings.mainWindowMinimumHeight());
    };
    window.setMinimumSize(minimum());
    window.resize(minimum());
    for (auto signal : {&qel::gui::AppLocalSettings::mainWindowMinimumWidthChanged,
                        &qel::gui::AppLocalSettings::mainWindowMinimumHeightChanged}) {
        QObject::connect(&settings, signal, &window, [&] { window.setMinimumSize(minimum()); });
    }
    qel::gui::WindowFit fit;
    fit.setWindow(&window);
    window.show();
    Fences fences;
    application.installNativeEventFilter(&fences);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char line[64];
        if (::read(STDIN_FILENO, line, sizeof line) <= 0) {
            QCoreApplication::quit();
            return;
        }
        // Qt's own handling of the events read, then the follower's, which it sets off; nothing
        // else comes sooner than it would (a frame drawn between two sizes hid a fault).
        QWindowSystemInterface::flushWindowSystemEvents();
        QCoreApplication::sendPostedEvents(&follower, QEvent::MetaCall);
        const QRect device = window.handle() ? window.handle()->geometry() : QRect();
        std::printf(
            "exposed=%d ratio=%.4f scale=%.2f minimum=%dx%d pixels=%d,%d,%d,%d,%d window=%dx%d device=%dx%d "
            "id=%llu fences=%d\n",
            window.isExposed() ? 1 : 0, window.devicePixelRatio(), settings.scale(), settings.mainWindowMinimumWidth(),
            settings.mainWindowMinimumHeight(), settings.pixelSizeSmall(), settings.pixelSizeMedium(),
            settings.pixelSizeLarge(), settings.pixelSizeEmptyStatusSmall(), settings.pixelSizeEmptyStatusLarge(),
            window.width(), window.height(), device.width(), device.height(),
            static_cast<unsigned long long>(window.winId()), fences.count);
        std::fflush(stdout);
    });
    return QGuiApplication::exec();
}
