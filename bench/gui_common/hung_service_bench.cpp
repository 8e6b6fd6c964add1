// A service that hangs under a shown main page: the product connection and the main page's
// two models (which read the service on workers of their own) against a stand-in that is
// stopped (SIGSTOP, its socket still open) and later runs again. Prints the GUI thread's longest
// stall until the window shows the loss, its longest stall while the service stays stopped after
// that (the connection tries again every second), and how long the main page takes to come back
// once the service runs again.
//   hung_service_bench [STOPPED_SECONDS]   (default 30)

#include <signal.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gui/common/product_connection.h"
#include "gui/vorn_gui/eager_incubation.h"
#include "gui/vorn_gui/program_end.h"
#include "gui/vorn_gui/qml_types.h"
#include "gui_stall_probe.h"
#include "load_only.h"
#include "loader/app_core/remoting.h"
#include "loader/startup/startup_data.h"
#include "remote_client.h"
#include "root_locator.h"
#include "standin_service.h"
#include "ura/rtl/objclient.h"

namespace {

// The bench's root locator plus the loader library's connection factory, as the program's
// root locator serves it.
class ProductRoot final : public ura::IServiceLocator {
public:
    ProductRoot() {
        if (app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(m_factory.Ref())) < 0)
            throw std::runtime_error("no connection factory");
    }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t key, void** out) override {
        if (iid == IRemoteConnectionFactory::iid) {
            m_factory->AddRef();
            *out = m_factory.get();
            return ura::sOk;
        }
        return m_base.GetInterface(iid, key, out);
    }

private:
    vorn::bench::RootLocator m_base;
    ura::objptr_t<IRemoteConnectionFactory> m_factory;
};

// The main page while the shell would show it: connected, with a role.
constexpr const char* kPage = R"(
import QtQuick 2.8
import QtQuick.Window 2.2
import yr.qt.application.protectionStateInfo 1.0
import yr.qt.application.appInfo 1.0
Window {
    visible: true
    width: 480; height: 320
    Loader {
        objectName: "mainPage"
        anchors.fill: parent
        active: serviceConnection.isConnectedToProduct && serviceConnection.currentUserRole !== 0
        sourceComponent: Item {
            AppInfoModel { id: appInfo }
            Text { id: headline; text: appInfo.issuesInfo + " " + appInfo.infoLastScanTime }
            ListView {
                anchors.top: headline.bottom; anchors.bottom: parent.bottom; width: parent.width
                model: ProtectionStateModel {}
                delegate: Text { text: issueTitle }
            }
        }
    }
}
)";

// The probe's longest stall, once a tick it owes (a stall that has just ended) has come.
double LongestStall(vorn::bench::GuiStallProbe& probe) {
    vorn::bench::RunEventsUntil([] { return false; }, 3 * vorn::bench::GuiStallProbe::kIntervalMs);
    return probe.LongestStallMs();
}

void Wait(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const bool loadOnly = vorn::bench::TakeLoadOnly(argc, argv);
    const int stoppedSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    QGuiApplication app(argc, argv);
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "ok");
        ProductRoot root;
        qel::loader::StartupData startup;
        startup.controlSocketPath = service.socket().c_str();
        auto connection = std::make_unique<qel::gui::ProductConnection>(&root, startup);
        qel::gui::ProductConnection* product = connection.get();
        qel::gui::SetRemoteLocatorSource([product]() -> ura::objptr_t<ura::IServiceLocator> {
            try {
                return product->GetRemoteServiceLocator();
            } catch (...) {
                return {};
            }
        });
        qel::gui::RegisterQmlTypes({&root, [product] { return product->GetRemoteServiceLocator(); }},
                                   QStringLiteral("en"));

        int code = 0;
        {
            QQmlApplicationEngine engine;
            // As the program makes its objects.
            qel::gui::EagerIncubation incubation(&engine);
            engine.rootContext()->setContextProperty(QStringLiteral("serviceConnection"), product);
            engine.loadData(kPage);
            if (engine.rootObjects().isEmpty()) throw std::runtime_error("the page did not load");
            QObject* page = engine.rootObjects().first()->findChild<QObject*>(QStringLiteral("mainPage"));
            const auto shown = [page] { return page->property("status").toInt() == 1; };  // Loader.Ready
            if (vorn::bench::RunEventsUntil(shown, 60000) < 0) throw std::runtime_error("the main page never came");
            if (loadOnly) {
                code = vorn::bench::Loaded("the main page's models");
            } else {
                Wait(3);  // its first refreshes done

                vorn::bench::GuiStallProbe probe;
                probe.Start();
                if (::kill(service.pid(), SIGSTOP) != 0) throw std::runtime_error("cannot stop the service");
                const double lossMs =
                    vorn::bench::RunEventsUntil([product] { return !product->isConnectedToProduct(); }, 120000);
                const double hangStartStall = LongestStall(probe);
                if (lossMs < 0) throw std::runtime_error("the loss was never shown");

                probe.Start();
                Wait(stoppedSeconds);
                const double stoppedStall = LongestStall(probe);
                const bool stillLost = !product->isConnectedToProduct();

                probe.Start();
                ::kill(service.pid(), SIGCONT);
                const double backMs = vorn::bench::RunEventsUntil(shown, 120000);
                const double resumeStall = LongestStall(probe);
                probe.Stop();

                // No call and no connect is made on the GUI thread: the loss is found by a worker's call
                // timing out, and each new connection waits for its first answer on a thread of its own.
                const bool stoppedOk = stoppedStall <= 50 && stillLost;
                const bool hangOk = hangStartStall <= 50;
                std::printf(
                    "loss shown %.0f ms after the stop; longest GUI-thread stall meanwhile %.1f ms "
                    "(target <= 50 ms) %s\n",
                    lossMs, hangStartStall, hangOk ? "ok" : "MISSED");
                std::printf(
                    "service stopped %d s after that: longest GUI-thread stall %.1f ms (target <= 50 ms)%s %s\n",
                    stoppedSeconds, stoppedStall, stillLost ? "" : ", but the window showed a connection",
                    stoppedOk ? "ok" : "MISSED");
                std::printf("service running again: main page back after %.0f ms, longest GUI-thread stall %.1f ms\n",
                            backMs, resumeStall);
                code = stoppedOk && hangOk && backMs >= 0 ? 0 : 1;
            }
            engine.clearComponentCache();
            for (QObject* object : engine.rootObjects()) delete object;
        }
        // As the program ends: the models' clean-ups still hold the root and the connection.
        if (qel::gui::EndProductConnection(product, std::chrono::seconds(6)))
            connection.reset();
        else
            (void)connection.release();  // as the program: left to the process's end
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hung_service_bench: %s\n", e.what());
        return 2;
    }
}
