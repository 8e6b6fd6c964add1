// The Qt Quick Test runner for the real pages: each tst_*.qml runs in a process of its own
// against a fresh stand-in service (the scenario its "// scenario: NAME" line names, demo
// otherwise), with the real product connection as "serviceConnection", every page type the
// program registers, "standin" to drive the service and read the program's trace, and
// "testTexts" to give a text id a text of the test's own.
// Every text the run looks up must have English in the staged catalogue: the run fails naming
// each id that has none and each text that lacks a place for its values.

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QJSEngine>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>
#include <QSocketNotifier>
#include <QStringList>
#include <QTranslator>
#include <QWindow>
#include <QtQml>
#include <QtQuickTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "child_run.h"
#include "counting_allocator.h"
#include "framing.h"
#include "gui/common/detached_work.h"
#include "gui/common/product_connection.h"
#include "gui/common/remote_interface.h"
#include "gui/vorn_gui/app_local_settings.h"
#include "gui/vorn_gui/desktop_scale.h"
#include "gui/vorn_gui/program_end.h"
#include "gui/vorn_gui/eager_incubation.h"
#include "gui/vorn_gui/qml_types.h"
#include "gui/vorn_gui/qt_environment.h"
#include "loader/app_core/remoting.h"
#include "loader/startup/startup_data.h"
#include "map_service_locator.h"
#include "procfs_parser.h"
#include "qel_common/product_paths.h"
#include "qt_leak_check.h"
#include "recording_tracer.h"
#include "remote/interfaces/product_info.h"
#include "remote_client.h"
#include "standin_process.h"
#include "tests/qml/fake_context.h"
#include "text_guard.h"
#include "ura/exceptions/exceptions.h"
#include "ura/trace/get_tracer.h"
#include "ura/trace/trace.h"

namespace qel::gui::test {
namespace {

// The service and the program's side of it, for the whole process.
struct Product {
    std::unique_ptr<vorn::test::StandinProcess> service;
    vorn::test::CountingAllocator allocator;
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator root;
    ura::objptr_t<IRemoteConnectionFactory> factory;
    ura::objptr_t<procfs::IParser> parser;
    qel::loader::StartupData startup;
    std::unique_ptr<ProductConnection> connection;
};
Product* g_product = nullptr;
AppLocalSettings* g_localSettings = nullptr;
vorn::test::TextGuard* g_texts = nullptr;

// The program-wide trace (what the models write through GetTracer()), lines at the info level
// and above. Never freed: a worker may still trace as the process ends.
vorn::test::RecordingTracer* ProcessTrace() {
    static auto* const tracer = new vorn::test::RecordingTracer(ura::kTraceInfo);
    return tracer;
}
ura::ITracer* ReadProcessTrace() noexcept {
    return ProcessTrace();
}
std::atomic<bool> g_processTraced{false};

// What a test does to the service and learns from the program's trace.
class StandinControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString socketPath READ socketPath CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] QString socketPath() const { return QString::fromStdString(g_product->service->SocketPath()); }

