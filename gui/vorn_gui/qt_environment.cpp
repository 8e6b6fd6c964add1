#include "gui/vorn_gui/qt_environment.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStringList>
#include <QtEndian>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "gui/vorn_gui/qml_fonts.h"

namespace qel::gui {
namespace {

constexpr int kBaseDpi = 96;
// The platform this Qt build takes where nothing else is chosen, and the one that reads Xft.dpi.
const QByteArray kXPlatform("xcb");

// What Qt's platform code takes from the command line before a platform starts: QGuiApplication
// reads -platform and -platformpluginpath and the values of its window options; the X platform
// reads -display from what is left. The last of each holds.
struct PlatformArguments {
    bool platformGiven = false;
    QByteArray platform;
    QString pluginPath;
    QByteArray display;
};

PlatformArguments ReadPlatformArguments(int argc, char** argv, QByteArray platform) {
    PlatformArguments read;
    read.pluginPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    QList<QByteArray> left;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        QByteArray option(argv[i]);
        if (option.startsWith("--")) option.remove(0, 1);
        const bool xIsDefault = platform.startsWith(kXPlatform);
        if (!option.startsWith('-')) {
            left.append(option);
        } else if (option == "-platformpluginpath") {
            if (++i < argc) read.pluginPath = QString::fromLocal8Bit(argv[i]);
        } else if (option == "-platform") {
            if (++i < argc) {
                platform = argv[i];
                read.platform = platform;
                read.platformGiven = true;
            }
        } else if (option == "-platformtheme" || option == "-qwindowgeometry" || option == "-qwindowtitle" ||
                   option == "-qwindowicon" ||
                   (xIsDefault && (option == "-geometry" || option == "-title" || option == "-icon"))) {
            ++i;
        } else {
            left.append(option);
        }
    }
    for (int i = 0; i + 1 < left.size(); ++i) {
        const QByteArray& option = left.at(i);
        if (option == "-display") read.display = left.at(++i);
        if (option == "-name" || option == "-visual") ++i;
    }
    return read;
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The atom of name where the server knows it, XCB_NONE where it does not: nothing can be set
// under a name no client ever interned.
xcb_atom_t ExistingAtom(xcb_connection_t* connection, const QByteArray& name) {
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
}

// The settings the daemon of screenNumber publishes, empty without one.
QByteArray SettingsDaemonSettings(xcb_connection_t* connection, int screenNumber) {
    const xcb_window_t daemon = SettingsDaemonWindow(connection, screenNumber);
    const xcb_atom_t settings = ExistingAtom(connection, QByteArrayLiteral("_XSETTINGS_SETTINGS"));
    if (daemon == XCB_NONE || settings == XCB_NONE) return {};
    // A megabyte (the length counts 32-bit words) is more than any daemon publishes.
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, daemon, settings, settings, 0, 1 << 18),
                               nullptr),
        &std::free);
    if (!reply || reply->type != settings) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The desktop's font resolution of the display's default screen, where Qt's X platform reads it;
// connected: whether the display answered, as Qt's X platform starts only where it does. The
// connection is kept in hold, where given.
int XDisplayFontDpi(const QByteArray& display, bool* connected, DisplayHold* hold) {
    int screenNumber = 0;
    DisplayHold connection(xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber));
    *connected = !xcb_connection_has_error(connection.get());
    const int dpi = *connected ? XDesktopFontDpi(connection.get(), screenNumber) : 0;
    if (hold && *connected) *hold = std::move(connection);
    return dpi;
}

// Whether a Wayland compositor takes connections where Qt's Wayland platform looks for one.
bool WaylandAnswers() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) return true;
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty()) path = "wayland-0";
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

// Whether a platform plugin for name is installed where Qt looks: the plugin path given first,
// then the platforms folder of each library path. Read from the plugins' metadata, none loaded.
bool PlatformPluginInstalled(const QByteArray& name, const QString& pluginPath) {
    QStringList folders;
    if (!pluginPath.isEmpty()) folders.append(pluginPath);
    for (const QString& path : QCoreApplication::libraryPaths()) folders.append(path + QStringLiteral("/platforms"));
    const QString key = QString::fromLatin1(name);
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            const QJsonObject metaData = QPluginLoader(dir.filePath(file)).metaData();
            if (!metaData.value(QStringLiteral("IID")).toString().contains(QStringLiteral("QPlatformIntegration")))
                continue;
            const QJsonArray keys =
                metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const auto& each : keys) {
                if (each.toString().compare(key, Qt::CaseInsensitive) == 0) return true;
            }
        }
    }
    return false;
}

