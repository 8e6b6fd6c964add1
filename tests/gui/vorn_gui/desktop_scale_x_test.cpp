#include "tests/gui/vorn_gui/x_root.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A bound only for a failing wait, sized for a loaded machine under sanitizers.
constexpr int kWaitMs = 45000;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// One probe (desktop_scale_probe): the program's screen handling started with the desktop as it
// is, asked what it makes of it.
class Probe {
public:
    explicit Probe(const QProcessEnvironment& environment) {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VORN_DESKTOP_SCALE_PROBE), QStringList());
        m_process.waitForStarted(kWaitMs);
    }
    ~Probe() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kWaitMs)) m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
    // Its answer now; empty once it no longer answers.
    QString Report() {
        m_process.write("report\n");
        QDeadlineTimer deadline(kWaitMs);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    // Its answer once its window is on the screen.
    QString Shown() {
        QString report;
        QDeadlineTimer deadline(kWaitMs);
        do {
            report = Report();
        } while (!report.startsWith(QLatin1String("exposed=1")) && !report.isEmpty() && !deadline.hasExpired());
        return report;
    }

private:
    QProcess m_process;
};

// What a report says of Qt's and the interface's scale, the two without the window.
QString ScaleOf(const QString& report) {
    static const QRegularExpression kScale(QStringLiteral("(ratio=\\S+ scale=\\S+ minimum=\\S+ pixels=\\S+)"));
    return kScale.match(report).captured(1);
}
QString Field(const QString& report, const QString& name) {
    return QRegularExpression(name + QStringLiteral("=(\\S+)")).match(report).captured(1);
}

struct Step {
    const char* resources;  // Xft.dpi in the resource database, null: none
    int daemon;             // the settings daemon's Xft/DPI, 0: no daemon
};

struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    Step start;
    std::vector<Step> changes;
    // Where a start reads the same, each change's resources (the daemon's value otherwise).
    std::vector<const char*> asStarted;
};