    // One control command; its output, or a QML error when the service refuses it.
    Q_INVOKABLE QString ctl(const QStringList& words) {
        std::vector<std::string> command;
        for (const QString& word : words) command.push_back(word.toStdString());
        const auto answer = g_product->service->TryCtl(command);
        if (answer.result != 0) {
            if (QJSEngine* engine = qjsEngine(this))
                engine->throwError(
                    QStringLiteral("ctl %1: %2").arg(words.join(' '), QString::fromStdString(answer.text)));
            return {};
        }
        return QString::fromStdString(answer.text);
    }
    // The service killed; started again on the same socket and state.
    Q_INVOKABLE void stop() { g_product->service->Kill(); }
    Q_INVOKABLE void start() { g_product->service->Start(); }
    // The service hung (SIGSTOP), its socket still open; then running again.
    Q_INVOKABLE void pause() { g_product->service->Pause(); }
    Q_INVOKABLE void resume() { g_product->service->Resume(); }
    // Connections of this process's uid, each answered once so the service counts it, opened
    // until it closes one at once: the uid is then at its cap. Their number, or a QML error;
    // they stay open until releaseConnections().
    Q_INVOKABLE int holdConnectionsToCap() {
        constexpr std::size_t kBound = 4096;  // far above any cap: a service without one fails the test
        while (m_held.size() < kBound) {
            std::string error;
            const int fd = product_service::codec::ConnectUnixSocket(g_product->service->SocketPath(), 2000, &error);
            if (fd < 0) break;
            timeval bound{30, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            Json::Value request(Json::objectValue);
            request["id"] = 1;
            request["iface"] = IProductInfoProvider::iid;
            request["slot"] = 3;
            request["args"] = Json::Value(Json::objectValue);
            const std::string frame = product_service::codec::EncodeFrame(request);
            std::string answer;
            if (product_service::codec::WriteAll(fd, frame.data(), frame.size()) &&
                product_service::codec::ReadFrame(fd, answer) == product_service::codec::ReadStatus::kFrame) {
                m_held.push_back(fd);
                continue;
            }
            ::close(fd);
            return static_cast<int>(m_held.size());
        }
        if (QJSEngine* engine = qjsEngine(this))
            engine->throwError(QStringLiteral("no cap reached after %1 connections").arg(m_held.size()));
        return -1;
    }
    Q_INVOKABLE void releaseConnections() {
        for (int fd : m_held) ::close(fd);
        m_held.clear();
    }
    ~StandinControl() override { releaseConnections(); }
    // How many lines of the program's trace so far contain fragment.
    Q_INVOKABLE int traceCount(const QString& fragment) const {
        const std::string text = fragment.toStdString();
        int count = 0;
        for (const auto& line : g_product->tracer.Texts())
            if (line.find(text) != std::string::npos) ++count;
        if (g_processTraced.load())
            for (const auto& line : ProcessTrace()->Texts())
                if (line.find(text) != std::string::npos) ++count;
        return count;
    }
    // From now on the program-wide trace is kept too (its info lines and above), and traceCount
    // counts its lines; off unless asked, as a flood there keeps every line.
    Q_INVOKABLE void recordProcessTrace() {
        ura::detail::SetProcessTracerSource(&ReadProcessTrace);
        g_processTraced.store(true);
    }

private:
    std::vector<int> m_held;
};

// The desktop around the window: real input through the X server (xdotool), the X clients that
// read its windows, pictures of the program's windows, what the X server reported of the windows
// under its root, and whether the QML asked the program to quit.
class DesktopControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(int quitRequests READ quitRequests NOTIFY quitRequestsChanged)
    // The program of another application's window that takes keys (typing_window.cpp), for start().
    Q_PROPERTY(QString typingWindow READ typingWindow CONSTANT)
    // The program of a desktop panel (dock_window.cpp), for start().
    Q_PROPERTY(QString dockWindow READ dockWindow CONSTANT)
    // This test program, for start(): a fresh start of the shell beside this one.
    Q_PROPERTY(QString testProgram READ testProgram CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] int quitRequests() const { return m_quitRequests; }
    [[nodiscard]] static QString typingWindow() { return QStringLiteral(VORN_TYPING_WINDOW); }
    [[nodiscard]] static QString dockWindow() { return QStringLiteral(VORN_DOCK_WINDOW); }
    [[nodiscard]] static QString testProgram() { return QCoreApplication::applicationFilePath(); }

