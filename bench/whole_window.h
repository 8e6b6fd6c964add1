#pragma once

// The whole program's window for a benchmark: the real main.qml with every model the program
// makes, the real product connection and the real shell objects, against a stand-in service
// the bench started. What a user meets is measured here, not one page alone: the main page's
// models keep ticking under every other page, the pop-up holder follows the events, the tray
// icon exists. Run it in a real window (tests/qml/service/xvfb/run_under_xvfb.sh BENCH) or, without
// a display, offscreen.
//
// Make the QApplication after WholeWindow::Prepare() and before a WholeWindow; the window ends
// as the program ends: the engine first, then the connection closed, closed pages' work
// waited for (bounded), the connection deleted.

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointF>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>
#include <QTest>
#include <QTranslator>
#include <QVariant>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "gui/common/detached_work.h"
#include "gui/common/product_connection.h"
#include "gui/common/remote_interface.h"
#include "gui/vorn_gui/app_local_settings.h"
#include "gui/vorn_gui/cursor_pos_provider.h"
#include "gui/vorn_gui/eager_incubation.h"
#include "gui/vorn_gui/program_end.h"
#include "gui/vorn_gui/qml_types.h"
#include "gui/vorn_gui/qt_environment.h"
#include "gui/vorn_gui/screen_saver.h"
#include "gui/vorn_gui/signal_bridge.h"
#include "gui/vorn_gui/url_helper.h"
#include "gui_stall_probe.h"
#include "loader/app_core/remoting.h"
#include "loader/startup/startup_data.h"
#include "procfs_parser.h"
#include "qel_common/product_paths.h"
#include "qml_page.h"
#include "remote_client.h"
#include "root_locator.h"
#include "ura/exceptions/exceptions.h"

namespace vorn::bench {

// The bench's root locator with what the program's root serves besides: the loader library's
// connection factory and the maps parser.
class ProgramRoot final : public ura::IServiceLocator {
public:
    ProgramRoot() { Load(); }
    explicit ProgramRoot(ura::ITracer& tracer) : m_base(tracer) { Load(); }
    ProgramRoot(const ProgramRoot&) = delete;
    ProgramRoot& operator=(const ProgramRoot&) = delete;

    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t key, void** out) override {
        if (iid == IRemoteConnectionFactory::iid) {
            m_factory->AddRef();
            *out = m_factory.get();
            return ura::sOk;
        }
        if (iid == procfs::IParser::iid) {
            m_parser->AddRef();
            *out = m_parser.get();
            return ura::sOk;
        }
        return m_base.GetInterface(iid, key, out);
    }

private:
    void Load() {
        if (app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(m_factory.Ref())) < 0 ||
            app_core::standin::CreateProcParser(ura::AsOut(m_parser.Ref())) < 0)
            throw std::runtime_error("the loader library's objects cannot be made");
    }

    RootLocator m_base;
    ura::objptr_t<IRemoteConnectionFactory> m_factory;
    ura::objptr_t<procfs::IParser> m_parser;
};

