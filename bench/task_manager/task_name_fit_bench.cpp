// What a long scan path costs the scan page: fitting the name of a custom scan whose scope has a
// thousand folders (about 6,000 characters) into its row, beside the old one-folder-at-a-time
// fit, and the GUI thread's longest stall while the real page holding that row republishes its
// list once a second under progress events.
//
//   task_name_fit_bench [FOLDERS [SECONDS]]   (default 1000 folders, 15 s of progress events;
//                                              targets: one fit <= 5 ms, stall <= 50 ms per
//                                              publication)

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui_stall_probe.h"
#include "load_only.h"
#include "qml_page.h"
#include "root_locator.h"
#include "standin_service.h"

namespace {

using vorn::bench::Percentile;

// The custom scan's name with a place for its path, as the English catalogue has it.
class NameTranslator final : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override {
        if (QLatin1String(source) == QLatin1String("taskName-Custom scan of one"))
            return QStringLiteral("Custom scan of %1");
        return QString();
    }
    [[nodiscard]] bool isEmpty() const override { return false; }
};

// The library's fit, and the old one that measured the whole text once per folder removed,
// both measuring in the task name's font.
constexpr const char* kFitter = R"(
import QtQuick 2.8
import yr.customFonts 1.0
import "qrc:/CommonFunctions.js" as FunctionsLib
Item {
    TextMetrics {
        id: metrics
        font.family: RobotoFonts.robotoRegular.fontName
        font.pixelSize: 14
        font.hintingPreference: Font.PreferNoHinting
    }
    function fit(path, room) {
        return FunctionsLib.elidePath("Custom scan of %1", path, metrics, room).text;
    }
    function fitFolderByFolder(path, room) {
        function measure(text) { metrics.text = text; return Math.ceil(metrics.advanceWidth); }
        var template = "Custom scan of %1";
        var text = FunctionsLib.fillTemplate(template, path);
        if (measure(text) <= room) return text;
        var tokens = path.split("/");
        var n = tokens.length;
        var d = n === 2 ? 0 : Math.floor(n / 2);
        tokens[d] = "...";
        for (;;) {
            text = FunctionsLib.fillTemplate(template, tokens.join("/"));
            if (measure(text) <= room || n === 1) break;
            if (d === 0) tokens.splice(1, 1);
            else if (d >= n - 2 || d > Math.floor(n / 2)) { tokens.splice(d - 1, 1); --d; }
            else tokens.splice(d + 1, 1);
            n = tokens.length;
        }
        return text;
    }
}
)";

std::string DeepPath(int folders) {
    std::string path;
    for (int i = 0; i < folders; ++i) path += "/d" + std::to_string(1000 + i % 9000);
    return path + "/eicar.com";
}

// Milliseconds of each of runs calls of the fitter's function.
std::vector<double> TimeFits(QObject* fitter, const char* function, const QString& path, int room, int runs,
                             QString& text) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        QVariant result;
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(fitter, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, path),
                                  Q_ARG(QVariant, room));
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        text = result.toString();
    }
    return ms;
}

// The shown text of the first task name label under item; empty when there is none yet.
QString ShownName(QObject* page) {
    QObject* name = vorn::bench::FindNamed(page, "taskName");
    return name ? name->property("textValue").toString() : QString();
}

}  // namespace

int main(int argc, char** argv) {
    const bool loadOnly = vorn::bench::TakeLoadOnly(argc, argv);
    const int folders = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    const int seconds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
    vorn::bench::QmlPage::Prepare();
    QGuiApplication app(argc, argv);
    NameTranslator translator;
    QCoreApplication::installTranslator(&translator);
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
        service.Ctl({"clock", "stepped"});
        vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
        auto remote = link.remote;
        vorn::bench::RootLocator root;
        vorn::bench::QmlPage page(
            &root, [remote] { return remote; }, 900, 700);
        if (loadOnly) {
            page.Open("ScanTasks.qml");
            return vorn::bench::Loaded("ScanTasks.qml");
        }

        const std::string path = DeepPath(folders);
        const QString qpath = QString::fromStdString(path);
        QQmlComponent component(page.view().engine());
        component.setData(kFitter, QUrl(QStringLiteral("qrc:/fit_bench.qml")));
        std::unique_ptr<QObject> fitter(component.create(page.view().rootContext()));
        if (!fitter) throw std::runtime_error("the fitter did not load: " + component.errorString().toStdString());
        // The room a row of a 900-wide page leaves its name.
        constexpr int kRoom = 800;
        QString fitted;
        QString reference;
        const std::vector<double> fits = TimeFits(fitter.get(), "fit", qpath, kRoom, 30, fitted);
        const std::vector<double> old = TimeFits(fitter.get(), "fitFolderByFolder", qpath, kRoom, 3, reference);
        std::printf("task name of a custom scan of %d folders (%zu characters) fitted into %d px\n", folders,
                    path.size(), kRoom);
        std::printf("  one fit: median %.2f ms, max %.2f ms (target <= 5 ms); folder by folder: median %.1f ms%s\n",
                    Percentile(fits, 0.5), Percentile(fits, 1.0), Percentile(old, 0.5),
                    fitted == reference ? "" : " (texts differ!)");
        std::printf("  shown: %s\n", qPrintable(fitted));

        // The page with that task: progress events make it publish every second.
        const std::string taskId = service.Ctl({"temp-scan", "1000:bench", "scope=" + path});
        QQuickItem* scanPage = page.Open("ScanTasks.qml");
        QObject* list = vorn::bench::FindNamed(scanPage, "taskListView");
        if (!list) throw std::runtime_error("no task list on the page");
        if (vorn::bench::RunEventsUntil([&] { return ShownName(scanPage).startsWith(QLatin1String("Custom scan")); },
                                        30000) < 0)
            throw std::runtime_error("the custom scan's row did not show");
        auto* model = qvariant_cast<QAbstractItemModel*>(list->property("model"));
        if (!model) throw std::runtime_error("the list has no model");
        int publications = 0;
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++publications; });

        vorn::bench::GuiStallProbe probe;
        probe.Start();
        service.Ctl({"flood", "OdsProgressChanged", "100", std::to_string(seconds),
                     "TaskId=u64:" + taskId.substr(0, taskId.find('\n')), "ODSProgress=u32:42"});
        vorn::bench::RunEventsUntil([] { return false; }, (seconds + 2) * 1000LL);
        probe.Stop();
        std::printf("scan page holding that row, 100 progress events/s for %d s\n", seconds);
        std::printf("  %d publications, longest GUI-thread stall %.1f ms (target <= 50 ms per publication)\n",
                    publications, probe.LongestStallMs());
        std::printf("  the row shows: %s\n", qPrintable(ShownName(scanPage)));
        page.Close();
        link.connection->Close();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task_name_fit_bench: %s\n", e.what());
        return 1;
    }
}