    // Keeps from now on what the X server reports of the windows straight under its root, as an
    // override-redirect window (the pop-up) is: each one's making, moves, resizes, maps and
    // unmaps, over a connection of its own, so that no frame a window had goes unseen however
    // briefly it had it. A new call starts over.
    Q_INVOKABLE void recordFrames() {
        m_frames.clear();
        if (!m_recorder) {
            m_recorder.reset(xcb_connect(nullptr, nullptr));
            if (xcb_connection_has_error(m_recorder.get())) {
                m_recorder.reset();
                if (QJSEngine* engine = qjsEngine(this)) engine->throwError(QStringLiteral("no X display"));
                return;
            }
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_recorder.get())).data;
            const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_recorder.get(), screen->root, XCB_CW_EVENT_MASK, &mask);
            m_recorderNotifier =
                std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_recorder.get()), QSocketNotifier::Read);
            connect(m_recorderNotifier.get(), &QSocketNotifier::activated, this, [this] { ReadFrames(); });
        }
        // Whatever came before the call is not kept.
        Sync();
        m_frames.clear();
    }
    // What was kept of the window id ("0x..." in hex) since recordFrames(), once the X server has
    // sent all it had before this call: { event: "create", "configure", "map" or "unmap", x, y,
    // width, height } in the order it came, the place and size of map and unmap the last before.
    Q_INVOKABLE QVariantList recordedFrames(const QString& id) {
        if (m_recorder) Sync();
        const xcb_window_t window = id.toUInt(nullptr, 16);
        QVariantList frames;
        QRect last;
        for (const Frame& frame : m_frames) {
            if (frame.window != window) continue;
            if (frame.event == QLatin1String("create") || frame.event == QLatin1String("configure"))
                last = frame.geometry;
            frames.append(QVariantMap{{QStringLiteral("event"), frame.event},
                                      {QStringLiteral("x"), last.x()},
                                      {QStringLiteral("y"), last.y()},
                                      {QStringLiteral("width"), last.width()},
                                      {QStringLiteral("height"), last.height()}});
        }
        return frames;
    }

    // Runs xdotool with words; its output, or a QML error when it fails or hangs.
    Q_INVOKABLE QString xdotool(const QStringList& words) { return run(QStringLiteral("xdotool"), words); }
    // Runs an X client of the display (xprop, xwininfo, import) with words; the same.
    Q_INVOKABLE QString run(const QString& program, const QStringList& words) {
        std::vector<std::string> argv{program.toLocal8Bit().toStdString()};
        for (const QString& word : words) argv.push_back(word.toLocal8Bit().toStdString());
        const vorn::test::ChildRun child = vorn::test::RunChild(argv, 30000);
        if (!child.finished || child.exitCode != 0) {
            if (QJSEngine* engine = qjsEngine(this))
                engine->throwError(QStringLiteral("%1 %2: %3")
                                       .arg(program, words.join(' '),
                                            QString::fromLocal8Bit(child.err.data(), static_cast<int>(child.err.size()))));
            return {};
        }
        return QString::fromLocal8Bit(child.out.data(), static_cast<int>(child.out.size()));
    }

    // Starts an X client of the display that goes on running (another application's window)
    // until stop() or the end of the file; its process id, or a QML error when it cannot start.
    // What it writes goes to this program's output, where a pipe nobody reads could fill and
    // hold it up.
    Q_INVOKABLE qint64 start(const QString& program, const QStringList& words) {
        auto* process = new QProcess(this);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, words);
        if (!process->waitForStarted(30000)) {
            if (QJSEngine* engine = qjsEngine(this))
                engine->throwError(QStringLiteral("%1 %2: %3").arg(program, words.join(' '), process->errorString()));
            delete process;
            return 0;
        }
        m_started.insert(process->processId(), process);
        return process->processId();
    }
    // Whether the client start() started as pid has ended by itself.
    Q_INVOKABLE bool ended(qint64 pid) const {
        const QProcess* process = m_started.value(pid);
        return process == nullptr || process->state() == QProcess::NotRunning;
    }
    // Ends the client start() started as pid, and waits for its end.
    Q_INVOKABLE void stop(qint64 pid) {
        QProcess* process = m_started.take(pid);
        if (process == nullptr) return;
        process->kill();
        process->waitForFinished(30000);
        delete process;
    }

    // The X window id of window (a QML Window), as the X clients above name it: "0x..." in hex.
    Q_INVOKABLE QString windowId(QObject* window) const {
        const auto* qwindow = qobject_cast<QWindow*>(window);
        return qwindow ? QStringLiteral("0x%1").arg(qwindow->winId(), 0, 16) : QString();
    }

    // Whether Qt has handled the map of window (a QML Window): the expose it delivers comes after
    // what it sends as it handles the map (an activation asked while the window was unmapped).
    Q_INVOKABLE bool exposed(QObject* window) const {
        const auto* qwindow = qobject_cast<QWindow*>(window);
        return qwindow != nullptr && qwindow->isExposed();
    }

    // What window (a QML Window) shows now, for differingRect.
    Q_INVOKABLE QVariant picture(QObject* window) const {
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        return quickWindow ? QVariant(quickWindow->grabWindow()) : QVariant();
    }
    // What the X server shows in window's place now (a QML Window), for differingRect: its
    // pixels on the screen, another window's where one lies over it.
    Q_INVOKABLE QVariant shownPicture(QObject* window) const {
        auto* qwindow = qobject_cast<QWindow*>(window);
        return qwindow && qwindow->screen() ? QVariant(qwindow->screen()->grabWindow(qwindow->winId()).toImage())
                                            : QVariant();
    }
    // What the X server shows in the place of the X window id ("0x..." in hex), another
    // program's as well, for differingPixels.
    Q_INVOKABLE QVariant shownPictureOf(const QString& id) const {
        bool ok = false;
        const WId window = id.toULongLong(&ok, 16);
        QScreen* screen = QGuiApplication::primaryScreen();
        return ok && screen ? QVariant(screen->grabWindow(window).toImage()) : QVariant();
    }
    // How many pixels differ between two pictures by more than tolerance in a colour channel; -1
    // where the pictures differ in size.
    Q_INVOKABLE int differingPixels(const QVariant& a, const QVariant& b, int tolerance) const {
        const QImage first = a.value<QImage>().convertToFormat(QImage::Format_RGB32);
        const QImage second = b.value<QImage>().convertToFormat(QImage::Format_RGB32);
        if (first.size() != second.size()) return -1;
        const auto near = [tolerance](int one, int other) { return std::abs(one - other) <= tolerance; };
        int count = 0;
        for (int y = 0; y < first.height(); ++y) {
            const auto* one = reinterpret_cast<const QRgb*>(first.constScanLine(y));
            const auto* other = reinterpret_cast<const QRgb*>(second.constScanLine(y));
            for (int x = 0; x < first.width(); ++x) {
                if (!near(qRed(one[x]), qRed(other[x])) || !near(qGreen(one[x]), qGreen(other[x])) ||
                    !near(qBlue(one[x]), qBlue(other[x])))
                    ++count;
            }
        }
        return count;
    }
    // The smallest rectangle holding every pixel that differs between two pictures of the same
    // size; an empty one when none does.
    Q_INVOKABLE QRect differingRect(const QVariant& a, const QVariant& b) const {
        QImage first = a.value<QImage>();
        QImage second = b.value<QImage>();
        // Two grabs of a window share their format: compared as they are, not copied first.
        if (first.format() != second.format() || first.depth() != 32) {
            first = first.convertToFormat(QImage::Format_ARGB32);
            second = second.convertToFormat(QImage::Format_ARGB32);
        }
        if (first.size() != second.size()) {
            if (QJSEngine* engine = qjsEngine(this))
                engine->throwError(QStringLiteral("the two pictures differ in size"));
            return {};
        }
        QRect differing;
        const auto rowBytes = static_cast<std::size_t>(first.width()) * sizeof(QRgb);
        for (int y = 0; y < first.height(); ++y) {
            const auto* one = reinterpret_cast<const QRgb*>(first.constScanLine(y));
            const auto* other = reinterpret_cast<const QRgb*>(second.constScanLine(y));
            if (std::memcmp(one, other, rowBytes) == 0) continue;
            int left = 0;
            while (one[left] == other[left]) ++left;
            int right = first.width() - 1;
            while (one[right] == other[right]) --right;
            differing |= QRect(left, y, right - left + 1, 1);
        }
        return differing;
    }
    // How many pixels of picture inside rect have colour, each channel within tolerance: what a
    // frame of that colour draws there, told apart from a blend of its edge.
    Q_INVOKABLE int pixelsOfColour(const QVariant& picture, const QRect& rect, const QColor& colour,
                                   int tolerance) const {
        const QImage image = picture.value<QImage>().convertToFormat(QImage::Format_ARGB32);
        const QRect inside = rect.intersected(image.rect());
        const auto near = [tolerance](int one, int other) { return std::abs(one - other) <= tolerance; };
        int count = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (near(qRed(line[x]), colour.red()) && near(qGreen(line[x]), colour.green()) &&
                    near(qBlue(line[x]), colour.blue()))
                    ++count;
        }
        return count;
    }

    // What the X server shows on the whole screen now, as the user sees it (a window's own
    // picture is its content as Qt renders it, whatever reached the screen); null off X.
    Q_INVOKABLE QVariant screenPicture() const {
        std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                                &xcb_disconnect);
        if (xcb_connection_has_error(connection.get())) return {};
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection.get(),
                                xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                              screen->width_in_pixels, screen->height_in_pixels, ~0U),
                                nullptr),
            &std::free);
        if (!image || image->depth != 24) return {};
        const QImage shown(xcb_get_image_data(image.get()), screen->width_in_pixels, screen->height_in_pixels,
                           QImage::Format_RGB32);
        return QVariant(shown.copy());
    }
    // The part of picture inside rect, for differingRect: what one strip of the screen shows.
    Q_INVOKABLE QVariant cropped(const QVariant& picture, const QRect& rect) const {
        return QVariant(picture.value<QImage>().copy(rect));
    }
    // How many pixels of picture inside rect and outside every rect of excluded have colour, each
    // channel within tolerance: pixels no window drew lie there in the X server's plain colours.
    Q_INVOKABLE int pixelsOfColourOutside(const QVariant& picture, const QRect& rect, const QColor& colour,
                                          int tolerance, const QVariantList& excluded) const {
        const QImage image = picture.value<QImage>().convertToFormat(QImage::Format_ARGB32);
        QList<QRect> others;
        for (const QVariant& each : excluded) others.append(each.toRect());
        const QRect inside = rect.intersected(image.rect());
        const auto near = [tolerance](int one, int other) { return std::abs(one - other) <= tolerance; };
        int count = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (std::any_of(others.cbegin(), others.cend(), [x, y](const QRect& r) { return r.contains(x, y); }))
                    continue;
                if (near(qRed(line[x]), colour.red()) && near(qGreen(line[x]), colour.green()) &&
                    near(qBlue(line[x]), colour.blue()))
                    ++count;
            }
        }
        return count;
    }

    // The device pixel ratio of window (a QML Window), and a variable of the test's environment
    // ("" when unset).
    Q_INVOKABLE double devicePixelRatio(QObject* window) const {
        const auto* qwindow = qobject_cast<QWindow*>(window);
        return qwindow ? qwindow->devicePixelRatio() : 1.0;
    }
    Q_INVOKABLE QString environment(const QString& name) const { return qEnvironmentVariable(qPrintable(name)); }

    // The mouse moves the program's windows have taken so far, counted from the first call: a
    // drag sends its next move once the last one is taken, for moves sent at once reach a window
    // as one.
    Q_INVOKABLE int mouseMovesTaken() {
        if (!m_countingMoves) {
            qApp->installEventFilter(this);
            m_countingMoves = true;
        }
        return m_mouseMoves;
    }