class WholeWindow {
public:
    // Before QApplication: the program's Qt environment. The platform is the environment's
    // (xcb under Xvfb); without a display, offscreen with software drawing.
    static void Prepare() {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("QT_QUICK_BACKEND", "software");
        }
        qel::gui::AdjustQtEnvironment();
    }

    // Loads main.qml against the service listening on socket and shows the window; returns at
    // once, before the connection's first check (call WaitForPage to know the page is up).
    explicit WholeWindow(const std::string& socket) : WholeWindow(socket, nullptr) {}
    WholeWindow(const std::string& socket, ura::ITracer* tracer)
        : m_root(tracer ? std::make_unique<ProgramRoot>(*tracer) : std::make_unique<ProgramRoot>()),
          m_socket(socket) {
        InitQmlResources();
        QQuickStyle::setStyle(QStringLiteral("Default"));
        const QString catalogues = QString::fromStdString(qel::tools::ProductPath("/opt/ornaveld/vorn/shared/loc/"));
        if (m_translator.load(QStringLiteral("en"), catalogues)) QCoreApplication::installTranslator(&m_translator);

        m_startup.controlSocketPath = m_socket.c_str();
        m_connection = std::make_unique<qel::gui::ProductConnection>(m_root.get(), m_startup);
        qel::gui::ProductConnection* connection = m_connection.get();
        qel::gui::SetRemoteLocatorSource([connection]() -> ura::objptr_t<ura::IServiceLocator> {
            try {
                return connection->GetRemoteServiceLocator();
            } catch (...) {
                return {};
            }
        });
        qel::gui::RegisterQmlTypes({m_root.get(),
                                    [connection] {
                                        ura::objptr_t<ura::IServiceLocator> locator =
                                            connection->GetRemoteServiceLocator();
                                        if (!locator)
                                            throw ura::RuntimeError(URA_SOURCE_LOCATION, u"No connection to product");
                                        return locator;
                                    }},
                                   QStringLiteral("en"));

        m_localSettings = std::make_unique<qel::gui::AppLocalSettings>();
        m_signalBridge = std::make_unique<qel::gui::SignalBridge>();
        m_screenSaver = std::make_unique<qel::tools::ScreenSaver>();
        m_urlHelper = std::make_unique<qel::tools::UrlHelper>();
        m_cursor = std::make_unique<qel::tools::CursorPosProvider>(nullptr);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        // As the program makes its objects.
        m_incubation = std::make_unique<qel::gui::EagerIncubation>(m_engine.get());
        QQmlContext* context = m_engine->rootContext();
        context->setContextProperty(QStringLiteral("localSettings"), m_localSettings.get());
        context->setContextProperty(QStringLiteral("notLocalizedApplicationName"), QStringLiteral("Vorn"));
        context->setContextProperty(QStringLiteral("organizationCopyright"), QString());
        context->setContextProperty(QStringLiteral("serviceConnection"), m_connection.get());
        context->setContextProperty(QStringLiteral("screenSaver"), m_screenSaver.get());
        context->setContextProperty(QStringLiteral("urlHelper"), m_urlHelper.get());
        context->setContextProperty(QStringLiteral("isTrayOnly"), false);
        context->setContextProperty(QStringLiteral("mousePosition"), m_cursor.get());
        context->setContextProperty(QStringLiteral("onlineHelpLink"), QStringLiteral("online_help&helpid=index"));
        context->setContextProperty(QStringLiteral("language"), QStringLiteral("en"));
        context->setContextProperty(QStringLiteral("signalBridge"), m_signalBridge.get());
        context->setContextProperty(QStringLiteral("productName"), QStringLiteral("vorn"));
        m_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        if (m_engine->rootObjects().isEmpty()) throw std::runtime_error("main.qml did not load");
        QObject* shell = m_engine->rootObjects().first();
        for (QObject* child : shell->findChildren<QQuickWindow*>()) {
            if (child->objectName() == QLatin1String("window")) m_window = static_cast<QQuickWindow*>(child);
        }
        if (!m_window) throw std::runtime_error("main.qml has no window");
        m_stack = FindNamed(m_window->contentItem(), "stack");
        if (!m_stack) throw std::runtime_error("main.qml has no page stack");
    }

    ~WholeWindow() {
        m_engine.reset();
        // The program's end: the pages' clean-ups, then the connection closed, then the rest.
        if (qel::gui::EndProductConnection(m_connection.get(), std::chrono::seconds(6)))
            m_connection.reset();
        else
            (void)m_connection.release();  // as the program: left to the process's end
    }
    WholeWindow(const WholeWindow&) = delete;
    WholeWindow& operator=(const WholeWindow&) = delete;

    [[nodiscard]] QQuickWindow& window() { return *m_window; }
    [[nodiscard]] qel::gui::ProductConnection& connection() { return *m_connection; }
    [[nodiscard]] QQmlApplicationEngine& engine() { return *m_engine; }

    // The pages on the stack, bottom first ("MainWindow", "Settings", ...).
    [[nodiscard]] QStringList Pages() const { return m_stack->property("currentItemName").toStringList(); }
    // The page on top, once the stack has settled; null while it moves.
    [[nodiscard]] QQuickItem* CurrentPage() const {
        QObject* impl = FindNamed(m_window->contentItem(), "stackImpl");
        if (!impl || impl->property("busy").toBool()) return nullptr;
        return qvariant_cast<QQuickItem*>(impl->property("currentItem"));
    }
    // Handles events until page is on top and the stack has settled; the milliseconds it took,
    // or -1 after limitMs.
    double WaitForPage(const QString& page, qint64 limitMs) {
        return RunEventsUntil(
            [&] {
                const QStringList pages = Pages();
                return !pages.isEmpty() && pages.last() == page && CurrentPage() != nullptr;
            },
            limitMs);
    }
    // Opens a page as its button on the main page does.
    void Push(const QString& page) {
        QMetaObject::invokeMethod(m_stack, "push", Q_ARG(QVariant, QVariant(page)));
    }
    void Pop() { QMetaObject::invokeMethod(m_stack, "pop"); }

    // The first item of that object name in the window, or null.
    [[nodiscard]] QQuickItem* Find(const char* name) const {
        return qobject_cast<QQuickItem*>(FindNamed(m_window->contentItem(), name));
    }
    // A left click in the middle of item, through its window as the mouse would. A window
    // smaller than the pages' least size (a small screen, such as the offscreen platform's
    // 800 x 600) scrolls them: the item is scrolled into view first, as the user would.
    void Click(QQuickItem* item) {
        ScrollIntoView(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // An item not (yet) in a window of its own is clicked where the main window shows it.
        QQuickWindow* window = item->window() ? item->window() : m_window;
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // Scrolls the page area the least that shows item whole (or its top left corner, where it
    // is larger than the area); an item outside the page area stays where it is.
    void ScrollIntoView(QQuickItem* item) {
        QQuickItem* area = Find("pageArea");
        if (!area || !area->isAncestorOf(item)) return;
        const QRectF rect = item->mapRectToItem(area, QRectF(0, 0, item->width(), item->height()));
        // Along one axis: how far the span [low, high] moves for [0, size] to hold it.
        const auto shift = [](qreal low, qreal high, qreal size) -> qreal {
            if (low < 0 || high - low > size) return low;
            return high > size ? high - size : 0;
        };
        const qreal dx = shift(rect.left(), rect.right(), area->width());
        const qreal dy = shift(rect.top(), rect.bottom(), area->height());
        if (dx != 0) area->setProperty("contentX", area->property("contentX").toReal() + dx);
        if (dy != 0) area->setProperty("contentY", area->property("contentY").toReal() + dy);
    }

private:
    std::unique_ptr<ProgramRoot> m_root;
    std::string m_socket;
    QTranslator m_translator;
    qel::loader::StartupData m_startup;
    std::unique_ptr<qel::gui::ProductConnection> m_connection;
    std::unique_ptr<qel::gui::AppLocalSettings> m_localSettings;
    std::unique_ptr<qel::gui::SignalBridge> m_signalBridge;
    std::unique_ptr<qel::tools::ScreenSaver> m_screenSaver;
    std::unique_ptr<qel::tools::UrlHelper> m_urlHelper;
    std::unique_ptr<qel::tools::CursorPosProvider> m_cursor;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<qel::gui::EagerIncubation> m_incubation;
    QQuickWindow* m_window = nullptr;
    QObject* m_stack = nullptr;
};

}  // namespace vorn::bench
