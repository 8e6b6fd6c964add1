#include "gui/vorn_gui/qt_environment.h"
#include "tests/gui/vorn_gui/x_root.h"
#include "tests/gui/vorn_gui/x_settings.h"

#include <QProcess>
#include <QStringList>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Against Qt itself on a display of its own (run by the Xvfb runner, which sets the X platform):
// the desktop's resolution as Qt's X platform reads it, and read wherever Qt will take that
// platform, each held against what a Qt program started the same way reports.
class QtEnvironmentX : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs a display of its own";
        m_connection = vorn::test::ConnectToDisplay(&m_root);
        ASSERT_TRUE(m_connection);
        m_saved = vorn::test::RootResources(m_connection.get(), m_root);
    }
    void TearDown() override {
        if (m_connection) SetResources(m_saved);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }

    // The resource database a desktop writes on the root window.
    void SetResources(const QByteArray& resources) { vorn::test::SetRootResources(m_connection.get(), m_root, resources); }

    // The platform a Qt program started now with these arguments takes, and the resolution it
    // gives the primary screen.
    static std::pair<std::string, double> AsQtReadsIt(const QStringList& arguments = {}) {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        // Scaling off, so the resolution it reports is the platform's.
        for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_USE_PHYSICAL_DPI"}) {
            environment.remove(QLatin1String(name));
        }
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(VORN_QT_DPI_PROBE), arguments);
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return {"none", 0};
        const QList<QByteArray> words = probe.readAllStandardOutput().trimmed().split(' ');
        if (words.size() != 2) return {"none", 0};
        return {words[0].toStdString(), words[1].toDouble()};
    }

    vorn::test::XConnection m_connection{nullptr, &xcb_disconnect};
    xcb_window_t m_root = 0;
    QByteArray m_saved;
};

// Each value after one of 120, whole, decimal and malformed: what Qt's X platform makes of it is
// what the program reads, whether it is the value, none, or the one before left standing.
TEST_F(QtEnvironmentX, XftDpiAsQtReadsIt) {
    ::unsetenv("QT_FONT_DPI");
    SetResources(QByteArray());
    const auto [platform, measured] = AsQtReadsIt();
    ASSERT_EQ(platform, "xcb");
    const char* values[] = {"144", "144.0", "153.599609375", "168.0",   "144.5", "1e3",  " 144 ",
                            "0",   "-5",    "-5.5",          "144.0.0", "abc",   "",     "144dpi",
                            "0.4", "1e30",  "nan",           "inf",     "+96.6", "0x90", "144,5"};
    for (const char* value : values) {
        SCOPED_TRACE(std::string("Xft.dpi: \"") + value + "\" after 120");
        const QByteArray resources = QByteArray("Xft.dpi:\t120\nXft.dpi:\t") + value + "\n";
        SetResources(resources);
        const int read = qel::gui::XftDpi(resources);
        EXPECT_EQ(AsQtReadsIt().second, read > 0 ? read : measured);
    }
}