public Q_SLOTS:
    void countQuit() {
        ++m_quitRequests;
        Q_EMIT quitRequestsChanged();
    }

Q_SIGNALS:
    void quitRequestsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove && watched->isWindowType()) ++m_mouseMoves;
        return false;
    }

private:
    struct Frame {
        xcb_window_t window;
        QString event;
        QRect geometry;  // for "create" and "configure"
    };
    // Reads what the recorder's connection holds; after a round trip, all the server sent before.
    void Sync() {
        std::free(xcb_get_input_focus_reply(m_recorder.get(), xcb_get_input_focus(m_recorder.get()), nullptr));
        ReadFrames();
    }
    void ReadFrames() {
        if (!m_recorder) return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_recorder.get())) {
            switch (event->response_type & ~0x80) {
                case XCB_CREATE_NOTIFY: {
                    const auto* create = reinterpret_cast<const xcb_create_notify_event_t*>(event);
                    m_frames.append({create->window, QStringLiteral("create"),
                                     QRect(create->x, create->y, create->width, create->height)});
                    break;
                }
                case XCB_CONFIGURE_NOTIFY: {
                    const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                    m_frames.append({configure->window, QStringLiteral("configure"),
                                     QRect(configure->x, configure->y, configure->width, configure->height)});
                    break;
                }
                case XCB_MAP_NOTIFY:
                    m_frames.append({reinterpret_cast<const xcb_map_notify_event_t*>(event)->window,
                                     QStringLiteral("map"), QRect()});
                    break;
                case XCB_UNMAP_NOTIFY:
                    m_frames.append({reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window,
                                     QStringLiteral("unmap"), QRect()});
                    break;
                default:
                    break;
            }
            std::free(event);
        }
    }

    QHash<qint64, QProcess*> m_started;  // by the id each started as; owned as children, ended by their destructors
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_recorder{nullptr, &xcb_disconnect};
    std::unique_ptr<QSocketNotifier> m_recorderNotifier;
    QVector<Frame> m_frames;
    int m_quitRequests = 0;
    bool m_countingMoves = false;
    int m_mouseMoves = 0;
};

