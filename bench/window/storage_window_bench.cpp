// The storage page with many stored objects, in the whole window: main.qml with every model
// alive against a stand-in, the page opened by its button on the main page. How soon its rows
// show and the GUI thread's longest stall while they load; the same while more objects are
// saved with the page open; and removing every object through the page's own action (the
// select-all box, Remove, Yes in the confirmation window). Each step also names what its longest
// events were and who received them, so a stall can be told apart: the storage page's model and
// rows, another page's model, a frame waiting for the render thread. The GUI thread's id and each
// step's start on the monotonic clock are printed, to cut a profile (perf record -k
// CLOCK_MONOTONIC -t TID).
//   storage_window_bench [OBJECTS [ARRIVING]]   (default: 20000 objects, 2000 arriving)

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gui_stall_probe.h"
#include "load_only.h"
#include "standin_service.h"
#include "whole_window.h"

namespace {

constexpr qint64 kLimitMs = 180000;
// What still happens after the last row changed (the model's next one-second pass, the view's
// layout) belongs to the step: the probe keeps running this long after it.
constexpr int kTailMs = 1500;
constexpr double kShownTargetMs = 1000;
constexpr double kStallTargetMs = 50;

// The application that times each event the GUI thread handles from its loop (nested ones
// count in theirs), by who received it: what a stall of the whole window is made of. A
// timer's event counts for the object that owns the timer, and a window's by its event type.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        // Named first: the event may delete its receiver.
        const std::string label = Label(receiver, event);
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        --m_depth;
        if (ms >= 1) {
            double& longest = m_longest[label];
            longest = std::max(longest, ms);
        }
        return handled;
    }
    void Reset() { m_longest.clear(); }
    // The receivers whose single longest event took the most, with their times.
    [[nodiscard]] std::string Longest(std::size_t count) const {
        std::vector<std::pair<double, std::string>> all;
        for (const auto& [label, ms] : m_longest) all.emplace_back(ms, label);
        std::sort(all.rbegin(), all.rend());
        std::string text;
        for (std::size_t i = 0; i < std::min(count, all.size()); ++i) {
            char figure[32];
            std::snprintf(figure, sizeof figure, " %.1f ms", all[i].first);
            text += (i ? ", " : "") + all[i].second + figure;
        }
        return text.empty() ? "none over 1 ms" : text;
    }

private:
    static std::string Label(QObject* receiver, QEvent* event) {
        QObject* owner = receiver;
        std::string prefix;
        if (qobject_cast<QTimer*>(receiver) && receiver->parent()) {
            owner = receiver->parent();
            prefix = "timer of ";
        }
        std::string label = prefix + owner->metaObject()->className();
        // QML types carry generated names; the QML type they come from is enough.
        const std::size_t generated = label.find("_QML");
        if (generated != std::string::npos) label.erase(generated);
        if (receiver->isWindowType()) label += " event " + std::to_string(static_cast<int>(event->type()));
        return label;
    }

    int m_depth = 0;
    std::map<std::string, double> m_longest;
};

// Handles events until done() holds; the milliseconds it took, or -1 once limitMs passed. It
// blocks between events (the stall probe's timer wakes it every 5 ms at least), so the bench
// leaves the machine's cores to the program and a profile of the GUI thread shows its work.
template <class Done>
double RunUntil(Done done, qint64 limitMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (clock.elapsed() > limitMs) return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void RunFor(qint64 ms) {
    RunUntil([] { return false; }, ms);
}

// Where each step begins on the monotonic clock, to cut a profile (perf record -k CLOCK_MONOTONIC).
void Mark(const char* step) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("step %s at %ld.%06ld\n", step, static_cast<long>(now.tv_sec), now.tv_nsec / 1000);
    std::fflush(stdout);
}

const char* Verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

// A left click in the middle of item, through the window it is in.
QQuickItem* Named(QObject* under, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(vorn::bench::FindNamed(under, name));
    if (!item) throw std::runtime_error(std::string("no item ") + name);
    return item;
}

}  // namespace