// The platforms Qt tries, as QtPlatformNames(), and what it takes from the command line.
QList<QByteArray> ChosenPlatforms(int argc, char** argv, PlatformArguments* arguments) {
    // The session's platform first, the default after it; as QGuiApplication does, X is kept on a
    // Wayland session of GNOME.
    QByteArray list = kXPlatform;
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" && !qgetenv("XDG_CURRENT_DESKTOP").toLower().contains("gnome") &&
        !qgetenv("XDG_SESSION_DESKTOP").toLower().contains("gnome")) {
        list = "wayland;" + kXPlatform;
    }
    const QByteArray fromEnvironment = qgetenv("QT_QPA_PLATFORM");
    if (!fromEnvironment.isEmpty()) list = fromEnvironment;
    *arguments = ReadPlatformArguments(argc, argv, list);
    if (arguments->platformGiven) list = arguments->platform;
    QList<QByteArray> names;
    for (const QByteArray& entry : list.split(';')) {
        const int arguments = entry.indexOf(':');
        names.append((arguments < 0 ? entry : entry.left(arguments)).toLower());
    }
    return names;
}

using Policy = Qt::HighDpiScaleFactorRoundingPolicy;

// Qt's rounding of the scale it derives from a resolution: never below 1 unless passed through.
qreal RoundedFactor(qreal raw, Policy policy) {
    qreal rounded = raw;
    switch (policy) {
        case Policy::Round:
            rounded = qRound(raw);
            break;
        case Policy::Ceil:
            rounded = std::ceil(raw);
            break;
        case Policy::Floor:
            rounded = std::floor(raw);
            break;
        case Policy::RoundPreferFloor:
            rounded = raw - std::floor(raw) < 0.75 ? std::floor(raw) : std::ceil(raw);
            break;
        case Policy::PassThrough:
        case Policy::Unset:
            break;
    }
    return policy == Policy::PassThrough ? rounded : std::max<qreal>(rounded, 1);
}

// Whether one of Qt's names for a policy, in any case, is the value of the variable name.
template <typename Value, std::size_t N>
std::optional<Value> Named(const char* name, const std::pair<const char*, Value> (&names)[N]) {
    const QByteArray text = qgetenv(name);
    for (const auto& [each, value] : names) {
        if (qstricmp(text.constData(), each) == 0) return value;
    }
    return std::nullopt;
}

}  // namespace

QtScaling QtScaling::FromEnvironment() {
    QtScaling scaling;
    bool ok = false;
    const qreal global = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        if (ok && global > 0) scaling.globalFactor = global;
    } else if (qEnvironmentVariableIntValue("QT_DEVICE_PIXEL_RATIO") > 0) {
        scaling.globalFactor = qEnvironmentVariableIntValue("QT_DEVICE_PIXEL_RATIO");
    }
    // Any of the attribute and the two variables may turn it off, whatever turns it on.
    bool autoSet = false;
    const int automatic = qEnvironmentVariableIntValue("QT_AUTO_SCREEN_SCALE_FACTOR", &autoSet);
    bool enableSet = false;
    const int enable = qEnvironmentVariableIntValue("QT_ENABLE_HIGHDPI_SCALING", &enableSet);
    scaling.byResolution =
        !QCoreApplication::testAttribute(Qt::AA_DisableHighDpiScaling) && !(autoSet && automatic < 1) &&
        !(enableSet && enable < 1) &&
        (QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling) || (autoSet && automatic > 0) ||
         (enableSet && enable > 0) ||
         qEnvironmentVariable("QT_DEVICE_PIXEL_RATIO").compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0);
    scaling.scaleFactorsSet =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") || qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS");
    scaling.fontDpi = std::max(0, qEnvironmentVariableIntValue("QT_FONT_DPI"));
    static const std::pair<const char*, Policy> kPolicies[] = {{"Round", Policy::Round},
                                                               {"Ceil", Policy::Ceil},
                                                               {"Floor", Policy::Floor},
                                                               {"RoundPreferFloor", Policy::RoundPreferFloor},
                                                               {"PassThrough", Policy::PassThrough}};
    scaling.rounding = Named("QT_SCALE_FACTOR_ROUNDING_POLICY", kPolicies);
    static const std::pair<const char*, DpiAdjustment> kAdjustments[] = {{"AdjustDpi", DpiAdjustment::Enabled},
                                                                         {"DontAdjustDpi", DpiAdjustment::Disabled},
                                                                         {"AdjustUpOnly", DpiAdjustment::UpOnly}};
    scaling.dpiAdjustment = Named("QT_DPI_ADJUSTMENT_POLICY", kAdjustments).value_or(DpiAdjustment::UpOnly);
    return scaling;
}

