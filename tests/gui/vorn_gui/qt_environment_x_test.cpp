#include "gui/vorn_gui/qt_environment.h"
#include "tests/gui/vorn_gui/x_root.h"

#include <QProcess>
#include <QStringList>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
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