// Against a start of the same program on a display of its own (run by the Xvfb runner, with a
// window manager): a probe started before the desktop's resolution changes comes to what one
// started after it has, Qt's scale and the interface's own scale and sizes; its window keeps its
// size in logical pixels, is that size times the new scale on the screen, and shows its content
// to its right and bottom edges.
class DesktopScaleX : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs a display of its own";
        m_connection = vorn::test::ConnectToDisplay(&m_root);
        ASSERT_TRUE(m_connection);
        ASSERT_TRUE(m_folder.isValid());
    }
    void TearDown() override {
        StopSettingsDaemon();
        if (m_connection) SetResources(QByteArray());
    }

    // The resource database a desktop writes on the root window, as xrdb does; none where empty.
    void SetResources(const QByteArray& resources) { vorn::test::SetRootResources(m_connection.get(), m_root, resources); }
    static QByteArray Resources(const char* dpi) {
        return dpi ? QByteArray("Xft.dpi:\t") + dpi + '\n' : QByteArray();
    }

    // A settings daemon publishing Xft/DPI (in 1024ths) as desktops do; started the first time,
    // told to read its settings again after.
    void SetSettingsDaemon(int dpi) {
        QFile config(m_folder.filePath(QStringLiteral("xsettingsd.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("Xft/DPI " + QByteArray::number(dpi * 1024) + '\n');
        config.close();
        if (m_daemon) {
            const QByteArray before = DaemonSettings();
            ::kill(static_cast<pid_t>(m_daemon->processId()), SIGHUP);
            // Read again and published once its settings on the display are others.
            QDeadlineTimer deadline(kWaitMs);
            while (DaemonSettings() == before) {
                ASSERT_FALSE(deadline.hasExpired()) << "xsettingsd publishes Xft/DPI " << dpi;
                QThread::msleep(20);
            }
            return;
        }
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setStandardOutputFile(QProcess::nullDevice());
        m_daemon->setStandardErrorFile(QProcess::nullDevice());
        m_daemon->start(QStringLiteral("xsettingsd"), {QStringLiteral("-c"), config.fileName()});
        ASSERT_TRUE(m_daemon->waitForStarted(kWaitMs)) << "xsettingsd";
        // Qt reads the settings of a daemon that owns the selection when it starts.
        QDeadlineTimer deadline(kWaitMs);
        while (DaemonSettings().isEmpty()) {
            ASSERT_FALSE(deadline.hasExpired()) << "xsettingsd publishes its settings";
            QThread::msleep(20);
        }
    }
    // The settings the daemon that owns the selection publishes; empty without one.
    QByteArray DaemonSettings() {
        const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_connection.get(),
                                          xcb_get_selection_owner(m_connection.get(), Atom("_XSETTINGS_S0")), nullptr),
            &std::free);
        if (!owner || owner->owner == XCB_NONE) return {};
        const xcb_atom_t settings = Atom("_XSETTINGS_SETTINGS");
        const ReplyPtr<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection.get(),
                                   xcb_get_property(m_connection.get(), 0, owner->owner, settings, settings, 0, 1 << 16),
                                   nullptr),
            &std::free);
        if (!reply) return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }
    xcb_atom_t Atom(const QByteArray& name) {
        const ReplyPtr<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(m_connection.get(),
                                  xcb_intern_atom(m_connection.get(), 0, static_cast<uint16_t>(name.size()), name),
                                  nullptr),
            &std::free);
        return atom ? atom->atom : XCB_NONE;
    }
    // Sets the root's fence property: a probe that has seen it has seen every change made before.
    void SetFence() {
        const uint32_t value = 1;
        xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, m_root, Atom("_VORN_PROBE_FENCE"),
                            XCB_ATOM_CARDINAL, 32, 1, &value);
        std::free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
    }
    void StopSettingsDaemon() {
        if (!m_daemon) return;
        m_daemon->kill();
        m_daemon->waitForFinished(kWaitMs);
        m_daemon.reset();
    }

    // Of the right and bottom strips (8 device pixels wide) of the part of the window on the
    // screen, the pixels not of its colour; -1 where they cannot be read. At a fractional ratio
    // the last two device pixels are left out: Qt's software renderer blends them with black at a
    // start too.
    int PixelsNotOfItsColour(xcb_window_t window, int width, int height, double ratio) {
        const ReplyPtr<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(m_connection.get(),
                                            xcb_translate_coordinates(m_connection.get(), window, m_root, 0, 0),
                                            nullptr),
            &std::free);
        const ReplyPtr<xcb_get_geometry_reply_t> root(
            xcb_get_geometry_reply(m_connection.get(), xcb_get_geometry(m_connection.get(), m_root), nullptr),
            &std::free);
        if (!at || !root) return -1;
        // The part of the window on the screen, in the window's own coordinates.
        const QRect shown = QRect(0, 0, width, height) & QRect(-at->dst_x, -at->dst_y, root->width, root->height);
        const int edge = qFuzzyCompare(ratio, std::round(ratio)) ? 0 : 2;
        const QRect inside = shown.adjusted(0, 0, -edge, -edge);
        int off = 0;
        const QRect strips[] = {QRect(inside.right() - 7, inside.top(), 8, inside.height()) & inside,
                                QRect(inside.left(), inside.bottom() - 7, inside.width(), 8) & inside};
        for (const QRect& strip : strips) {
            if (strip.isEmpty()) continue;
            const ReplyPtr<xcb_get_image_reply_t> image(
                xcb_get_image_reply(m_connection.get(),
                                    xcb_get_image(m_connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                                  static_cast<int16_t>(strip.x()), static_cast<int16_t>(strip.y()),
                                                  static_cast<uint16_t>(strip.width()),
                                                  static_cast<uint16_t>(strip.height()), ~0U),
                                    nullptr),
                &std::free);
            if (!image || image->depth != 24) return -1;
            const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
            const int count = xcb_get_image_data_length(image.get()) / 4;
            for (int i = 0; i < count; ++i) off += (pixels[i] & 0xFFFFFF) != 0x008000 ? 1 : 0;
        }
        return off;
    }

    // Runs each case: a start at each changed desktop, then one probe through the changes.
    void Run(const std::vector<Case>& cases);

    vorn::test::XConnection m_connection{nullptr, &xcb_disconnect};
    xcb_window_t m_root = 0;
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_daemon;
};

