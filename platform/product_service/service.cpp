// Start and stop: the state folder's lock, the scenario, the folder and the store, the listening
// socket and the threads; then, once the loop ends, each of them in turn.

#include "service.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "control_client.h"
#include "service_internal.h"

namespace product_service {

using namespace internal;

namespace internal {

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace internal

namespace {

constexpr int kWorkers = 8;
// Connections waiting to be accepted. Short: a new peer waits behind every one queued before
// it, and peers that churn keep the queue full; past it a connecting peer waits in the
// kernel's queue of connecting peers, in turn with the churning ones.
constexpr int kBacklog = 128;

int g_stopFd = -1;
extern "C" void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopFd, &byte, 1);
}

}  // namespace

Service::Service(ServiceOptions options) : m_options(std::move(options)), m_ownUid(::getuid()) {}

Service::~Service() {
    StopTaskEngine();
    for (int fd : {m_stopPipe[0], m_stopPipe[1], m_epollFd, m_reserveFd, m_wakeFd, m_acceptStopFd, m_hangUpFd})
        if (fd >= 0) ::close(fd);
}

int Service::Run() {
    // First of all, before the store, the state files, the task engine or the socket: the state
    // folder is this service's alone. One that another service serves, starts on or is still
    // ending on is left as it is. The lock is never released here: it goes with the process.
    m_stateLock = LockStateFolder(m_options.stateDir);
    if (m_stateLock < 0) {
        std::cerr << "vorn-standin-service: another service holds the state folder " << m_options.stateDir
                  << "; not starting on it\n";
        return 2;
    }
    // A second guard, for a socket path shared by two state folders: the other service's socket
    // is not replaced. Asked before anything is opened, so a refusal leaves nothing behind.
    std::string error;
    const int probe = codec::ConnectUnixSocket(m_options.socketPath, 200, &error);
    if (probe >= 0) {
        ::close(probe);
        std::cerr << "vorn-standin-service: a service already answers on " << m_options.socketPath << "\n";
        return 2;
    }

    std::string scenarioPath = m_options.scenario;
    if (scenarioPath.find('/') == std::string::npos)
        scenarioPath = m_options.scenarioDir + "/" + scenarioPath + ".json";
    m_scenario = LoadScenario(scenarioPath);
    m_roles = m_scenario.roles;
    m_product =
        std::make_unique<ProductState>(m_scenario.state, [this](qel::Event event) { Publish(std::move(event)); });
    m_productHooks = std::make_unique<ProductStateTaskHooks>(*m_product);
    m_stateHooks = m_productHooks.get();
    if (!m_roles.count(m_ownUid)) m_roles[m_ownUid] = m_scenario.ownRole.value_or(1);

    // A block of a megabyte or more (an answer, a frame) gets a mapping of its own, given back
    // when freed; left to the heap's own threshold, which rises with every large free, a few
    // large answers would stay with the process for good.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    PrepareStateFolder(m_options.stateDir, m_stateLock);
    m_store = std::make_unique<EventStore>(m_options.stateDir + "/events.db", m_options.reset);
    if (m_store->LastId() == 0 && m_scenario.seedPerSource > 0) {
        std::vector<qel::Event> events = GenerateEvents(m_scenario.seedPerSource, Now());
        m_store->AppendSeeded(events);
    }
    StartTaskEngine();

    // Connections are capped well below the hard limit; the soft one may be far lower.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::unlink(m_options.socketPath.c_str());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_options.socketPath.size() >= sizeof(address.sun_path)) {
        std::cerr << "vorn-standin-service: socket path too long\n";
        return 2;
    }
    std::memcpy(address.sun_path, m_options.socketPath.c_str(), m_options.socketPath.size() + 1);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(m_listenFd, kBacklog) < 0) {
        std::cerr << "vorn-standin-service: cannot listen on " << m_options.socketPath << ": " << std::strerror(errno)
                  << "\n";
        return 2;
    }
    // Every local user may connect; what each may do is decided by its peer uid. Set after
    // bind, so the service's umask does not narrow it.
    ::chmod(m_options.socketPath.c_str(), 0666);
    if (::pipe2(m_stopPipe, O_CLOEXEC) < 0) return 2;
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    m_hangUpFd = ::epoll_create1(EPOLL_CLOEXEC);
    m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_acceptStopFd = ::eventfd(0, EFD_CLOEXEC);
    epoll_event stop{EPOLLIN, {}};
    stop.data.u64 = kStopKey;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{EPOLLIN, {}};
    wake.data.u64 = kWakeKey;
    if (m_epollFd < 0 || m_hangUpFd < 0 || m_acceptStopFd < 0 ||
        ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_stopPipe[0], &stop) < 0 ||
        ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake) < 0) {
        std::cerr << "vorn-standin-service: cannot watch the socket: " << std::strerror(errno) << "\n";
        return 2;
    }
    g_stopFd = m_stopPipe[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    for (int i = 0; i < kWorkers; ++i) m_workers.emplace_back(&Service::WorkerLoop, this);
    m_delayThread = std::thread(&Service::DelayLoop, this);
    m_giveBackThread = std::thread(&Service::GiveBackLoop, this);
    m_acceptThread = std::thread(&Service::AcceptLoop, this);
    std::cout << "vorn-standin-service: serving scenario " << scenarioPath << " on " << m_options.socketPath
              << std::endl;

    Loop();
    {
        m_acceptStopping.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_acceptStopFd, &one, sizeof one);
    }
    m_acceptThread.join();
    m_store->Hold(false);
    StopTaskEngine();

    ::close(m_listenFd);
    ::unlink(m_options.socketPath.c_str());
    m_shuttingDown.store(true);
    {
        std::vector<std::thread> floods;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            floods.swap(m_floods);
        }
        for (std::thread& flood : floods) flood.join();
    }
    {
        std::vector<std::shared_ptr<Connection>> open;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& [serial, connection] : m_connections) open.push_back(connection);
        }
        // What the socket takes at once still goes (the answer to `ctl stop`, for one).
        for (const auto& connection : open) {
            Flush(connection);
            CloseConnection(connection);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_stopping = true;
    }
    m_jobReady.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    { std::lock_guard<std::mutex> lock(m_delayMutex); }
    m_delayReady.notify_all();
    m_delayThread.join();
    {
        std::lock_guard<std::mutex> lock(m_giveBackMutex);
        m_giveBackStopping = true;
    }
    m_giveBackWake.notify_all();
    m_giveBackThread.join();
    return 0;
}

void Service::RequestStop() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &byte, 1);
}

}  // namespace product_service