// Texts a test puts in place of an id's own, as a translation longer than the English would
// give them; asked before the catalogue. Texts are looked up on any thread.
class TextOverrides : public QTranslator {
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    QString translate(const char*, const char* id, const char*, int) const override {
        const QMutexLocker lock(&m_mutex);
        return m_texts.value(QString::fromUtf8(id));
    }
    // An empty text gives the id its own text again.
    Q_INVOKABLE void set(const QString& id, const QString& text) {
        const QMutexLocker lock(&m_mutex);
        if (text.isEmpty())
            m_texts.remove(id);
        else
            m_texts.insert(id, text);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_texts;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        g_texts->WatchArgumentWarnings(vorn::test::TextGuard::Watch::InTestFunctions);
        SetFakeShellContext(engine, g_product->connection.get());
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("standin"), new StandinControl(engine));
        // The program's own window settings where the test reads the screen as the program does.
        if (g_localSettings) context->setContextProperty(QStringLiteral("localSettings"), g_localSettings);
        auto* desktop = new DesktopControl(engine);
        connect(engine, &QQmlEngine::quit, desktop, &DesktopControl::countQuit);
        context->setContextProperty(QStringLiteral("desktop"), desktop);
        auto* overrides = new TextOverrides(engine);
        QCoreApplication::installTranslator(overrides);
        context->setContextProperty(QStringLiteral("testTexts"), overrides);
        vorn::test::AddLeakProbe(engine);
        // As the program makes its objects, before the test file's window sets its own way.
        m_incubation = std::make_unique<EagerIncubation>(engine);
    }
    // After the last file, before Qt's test log ends (the guard's handler passes messages to it).
    void cleanupTestCase() { g_texts->StopWatching(); }