void DesktopScaleX::Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
        for (const auto& [name, value] : c.environment)
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));

        // What a start finds at each step.
        std::vector<QString> started;
        for (std::size_t i = 0; i < c.changes.size(); ++i) {
            StopSettingsDaemon();
            SetResources(Resources(c.asStarted[i]));
            Probe probe(environment);
            started.push_back(ScaleOf(probe.Shown()));
            ASSERT_FALSE(started.back().isEmpty()) << "a start at " << (c.asStarted[i] ? c.asStarted[i] : "none");
        }

        StopSettingsDaemon();
        SetResources(Resources(c.start.resources));
        if (c.start.daemon > 0) SetSettingsDaemon(c.start.daemon);
        Probe probe(environment);
        const QString first = probe.Shown();
        ASSERT_FALSE(first.isEmpty());
        const QString window = Field(first, QStringLiteral("window"));
        int fence = Field(first, QStringLiteral("fences")).toInt();
        for (std::size_t i = 0; i < c.changes.size(); ++i) {
            const Step& step = c.changes[i];
            SCOPED_TRACE("change " + std::to_string(i + 1));
            if (step.daemon > 0) SetSettingsDaemon(step.daemon);
            ASSERT_FALSE(HasFatalFailure());
            SetResources(Resources(step.resources));
            // The probe's answer that includes the change has it as a start has it.
            SetFence();
            ++fence;
            QString report;
            QDeadlineTimer fenced(kWaitMs);
            do {
                report = probe.Report();
            } while (Field(report, QStringLiteral("fences")).toInt() < fence && !report.isEmpty() && !fenced.hasExpired());
            ASSERT_GE(Field(report, QStringLiteral("fences")).toInt(), fence) << "the probe sees the change";
            EXPECT_EQ(ScaleOf(report).toStdString(), started[i].toStdString())
                << "as a start has it; the probe has " << qPrintable(report);
            if (ScaleOf(report) != started[i]) break;
            // Then its window that size on the screen, drawn to its edges.
            QString fault;
            QDeadlineTimer deadline(kWaitMs);
            do {
                report = probe.Report();
                const double ratio = Field(report, QStringLiteral("ratio")).toDouble();
                const QStringList logical = Field(report, QStringLiteral("window")).split(QLatin1Char('x'));
                const QStringList device = Field(report, QStringLiteral("device")).split(QLatin1Char('x'));
                if (report.isEmpty()) {
                    fault = QStringLiteral("no answer");
                } else if (ScaleOf(report) != started[i]) {
                    fault = QStringLiteral("a start has ") + started[i];
                } else if (Field(report, QStringLiteral("window")) != window) {
                    fault = QStringLiteral("the window was ") + window;
                } else if (device.size() != 2 || qAbs(device[0].toInt() - qRound(logical[0].toInt() * ratio)) > 1 ||
                           qAbs(device[1].toInt() - qRound(logical[1].toInt() * ratio)) > 1) {
                    fault = QStringLiteral("the window not its size times the scale on the screen");
                } else {
                    const int off = PixelsNotOfItsColour(Field(report, QStringLiteral("id")).toUInt(),
                                                         device[0].toInt(), device[1].toInt(), ratio);
                    fault = off == 0 ? QString() : QString::number(off) + QStringLiteral(" pixels of its right and bottom strips not drawn");
                }
                if (!fault.isEmpty()) QThread::msleep(20);
            } while (!fault.isEmpty() && !report.isEmpty() && !deadline.hasExpired());
            EXPECT_TRUE(fault.isEmpty()) << qPrintable(fault) << "; the probe has " << qPrintable(report);
            if (!fault.isEmpty()) break;
        }
    }
}


// The resource database's Xft.dpi, as xrdb writes it: a start at 96 then 144 drew at 2 (Qt
// rounded as it had at its start), then 96 left the window's content in its top left and the
// rest white.
TEST_F(DesktopScaleX, ResourcesChangeDrawnAsAStartDrawsIt) {
    Run({{"96, 144, 96, 120", {}, {"96", 0}, {{"144", 0}, {"96", 0}, {"120", 0}}, {"144", "96", "120"}},
         {"144, 72", {}, {"144", 0}, {{"72", 0}}, {"72"}},
         {"96, then 1.6 times 96 as a daemon writes it", {}, {"96", 0}, {{"153.599609375", 0}}, {"153.599609375"}},
         {"144, then none: measured", {}, {"144", 0}, {{nullptr, 0}}, {nullptr}}});
}

// A settings daemon's Xft/DPI, which Qt follows by itself, with and without the same value in
// the resource database.
TEST_F(DesktopScaleX, SettingsDaemonChangeDrawnAsAStartDrawsIt) {
    Run({{"with the resources, 96, 144, 96", {}, {"96", 96}, {{"144", 144}, {"96", 96}}, {"144", "96"}},
         {"alone, 96 then 144", {}, {nullptr, 96}, {{nullptr, 144}}, {"144"}},
         {"the resources over it", {}, {"96", 96}, {{"96", 144}}, {"96"}}});
}

// Qt's own variables keep working: a global factor on top, a fixed resolution over the desktop's.
TEST_F(DesktopScaleX, EnvironmentKeptAsAStartKeepsIt) {
    Run({{"QT_SCALE_FACTOR=1.25, 96 then 120", {{"QT_SCALE_FACTOR", "1.25"}}, {"96", 0}, {{"120", 0}}, {"120"}},
         {"QT_FONT_DPI=120, 96 then 144", {{"QT_FONT_DPI", "120"}}, {"96", 0}, {{"144", 0}}, {"144"}}});
}

}  // namespace
