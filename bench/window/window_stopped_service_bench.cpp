// The whole window while the service is stopped (SIGSTOP: its socket still takes connections and
// bytes, and it answers nothing). First the program quits a moment after the stop, while the
// main page's calls are held; then, in a second window, the service's listen backlog is filled
// as well, so every connect waits out its retries: the GUI thread's longest stall until the
// window shows the loss and while it waits on for the service, then the quit. A quit is timed
// as the program's end runs it: the window and its models go, the connection is closed, the
// work of closed pages is waited for (bounded), the connection is deleted.
//   window_stopped_service_bench [STOPPED_SECONDS]   (default 20)

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui_stall_probe.h"
#include "load_only.h"
#include "standin_service.h"
#include "whole_window.h"

namespace {

constexpr double kStallTargetMs = 50;
constexpr double kQuitTargetMs = 1000;

// Connections the stopped service never accepts, until its listen backlog takes no more.
class FullBacklog {
public:
    explicit FullBacklog(const std::string& socket) {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        for (;;) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) throw std::runtime_error("out of descriptors before the backlog was full");
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                m_fds.push_back(fd);
                continue;
            }
            const int error = errno;
            ::close(fd);
            if (error == EAGAIN) break;
            throw std::runtime_error(std::string("connect: ") + std::strerror(error));
        }
    }
    ~FullBacklog() {
        for (int fd : m_fds) ::close(fd);
    }
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;
    [[nodiscard]] std::size_t Size() const { return m_fds.size(); }

private:
    std::vector<int> m_fds;
};

// The probe's longest stall, once a tick it owes (a stall that has just ended) has come.
double LongestStall(vorn::bench::GuiStallProbe& probe) {
    vorn::bench::RunEventsUntil([] { return false; }, 3 * vorn::bench::GuiStallProbe::kIntervalMs);
    return probe.LongestStallMs();
}

// The program's end, asked for at requested (of clock): a GUI thread held in a call then
// handles the request only when the call ends, so the time counts from the request.
double Quit(std::unique_ptr<vorn::bench::WholeWindow>& window, const QElapsedTimer& clock, qint64 requestedMs) {
    window.reset();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6 - static_cast<double>(requestedMs);
}

const char* Verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

}  // namespace

int main(int argc, char** argv) {
    const bool loadOnly = vorn::bench::TakeLoadOnly(argc, argv);
    const int stoppedSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
    vorn::bench::WholeWindow::Prepare();
    QApplication app(argc, argv);
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "ok");
        bool ok = true;
        vorn::bench::GuiStallProbe probe;

        // 1: quit while the main page's calls are held.
        auto window = std::make_unique<vorn::bench::WholeWindow>(service.socket());
        if (window->WaitForPage(QStringLiteral("MainWindow"), 60000) < 0)
            throw std::runtime_error("the main page never came");
        if (loadOnly) return vorn::bench::Loaded("main.qml, the main page shown");
        vorn::bench::RunEventsUntil([] { return false; }, 3000);  // the models' first reads done
        if (::kill(service.pid(), SIGSTOP) != 0) throw std::runtime_error("cannot stop the service");
        QElapsedTimer stopped;
        stopped.start();
        probe.Start();
        vorn::bench::RunEventsUntil([] { return false; }, 2000);
        const double heldStall = LongestStall(probe);
        probe.Stop();
        const double heldQuit = Quit(window, stopped, 2000);
        const bool heldOk = heldStall <= kStallTargetMs && heldQuit <= kQuitTargetMs;
        ok &= heldOk;
        std::printf(
            "quit 2 s after the stop, calls held: longest GUI-thread stall before it %.1f ms (target <= %.0f ms), "
            "quit took %.0f ms (target <= %.0f ms) %s\n",
            heldStall, kStallTargetMs, heldQuit, kQuitTargetMs, Verdict(heldOk));
        ::kill(service.pid(), SIGCONT);

        // 2: the listen backlog full as well.
        window = std::make_unique<vorn::bench::WholeWindow>(service.socket());
        if (window->WaitForPage(QStringLiteral("MainWindow"), 60000) < 0)
            throw std::runtime_error("the main page never came back");
        vorn::bench::RunEventsUntil([] { return false; }, 3000);
        if (::kill(service.pid(), SIGSTOP) != 0) throw std::runtime_error("cannot stop the service");
        double lostMs = -1;
        double lostStall = 0;
        double stoppedStall = 0;
        bool stillLost = false;
        std::size_t backlog = 0;
        {
            FullBacklog full(service.socket());
            backlog = full.Size();
            probe.Start();
            lostMs = window->WaitForPage(QStringLiteral("NoConnection"), 60000);
            lostStall = LongestStall(probe);
            probe.Start();
            QElapsedTimer waited;
            waited.start();
            vorn::bench::RunEventsUntil([] { return false; }, stoppedSeconds * 1000);
            const qint64 requested = waited.elapsed();
            stoppedStall = LongestStall(probe);
            probe.Stop();
            stillLost = !window->connection().isConnectedToProduct();
            const double quit = Quit(window, waited, requested);
            const bool lostOk = lostMs >= 0 && lostStall <= kStallTargetMs;
            const bool stoppedOk = stillLost && stoppedStall <= kStallTargetMs;
            const bool quitOk = quit <= kQuitTargetMs;
            ok &= lostOk && stoppedOk && quitOk;
            std::printf(
                "backlog full (%zu connections waiting): no-connection page %.0f ms after the stop, longest "
                "GUI-thread stall meanwhile %.1f ms (target <= %.0f ms) %s\n",
                backlog, lostMs, lostStall, kStallTargetMs, Verdict(lostOk));
            std::printf("backlog full, %d s on: longest GUI-thread stall %.1f ms (target <= %.0f ms)%s %s\n",
                        stoppedSeconds, stoppedStall, kStallTargetMs,
                        stillLost ? "" : ", but the window showed a connection", Verdict(stoppedOk));
            std::printf("backlog full: quit took %.0f ms (target <= %.0f ms) %s\n", quit, kQuitTargetMs,
                        Verdict(quitOk));
        }
        ::kill(service.pid(), SIGCONT);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_stopped_service_bench: %s\n", e.what());
        return 2;
    }
}