// A settings daemon of the display's default screen that publishes settings: the owner of the
// screen's selection, its settings on its window; gone with this object.
class FakeSettingsDaemon {
public:
    FakeSettingsDaemon(xcb_connection_t* connection, xcb_window_t root, const QByteArray* settings)
        : m_connection(connection), m_window(xcb_generate_id(connection)) {
        xcb_create_window(connection, 0, m_window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (settings) {
            const xcb_atom_t atom = Atom("_XSETTINGS_SETTINGS");
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_window, atom, atom, 8,
                                static_cast<uint32_t>(settings->size()), settings->constData());
        }
        xcb_set_selection_owner(connection, m_window, Atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
        vorn::test::WaitForServer(connection);
    }
    ~FakeSettingsDaemon() {
        xcb_destroy_window(m_connection, m_window);
        vorn::test::WaitForServer(m_connection);
    }
    FakeSettingsDaemon(const FakeSettingsDaemon&) = delete;
    FakeSettingsDaemon& operator=(const FakeSettingsDaemon&) = delete;

private:
    xcb_atom_t Atom(const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
};

// A settings daemon's Xft/DPI, each published with and without Xft.dpi in the resources: what
// Qt's X platform takes at its start, the daemon's value, the resources' or the measured one, is
// what the program reads.
TEST_F(QtEnvironmentX, SettingsDaemonAsQtReadsIt) {
    using vorn::test::XSettings;
    ::unsetenv("QT_FONT_DPI");
    SetResources(QByteArray());
    const auto [platform, measured] = AsQtReadsIt();
    ASSERT_EQ(platform, "xcb");
    struct Case {
        const char* name;
        std::optional<QByteArray> settings;  // none: the daemon publishes nothing
    };
    const QByteArray dpi144 = XSettings().Integer("Xft/DPI", 144 * 1024).Bytes();
    const Case cases[] = {
        {"nothing published", std::nullopt},
        {"no Xft/DPI", XSettings().Integer("Xft/Antialias", 1).Bytes()},
        {"144", dpi144},
        {"144 in the other byte order", XSettings(true).Integer("Xft/DPI", 144 * 1024).Bytes()},
        {"96", XSettings().Integer("Xft/DPI", 96 * 1024).Bytes()},
        {"160 %", XSettings().Text("Net/ThemeName", "Plain").Colour("Gtk/Colour").Integer("Xft/DPI", 157286).Bytes()},
        {"under one", XSettings().Integer("Xft/DPI", 1000).Bytes()},
        {"negative", XSettings().Integer("Xft/DPI", -144 * 1024).Bytes()},
        {"as text", XSettings().Text("Xft/DPI", " 147456 ").Bytes()},
        {"as text not a number", XSettings().Text("Xft/DPI", "144dpi").Bytes()},
        {"a colour", XSettings().Colour("Xft/DPI").Bytes()},
        {"a later one with the same serial",
         XSettings().Integer("Xft/DPI", 120 * 1024, 1).Integer("Xft/DPI", 144 * 1024, 1).Bytes()},
        {"a later one with a larger serial",
         XSettings().Integer("Xft/DPI", 120 * 1024, 1).Integer("Xft/DPI", 168 * 1024, 2).Bytes()},
        {"a serial below zero", XSettings().Integer("Xft/DPI", 144 * 1024, -1).Bytes()},
        {"a setting after it cut short",
         XSettings().Integer("Xft/DPI", 144 * 1024).Text("Net/ThemeName", "Plain").Bytes().chopped(3)},
        {"its value cut short", dpi144.chopped(1)},
    };
    char program[] = "vorn-gui";
    char* argv[] = {program};
    for (const char* resources : {"", "Xft.dpi:\t120\n"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (*resources ? ", Xft.dpi 120 in the resources" : ", no resources"));
            SetResources(resources);
            const FakeSettingsDaemon daemon(m_connection.get(), m_root, c.settings ? &*c.settings : nullptr);
            const int read = qel::gui::DesktopFontDpi(1, argv);
            EXPECT_EQ(AsQtReadsIt().second, read > 0 ? read : measured) << "the program read " << read;
        }
    }
}

// With Xft.dpi at 144: the program reads it where Qt takes the X platform and nowhere else.
TEST_F(QtEnvironmentX, ReadWhereQtTakesTheXPlatform) {
    ::unsetenv("QT_FONT_DPI");
    SetResources("Xft.dpi:\t144\n");
    struct Case {
        const char* platform;  // QT_QPA_PLATFORM; null: unset
        const char* session;   // XDG_SESSION_TYPE; null: unset
        QStringList arguments;
    };
    const Case cases[] = {
        {"xcb", nullptr, {}},
        {"wayland;xcb", nullptr, {}},  // no Wayland display here
        {"wayland-egl;XCB", nullptr, {}},
        {"nosuchplatform;xcb", nullptr, {}},
        {"offscreen;xcb", nullptr, {}},
        {nullptr, "wayland", {}},
        {nullptr, "x11", {}},
        {"xcb", nullptr, {QStringLiteral("-platform"), QStringLiteral("offscreen")}},
        {"offscreen", nullptr, {QStringLiteral("--platform"), QStringLiteral("wayland;xcb")}},
        // X on a display that does not answer, then another platform.
        {"xcb;offscreen", nullptr, {QStringLiteral("-display"), QStringLiteral(":65000")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform ? c.platform : "unset") + ", session " + (c.session ? c.session : "unset") +
                     ", arguments " + c.arguments.join(QLatin1Char(' ')).toStdString());
        c.platform ? ::setenv("QT_QPA_PLATFORM", c.platform, 1) : ::unsetenv("QT_QPA_PLATFORM");
        c.session ? ::setenv("XDG_SESSION_TYPE", c.session, 1) : ::unsetenv("XDG_SESSION_TYPE");
        const auto [platform, dpi] = AsQtReadsIt(c.arguments);
        std::vector<QByteArray> bytes;
        std::vector<char*> argv = {const_cast<char*>("vorn-gui")};
        for (const QString& argument : c.arguments) bytes.push_back(argument.toLocal8Bit());
        for (QByteArray& argument : bytes) argv.push_back(argument.data());
        EXPECT_EQ(qel::gui::DesktopFontDpi(static_cast<int>(argv.size()), argv.data()), platform == "xcb" ? 144 : 0)
            << "Qt took " << platform << " at " << dpi << " dpi";
        if (platform == "xcb") {
            EXPECT_EQ(dpi, 144);
        }
        ::unsetenv("XDG_SESSION_TYPE");
    }
}

}  // namespace