QList<QtScreenScale> ScreensAtStart(const QtScaling& scaling, const DesktopResolution& desktop,
                                    const QList<qreal>& ownFactors) {
    const int setDpi = scaling.fontDpi > 0 ? scaling.fontDpi : desktop.fontDpi;
    const Policy policy = scaling.rounding.value_or(ScaleFactorRoundingPolicy(setDpi));
    // The platform's resolution of every screen: the one set, else the measured one, never below
    // 96. Qt scales by its horizontal part and reports the mean of both for a screen it leaves alone.
    const qreal across = setDpi > 0 ? setDpi : std::max<qreal>(desktop.measuredX, kBaseDpi);
    const qreal unscaledDpi =
        setDpi > 0 ? setDpi
                   : (std::max<qreal>(desktop.measuredX, kBaseDpi) + std::max<qreal>(desktop.measuredY, kBaseDpi)) / 2;
    const qreal raw = across / kBaseDpi;
    const qreal byResolution = scaling.byResolution ? RoundedFactor(raw, policy) : 1.0;
    QList<qreal> factors;
    bool scaled = !qFuzzyCompare(scaling.globalFactor, qreal(1));
    for (const qreal own : ownFactors) {
        factors.append(own > 0 ? own : byResolution);
        scaled = scaled || !qFuzzyCompare(factors.last(), qreal(1));
    }
    // Scaling at all, Qt reports the base resolution, raised by what its rounding took off the
    // factor where the adjustment allows; a screen's own factor does not enter it.
    qreal adjusted = kBaseDpi;
    const qreal adjustment = raw / RoundedFactor(raw, policy);
    if (scaling.dpiAdjustment == QtScaling::DpiAdjustment::Enabled ||
        (scaling.dpiAdjustment == QtScaling::DpiAdjustment::UpOnly && adjustment >= 1)) {
        adjusted = kBaseDpi * adjustment;
    }
    QList<QtScreenScale> screens;
    for (const qreal factor : factors) {
        QtScreenScale screen;
        if (scaled) {
            screen.factor = scaling.globalFactor * factor;
            screen.logicalDpi = scaling.byResolution ? adjusted : unscaledDpi / factor;
        } else {
            screen.logicalDpi = unscaledDpi;
        }
        screens.append(screen);
    }
    return screens;
}

void AdjustQtEnvironment() {
    ::setenv("QT_XKB_CONFIG_ROOT", "/usr/share/X11/xkb/", 0);
    ::unsetenv("QML_FORCE_DISK_CACHE");
    ::setenv("QML_DISABLE_DISK_CACHE", "1", 1);
    UseProductFontConfig();
}

void DisplayHoldEnd::operator()(xcb_connection_t* connection) const {
    xcb_disconnect(connection);
}

DisplayHold SetDisplayAttributes(int argc, char** argv) {
    QGuiApplication::setDesktopSettingsAware(false);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    DisplayHold hold;
    // Qt reads QT_SCALE_FACTOR_ROUNDING_POLICY first and keeps it over this.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(ScaleFactorRoundingPolicy(DesktopFontDpi(argc, argv, &hold)));
    return hold;
}

Qt::HighDpiScaleFactorRoundingPolicy ScaleFactorRoundingPolicy(int desktopFontDpi) {
    return desktopFontDpi > kBaseDpi ? Qt::HighDpiScaleFactorRoundingPolicy::PassThrough
                                     : Qt::HighDpiScaleFactorRoundingPolicy::Round;
}

int DesktopFontDpi(int argc, char** argv, DisplayHold* hold) {
    const int forced = qEnvironmentVariableIntValue("QT_FONT_DPI");
    if (forced > 0) return forced;
    // Qt tries the platforms in order and keeps the first that starts: X where its display
    // answers, Wayland where a compositor does, any other where its plugin is installed. Those
    // after the last X entry are not looked at (offscreen alone costs nothing).
    PlatformArguments arguments;
    QList<QByteArray> names = ChosenPlatforms(argc, argv, &arguments);
    names.erase(names.begin() + (names.lastIndexOf(kXPlatform) + 1), names.end());
    for (const QByteArray& name : names) {
        if (name.isEmpty()) continue;
        if (name == kXPlatform) {
            bool connected = false;
            const int dpi = XDisplayFontDpi(arguments.display, &connected, hold);
            if (connected) return dpi;
            continue;
        }
        if (name.startsWith("wayland") && !WaylandAnswers()) continue;
        if (PlatformPluginInstalled(name, arguments.pluginPath)) return 0;
    }
    return 0;
}