private:
    std::unique_ptr<EagerIncubation> m_incubation;
};

}  // namespace
}  // namespace qel::gui::test

namespace {

// The test files' run, from the application's start to everything of the run's own gone.
int RunFiles(int argc, char** argv, bool programScreen) {
    using namespace qel::gui;
    std::unique_ptr<AppLocalSettings> localSettings;
    std::unique_ptr<DesktopScale> desktopScale;
    if (programScreen) {
        QCoreApplication::setOrganizationName(QStringLiteral("ornaveld"));
        QCoreApplication::setApplicationName(QStringLiteral("vorn-gui"));
        localSettings = std::make_unique<AppLocalSettings>();
        test::g_localSettings = localSettings.get();
        desktopScale = std::make_unique<DesktopScale>(localSettings.get());
    }
    QQuickStyle::setStyle(QStringLiteral("Default"));
    // Screens drawn for people (bench/screenshots) read the staged English; tests compare ids.
    const QString catalogue = QString::fromStdString(qel::tools::ProductPath("/opt/ornaveld/vorn/shared/loc/en.qm"));
    vorn::test::TextGuard texts(catalogue, qEnvironmentVariableIsSet("VORN_TEST_TRANSLATE")
                                               ? vorn::test::TextGuard::Answer::English
                                               : vorn::test::TextGuard::Answer::Nothing);
    if (!texts.Ok()) {
        std::fprintf(stderr, "no English catalogue at %s: stage the build first\n", qPrintable(catalogue));
        return 2;
    }
    test::g_texts = &texts;

    const QString scenario = qEnvironmentVariable("VORN_TEST_SCENARIO", QStringLiteral("demo"));
    test::Product product;
    test::g_product = &product;
    product.service = std::make_unique<vorn::test::StandinProcess>(scenario.toStdString());
    if (app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(product.factory.Ref())) < 0 ||
        app_core::standin::CreateProcParser(ura::AsOut(product.parser.Ref())) < 0)
        return 2;
    product.root.Add(ura::IAllocator::iid, &product.allocator);
    product.root.Add(ura::ITracer::iid, &product.tracer);
    product.root.Add(IRemoteConnectionFactory::iid, product.factory.get());
    product.root.Add(procfs::IParser::iid, product.parser.get(), procfs::CLSID_LocalProcParser);
    product.startup.controlSocketPath = product.service->SocketPath().c_str();
    product.connection = std::make_unique<ProductConnection>(&product.root, product.startup);
    ProductConnection* connection = product.connection.get();
    // As the program does: the pages reach the service through the one connection.
    SetRemoteLocatorSource([connection]() -> ura::objptr_t<ura::IServiceLocator> {
        try {
            return connection->GetRemoteServiceLocator();
        } catch (...) {
            return {};
        }
    });
    // As the program's: raises without a connection, never hands out a null locator.
    RegisterQmlTypes({&product.root,
                      [connection] {
                          ura::objptr_t<ura::IServiceLocator> locator = connection->GetRemoteServiceLocator();
                          if (!locator) throw ura::RuntimeError(URA_SOURCE_LOCATION, u"No connection to product");
                          return locator;
                      }},
                     test::TestLanguage());