int main(int argc, char** argv) {
    const bool loadOnly = vorn::bench::TakeLoadOnly(argc, argv);
    const int objects = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int arriving = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    vorn::bench::WholeWindow::Prepare();
    TimedApplication app(argc, argv);
    try {
        std::printf("GUI thread %ld\n", static_cast<long>(::syscall(SYS_gettid)));
        std::fflush(stdout);
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "ok");
        // Storing them is most of a load-only run's time, and no part of the load.
        if (!loadOnly) service.Ctl({"backup-add", std::to_string(objects)});
        vorn::bench::WholeWindow window(service.socket());
        int frames = 0;
        QObject::connect(&window.window(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        vorn::bench::GuiStallProbe probe;
        if (window.WaitForPage(QStringLiteral("MainWindow"), 60000) < 0)
            throw std::runtime_error("the main page never came");
        if (loadOnly) return vorn::bench::Loaded("main.qml, the main page shown");
        // The main page's own first reads are not the storage page's.
        RunFor(3000);
        probe.Start();
        RunFor(3000);
        std::printf("main page shown, %d objects stored: longest GUI stall over 3 s %.1f ms\n", objects,
                    probe.LongestStallMs());

        // Opening: the click until the rows are drawn.
        QQuickItem* button = window.Find("storageButton");
        if (!button) throw std::runtime_error("no storage button");
        Mark("open");
        app.Reset();
        probe.Start();
        QElapsedTimer clock;
        clock.start();
        window.Click(button);
        auto storageShown = [&] {
            const QStringList pages = window.Pages();
            return !pages.isEmpty() && pages.last() == QLatin1String("Storage") && window.CurrentPage();
        };
        if (RunUntil(storageShown, kLimitMs) < 0) throw std::runtime_error("no storage page");
        QQuickItem* page = window.CurrentPage();
        QQuickItem* list = Named(page, "backupList");
        int framesAtRows = -1;
        auto shown = [&] {
            if (framesAtRows < 0 && list->property("count").toInt() == objects && list->isVisible())
                framesAtRows = frames;
            return framesAtRows >= 0 && frames > framesAtRows;
        };
        if (RunUntil(shown, kLimitMs) < 0) throw std::runtime_error("the rows did not show");
        const double shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        RunFor(kTailMs);
        const double loadStall = probe.LongestStallMs();
        const bool loadOk = shownMs <= kShownTargetMs && loadStall <= kStallTargetMs;
        std::printf(
            "open: %d rows shown %.0f ms after the click (target <= %.0f ms), longest GUI stall %.1f ms "
            "(target <= %.0f ms) %s\n",
            objects, shownMs, kShownTargetMs, loadStall, kStallTargetMs, Verdict(loadOk));
        std::printf("  longest events: %s\n", app.Longest(4).c_str());

        // Arriving: saved while the page is open, until the page counts them all.
        auto* model = qvariant_cast<QAbstractItemModel*>(list->property("model"));
        if (!model) throw std::runtime_error("the list has no model");
        const int all = objects + arriving;
        Mark("arrive");
        app.Reset();
        probe.Start();
        clock.start();
        // The control call returns once the service stored them all: not on the GUI thread.
        auto saving = std::async(std::launch::async, [&service, arriving, &clock] {
            service.Ctl({"backup-add", std::to_string(arriving)});
            return static_cast<double>(clock.nsecsElapsed()) / 1e6;
        });
        if (RunUntil([&] { return list->property("count").toInt() == all; }, kLimitMs) < 0)
            throw std::runtime_error("the saved objects did not arrive");
        const double arrivedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        RunFor(kTailMs);
        const double arrivalStall = probe.LongestStallMs();
        const double savedMs = saving.get();
        std::printf(
            "arrive: %d objects saved while open, all shown after %.0f ms (the service stored them in "
            "%.0f ms), longest GUI stall %.1f ms (target <= %.0f ms) %s\n",
            arriving, arrivedMs, savedMs, arrivalStall, kStallTargetMs, Verdict(arrivalStall <= kStallTargetMs));
        std::printf("  longest events: %s\n", app.Longest(4).c_str());

        // Removing: every row selected by the select-all box, Remove, Yes in the window.
        QObject* dialogObject = vorn::bench::FindNamed(page, "confirmationDialog");
        auto* dialog = qobject_cast<QQuickWindow*>(dialogObject);
        if (!dialog) throw std::runtime_error("no confirmation window");
        QQuickItem* removeButton = Named(page, "removeButton");
        Mark("ask");
        app.Reset();
        probe.Start();
        clock.start();
        window.Click(Named(page, "selectAll"));
        if (RunUntil([&] { return removeButton->isEnabled(); }, kLimitMs) < 0)
            throw std::runtime_error("nothing was selected");
        window.Click(removeButton);
        QQuickItem* dialogList = Named(dialog->contentItem(), "list");
        if (RunUntil([&] { return dialog->isExposed() && dialogList->property("count").toInt() == all; }, kLimitMs) < 0)
            throw std::runtime_error("the confirmation window did not list the rows");
        const double askedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        RunFor(500);
        const double askStall = probe.LongestStallMs();
        std::printf(
            "ask: all %d selected and the confirmation window listing them after %.0f ms, longest GUI "
            "stall %.1f ms (target <= %.0f ms) %s\n",
            all, askedMs, askStall, kStallTargetMs, Verdict(askStall <= kStallTargetMs));
        std::printf("  longest events: %s\n", app.Longest(4).c_str());

        Mark("remove");
        app.Reset();
        probe.Start();
        clock.start();
        window.Click(Named(dialog->contentItem(), "yes"));
        const bool removed =
            RunUntil([&] { return list->property("count").toInt() == 0 && page->isEnabled(); }, kLimitMs) >= 0;
        const double removedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        RunFor(kTailMs);
        const double removeStall = probe.LongestStallMs();
        probe.Stop();
        Mark("end");
        if (!removed) throw std::runtime_error("the rows were not all removed");
        std::printf(
            "remove: all %d removed through the page's action, rows gone after %.0f ms, longest GUI stall "
            "%.1f ms (target <= %.0f ms) %s\n",
            all, removedMs, removeStall, kStallTargetMs, Verdict(removeStall <= kStallTargetMs));
        std::printf("  longest events: %s\n", app.Longest(4).c_str());
        const std::string calls = service.Ctl({"backup-remove-calls"});
        std::printf("  in %ld removal calls\n", static_cast<long>(std::count(calls.begin(), calls.end(), ' ') +
                                                                  std::count(calls.begin(), calls.end(), '\n')));
        window.Pop();
        window.WaitForPage(QStringLiteral("MainWindow"), 30000);
        return loadOk && arrivalStall <= kStallTargetMs && askStall <= kStallTargetMs && removeStall <= kStallTargetMs
                   ? 0
                   : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "storage_window_bench: %s\n", e.what());
        return 2;
    }
}