int XftDpi(const QByteArray& resources) {
    static const QByteArray kKey("Xft.dpi:\t");
    int dpi = 0;
    const QList<QByteArray> lines = resources.split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith(kKey)) continue;
        const QByteArray text = line.mid(kKey.size());
        // A whole number, else a decimal one (as settings daemons write a fractional scale)
        // rounded half away from zero; one Qt cannot hold in an int counts as none.
        bool ok = false;
        int value = text.toInt(&ok);
        if (!ok) {
            const double decimal = text.toDouble(&ok);
            const double rounded = std::floor(decimal + 0.5);
            value = std::isfinite(rounded) && rounded > 0 && rounded <= std::numeric_limits<int>::max()
                        ? static_cast<int>(rounded)
                        : 0;
        }
        if (ok) dpi = value;
    }
    return dpi > 0 ? dpi : 0;
}

int RootXftDpi(xcb_connection_t* connection, uint32_t root) {
    // A resource database is a few kilobytes; a megabyte (the length counts 32-bit words) is
    // more than any desktop writes.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 18);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8 || reply->type != XCB_ATOM_STRING) return 0;
    return XftDpi(QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get())));
}

int XDesktopFontDpi(xcb_connection_t* connection, int screenNumber) {
    // Qt reads the resources first and lets the daemon's value replace theirs.
    const std::optional<int> daemon = XSettingsXftDpi(SettingsDaemonSettings(connection, screenNumber));
    if (daemon) return std::max(0, *daemon);
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screen.rem > 0; ++i) xcb_screen_next(&screen);
    if (screen.rem <= 0) return 0;
    return RootXftDpi(connection, screen.data->root);
}

std::optional<int> XSettingsXftDpi(const QByteArray& settings) {
    // A header (byte order, three unused bytes, a serial, the number of settings), then each
    // setting: its type, an unused byte, its name's length, its name (padded to four bytes), the
    // serial of its last change and its value. Qt reads the settings in order and stops at one that
    // runs past the end, keeping those before it; of two settings of one name, the later holds only
    // with a larger serial.
    constexpr int kHeader = 12;
    if (settings.size() < kHeader) return std::nullopt;
    const char order = settings.at(0);
    if (order != 0 && order != 1) return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(settings.constData());
    const auto u16 = [&](qint64 at) {
        return order == 0 ? qFromLittleEndian<quint16>(data + at) : qFromBigEndian<quint16>(data + at);
    };
    const auto i32 = [&](qint64 at) {
        return order == 0 ? qFromLittleEndian<qint32>(data + at) : qFromBigEndian<qint32>(data + at);
    };
    const auto padded = [](qint64 length) { return (length + 3) / 4 * 4; };
    const quint32 count = static_cast<quint32>(i32(8));
    const qint64 size = settings.size();
    std::optional<int> dpi;
    int serialSeen = -1;
    qint64 at = kHeader;
    for (quint32 i = 0; i < count; ++i) {
        if (at + 4 > size) break;
        const quint8 type = data[at];
        const quint16 nameLength = u16(at + 2);
        if (at + 4 + nameLength > size) break;
        const QByteArray name(settings.constData() + at + 4, nameLength);
        qint64 next = at + 4 + padded(nameLength);
        if (next + 4 > size) break;
        const int serial = i32(next);
        next += 4;
        std::optional<int> value;
        if (type == 0) {
            if (next + 4 > size) break;
            value = i32(next);
            next += 4;
        } else if (type == 1) {
            if (next + 4 > size) break;
            const qint32 length = i32(next);
            if (length < 0 || next + 4 + length > size) break;
            // A number written as text counts as Qt converts it: blanks trimmed, whole only.
            bool ok = false;
            const qint64 number = QByteArray(settings.constData() + next + 4, length).trimmed().toLongLong(&ok);
            if (ok) value = static_cast<int>(number);
            next += 4 + padded(length);
        } else if (type == 2) {
            if (next + 8 > size) break;
            next += 8;
        }
        if (name == "Xft/DPI" && serial > serialSeen) {
            serialSeen = serial;
            dpi = value ? std::optional<int>(*value / 1024) : std::nullopt;
        }
        at = next;
    }
    return dpi;
}

uint32_t SettingsDaemonWindow(xcb_connection_t* connection, int screenNumber) {
    const xcb_atom_t selection = ExistingAtom(connection, "_XSETTINGS_S" + QByteArray::number(screenNumber));
    if (selection == XCB_NONE) return XCB_NONE;
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr), &std::free);
    return owner ? owner->owner : static_cast<xcb_window_t>(XCB_NONE);
}

QList<QByteArray> QtPlatformNames(int argc, char** argv) {
    PlatformArguments arguments;
    return ChosenPlatforms(argc, argv, &arguments);
}

}  // namespace qel::gui