    test::Setup setup;
    int code = quick_test_main_with_setup(argc, argv, "vorn_qml_service", QUICK_TEST_SOURCE_DIR, &setup);
    // As the program does at its end: the pages' clean-ups finish, a closed page's call fails
    // once the connection is closed, and its work ends before the connection it asks and the
    // root and tracer it holds go.
    if (!EndProductConnection(connection, std::chrono::seconds(30))) {
        std::fprintf(stderr, "work of closed pages still runs at the end\n");
        std::_Exit(3);
    }
    product.connection.reset();
    test::g_product = nullptr;
    const QStringList faults = texts.Faults();
    if (!faults.isEmpty()) {
        std::fprintf(stderr, "FAIL: texts the staged English catalogue cannot show (%s):\n", qPrintable(catalogue));
        for (const QString& fault : faults) std::fprintf(stderr, "  %s\n", qPrintable(fault));
        if (code == 0) code = 1;
    }
    test::g_texts = nullptr;
    test::g_localSettings = nullptr;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qel::gui;
    Q_INIT_RESOURCE(qml);
    AdjustQtEnvironment();
    // VORN_TEST_PROGRAM_SCREEN: the screen as the program sees it, its scaling and window settings.
    const bool programScreen = qEnvironmentVariableIsSet("VORN_TEST_PROGRAM_SCREEN");
    int code = 0;
    {
        DisplayHold display;
        if (programScreen) display = SetDisplayAttributes(argc, argv);
        QApplication application(argc, argv);
        display.reset();
        const vorn::test::QtTextureWatch textures;
        code = RunFiles(argc, argv, programScreen);
    }
    // Once the application has gone, with everything it owns (qt_leak_check.h).
    if (vorn::test::LeaksFoundNow() && code == 0) code = 1;
    return code;
}

#include "service_test_main.moc"
