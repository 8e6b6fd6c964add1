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

// The desktop at a step: what a start finds there, and what a change leads to.
struct Step {
    const char* resources;  // Xft.dpi in the resource database, null: none
    double daemon;          // the settings daemon's Xft/DPI, 0: no daemon runs
};

struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    Step start;
    std::vector<Step> changes;
};

// Against a start of the same program under the same desktop (resources and settings daemon
// alike), on a display of its own (run by the Xvfb runner, with a window manager): a probe
// started before the desktop's resolution changes comes to what one started after it has, Qt's
// scale and the interface's own scale and sizes; its window keeps its size in logical pixels, is
// that size times the new scale on the screen, and shows its content to its right and bottom
// edges.
class DesktopScaleX : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs a display of its own";
        m_connection = vorn::test::ConnectToDisplay(&m_root);
        ASSERT_TRUE(m_connection);
        ASSERT_TRUE(m_folder.isValid());
        // A settings daemon that starts says so to every client on the root window.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection.get(), m_root, XCB_CW_EVENT_MASK, &mask);
        vorn::test::WaitForServer(m_connection.get());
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

    // A settings daemon publishing Xft/DPI (in 1024ths, rounded as daemons write a fractional
    // scale) as desktops do; started the first time, told to read its settings again after; none
    // for 0.
    void SetSettingsDaemon(double dpi) {
        if (!(dpi > 0)) {
            StopSettingsDaemon();
            return;
        }
        if (m_daemon && qFuzzyCompare(dpi, m_daemonDpi)) return;
        m_daemonDpi = dpi;
        QFile config(m_folder.filePath(QStringLiteral("xsettingsd.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("Xft/DPI " + QByteArray::number(qRound(dpi * 1024)) + '\n');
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
        // Qt reads the settings of a daemon that owns the selection when it starts; one that
        // starts later has said so on the root window (every client has that word then).
        QDeadlineTimer deadline(kWaitMs);
        const xcb_atom_t manager = Atom("MANAGER");
        const xcb_atom_t selection = Atom("_XSETTINGS_S0");
        bool announced = false;
        while (!announced) {
            ASSERT_FALSE(deadline.hasExpired()) << "xsettingsd announces itself";
            const ReplyPtr<xcb_generic_event_t> event(xcb_poll_for_event(m_connection.get()), &std::free);
            if (!event) {
                QThread::msleep(20);
                continue;
            }
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            announced = (event->response_type & ~0x80) == XCB_CLIENT_MESSAGE && message->type == manager &&
                        message->data.data32[1] == selection;
        }
        ASSERT_FALSE(DaemonSettings().isEmpty()) << "xsettingsd publishes its settings";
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
    // Ended, and its selection let go (the server closes its connection when it sees it).
    void StopSettingsDaemon() {
        if (!m_daemon) return;
        m_daemon->kill();
        m_daemon->waitForFinished(kWaitMs);
        m_daemon.reset();
        QDeadlineTimer deadline(kWaitMs);
        while (!DaemonSettings().isEmpty()) {
            ASSERT_FALSE(deadline.hasExpired()) << "the ended daemon's selection let go";
            QThread::msleep(20);
        }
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
    double m_daemonDpi = 0;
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
            const Step& step = c.changes[i];
            StopSettingsDaemon();
            SetResources(Resources(step.resources));
            SetSettingsDaemon(step.daemon);
            ASSERT_FALSE(HasFatalFailure());
            Probe probe(environment);
            started.push_back(ScaleOf(probe.Shown()));
            ASSERT_FALSE(started.back().isEmpty())
                << "a start at resources " << (step.resources ? step.resources : "none") << ", daemon " << step.daemon;
        }

        StopSettingsDaemon();
        SetResources(Resources(c.start.resources));
        SetSettingsDaemon(c.start.daemon);
        ASSERT_FALSE(HasFatalFailure());
        Probe probe(environment);
        const QString first = probe.Shown();
        ASSERT_FALSE(first.isEmpty());
        const QString window = Field(first, QStringLiteral("window"));
        int fence = Field(first, QStringLiteral("fences")).toInt();
        for (std::size_t i = 0; i < c.changes.size(); ++i) {
            const Step& step = c.changes[i];
            SCOPED_TRACE("change " + std::to_string(i + 1));
            SetSettingsDaemon(step.daemon);
            ASSERT_FALSE(HasFatalFailure());
            // Left alone where they stay: a daemon's change alone is followed as well.
            const Step& last = i == 0 ? c.start : c.changes[i - 1];
            if (QByteArray(step.resources) != QByteArray(last.resources)) SetResources(Resources(step.resources));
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
    Run({{"96, 144, 96, 120", {}, {"96", 0}, {{"144", 0}, {"96", 0}, {"120", 0}}},
         {"144, 72", {}, {"144", 0}, {{"72", 0}}},
         {"96, then 1.6 times 96 as a daemon writes it", {}, {"96", 0}, {{"153.599609375", 0}}},
         {"144, then none: measured", {}, {"144", 0}, {{nullptr, 0}}}});
}

// A settings daemon's Xft/DPI, which Qt follows by itself where it ran at Qt's start, with and
// without a value in the resource database; Qt takes the daemon's over the resources'. Held
// against a start under the resources alone, a daemon's 144 after 96 passed at 1.5 while a start
// under the daemon drew at 2, Qt's own rounding.
TEST_F(DesktopScaleX, SettingsDaemonChangeDrawnAsAStartDrawsIt) {
    Run({{"with the resources, 96, 144, 96", {}, {"96", 96}, {{"144", 144}, {"96", 96}}},
         {"alone, 96, 144, 96", {}, {nullptr, 96}, {{nullptr, 144}, {nullptr, 96}}},
         {"alone, 96, then 160 % as a daemon writes it", {}, {nullptr, 96}, {{nullptr, 153.6}}},
         {"over the resources", {}, {"96", 96}, {{"96", 144}, {"144", 96}}},
         {"started while the program runs", {}, {"120", 0}, {{"120", 144}}},
         {"stopped while the program runs", {}, {"120", 144}, {{"120", 0}}},
         {"started again", {}, {nullptr, 144}, {{nullptr, 0}, {nullptr, 120}}}});
}

// Qt's own variables keep working: a global factor on top, a fixed resolution over the desktop's.
TEST_F(DesktopScaleX, EnvironmentKeptAsAStartKeepsIt) {
    Run({{"QT_SCALE_FACTOR=1.25, 96 then 120", {{"QT_SCALE_FACTOR", "1.25"}}, {"96", 0}, {{"120", 0}}},
         {"QT_SCALE_FACTOR=1.25, a daemon alone, 96 then 144",
          {{"QT_SCALE_FACTOR", "1.25"}},
          {nullptr, 96},
          {{nullptr, 144}}},
         {"QT_FONT_DPI=120, 96 then 144", {{"QT_FONT_DPI", "120"}}, {"96", 0}, {{"144", 0}}},
         {"QT_FONT_DPI=120, a daemon alone, 96 then 144", {{"QT_FONT_DPI", "120"}}, {nullptr, 96}, {{nullptr, 144}}}});
}

}  // namespace
