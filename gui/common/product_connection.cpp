#include "gui/common/product_connection.h"

#include <unistd.h>

#include <QMetaObject>
#include <atomic>
#include <string>
#include <vector>

#include "loader/startup/startup_data.h"
#include "process_manager/check_process_permissions.h"
#include "remote/interfaces/product_info.h"
#include "remote/remote_client_initializer.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

std::atomic<bool> deletedLibsFound{false};

constexpr char kDeletedSuffix[] = " (deleted)";
constexpr std::size_t kDeletedSuffixLength = sizeof(kDeletedSuffix) - 1;

bool EndsWithDeleted(const ura::types::string8_t& entry) {
    const std::string text(entry.data(), entry.size());
    return text.size() >= kDeletedSuffixLength &&
           text.compare(text.size() - kDeletedSuffixLength, kDeletedSuffixLength, kDeletedSuffix) == 0;
}

}  // namespace

ProductConnection::ProductConnection(ura::IServiceLocator* rootLocator, const qel::loader::StartupData& startupData,
                                     QObject* parent)
    : QObject(parent), m_rootLocator(rootLocator), m_startupData(startupData) {
    if (!m_rootLocator || URA_FAILED(ura::GetInterface(m_rootLocator.get(), m_tracer.Ref()))) m_tracer = GetTracer();
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                 "qel::gui::ProductConnection::ProductConnection(ura::IServiceLocator*, const "
                 "qel::loader::StartupData&, QObject*)");
    m_timer = new QTimer(this);
    m_timer->setSingleShot(false);
    // Whole-second timers of the window fire in one wake-up.
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &ProductConnection::onTimer);
    m_timer->start(1000);
}

ProductConnection::~ProductConnection() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug, "virtual qel::gui::ProductConnection::~ProductConnection()");
    // Publishes nothing: the properties are not reset and no Qt signal is emitted.
    Close();
    m_connectionLost.disconnect_all_slots();
    m_connectionEstablished.disconnect_all_slots();
}

void ProductConnection::Close() {
    std::unique_ptr<qel::remote::UraRemoteClientInitializer> client;
    {
        QMutexLocker lock(&m_mutex);
        if (m_closed) return;
        m_closed = true;
        // No thread gets the locator from here on.
        m_remoteServiceLocator.reset();
        client = std::move(m_remoteClient);
    }
    // As at destruction: the properties keep their values and no Qt signal is emitted (the
    // program's end calls this once the window is gone); only the holders of the connection
    // are told.
    m_connected = false;
    try {
        m_connectionLost();
    } catch (...) {
        ura::ReportCurrentException(m_tracer.get());
    }
    delete m_timer;
    m_timer = nullptr;
    // Closing the client fails a first request under way at once, and a connect gives up
    // within its bound, so the join is short.
    client.reset();
    if (m_attempt.joinable()) m_attempt.join();
}

bool ProductConnection::CheckConnection() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                 "bool qel::gui::ProductConnection::CheckConnection()"
                     << "()");
    QMutexLocker lock(&m_mutex);
    if (m_closed) return false;
    try {
        if (!m_remoteClient) {
            m_remoteServiceLocator.reset();
            // deviation: the connect runs on the attempt's thread; this check answers at once.
            StartAttempt();
            return false;
        }
        ura::objptr_t<ura::IServiceLocator> locator = m_remoteClient->GetRemoteServiceLocator();
        if (locator) {
            if (m_answeredGeneration != m_generation) {
                m_remoteServiceLocator.reset();
                return false;
            }
            m_remoteServiceLocator = std::move(locator);
            return true;
        }
        URA_TRACE_TO(m_tracer.get(), ura::kTraceError, "Connection lost or can`t be established.");
        m_remoteServiceLocator.reset();
        m_remoteClient.reset();
        return false;
    } catch (...) {
        ura::ReportCurrentException(m_tracer.get());
        m_remoteServiceLocator.reset();
        m_remoteClient.reset();
        return false;
    }
}

void ProductConnection::StartAttempt() {
    if (m_attempting) return;
    // The last attempt has cleared its flag as its last step under the mutex: it only returns.
    if (m_attempt.joinable()) m_attempt.join();
    m_attempting = true;
    try {
        m_attempt = std::thread([this] { RunAttempt(); });
    } catch (...) {
        m_attempting = false;
        throw;
    }
}

void ProductConnection::RunAttempt() {
    std::unique_ptr<qel::remote::UraRemoteClientInitializer> client;
    ura::objptr_t<ura::IServiceLocator> locator;
    try {
        client = std::make_unique<qel::remote::UraRemoteClientInitializer>(m_rootLocator.get());
        const ura::result_t r = client->Initialize(m_startupData.controlSocketPath);
        if (URA_FAILED(r)) throw ura::CheckResultFailedException(URA_SOURCE_LOCATION, r) << "Cannot connect to service";
        locator = client->GetRemoteServiceLocator();
    } catch (...) {
        ura::ReportCurrentException(m_tracer.get());
    }
    std::uint64_t generation = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Only a check that found no client starts an attempt, and only a closed connection or
        // the next check after a loss drops one: the place is free unless closed.
        if (locator && !m_closed && !m_remoteClient) {
            m_remoteClient = std::move(client);
            generation = ++m_generation;
        }
    }
    // Not taken (already lost, or closed meanwhile): closed here, outside the mutex.
    client.reset();
    if (generation != 0) {
        // A stopped service still takes the connection; only an answer shows it is there. Its
        // call fails at once when the client is dropped meanwhile.
        const qint32 role = ReadUserRole(locator);
        {
            QMutexLocker lock(&m_mutex);
            m_answeredGeneration = generation;
            m_answeredRole = role;
        }
        QMetaObject::invokeMethod(this, &ProductConnection::onTimer, Qt::QueuedConnection);
    }
    locator.reset();
    QMutexLocker lock(&m_mutex);
    m_attempting = false;
}

ura::objptr_t<ura::IServiceLocator> ProductConnection::GetRemoteServiceLocator() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDetail,
                 "ura::IServiceLocator* qel::gui::ProductConnection::GetRemoteServiceLocator()"
                     << "()");
    QMutexLocker lock(&m_mutex);
    (void)CheckConnection();
    return m_remoteServiceLocator;
}

qint32 ProductConnection::GetUserRole() {
    ura::objptr_t<ura::IServiceLocator> locator;
    {
        QMutexLocker lock(&m_mutex);
        locator = m_remoteServiceLocator;
    }
    return ReadUserRole(locator);
}

qint32 ProductConnection::ReadUserRole(const ura::objptr_t<ura::IServiceLocator>& locator) {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug, "qint32 qel::gui::ProductConnection::GetUserRole()");
    try {
        if (!locator) throw ura::CheckFailedException(URA_SOURCE_LOCATION);
        ura::objptr_t<IProductInfoProvider> provider;
        ura::result_t r = ura::GetInterface(locator.get(), provider.Ref());
        if (URA_FAILED(r))
            throw ura::CheckResultFailedException(URA_SOURCE_LOCATION, r) << "Cannot get product info provider";
        qint32 role = 0;
        r = provider->GetCurrentUserRole(role);
        if (URA_FAILED(r))
            throw ura::CheckResultFailedException(URA_SOURCE_LOCATION, r) << " failed to obtain user role";
        URA_TRACE_TO(m_tracer.get(), ura::kTraceInfo,
                     "qint32 qel::gui::ProductConnection::GetUserRole()"
                         << " current role is " << role);
        return role;
    } catch (...) {
        ura::ReportCurrentException(m_tracer.get());
        return 0;
    }
}

bool ProductConnection::HasDeletedLibsInProcessMaps() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                 "HasDeletedLibsInProcessMaps"
                     << "() ");
    std::vector<ura::types::string8_t> vulnPaths;
    const ura::result_t r = qel::process_manager::CheckProcessPermissionsByPid(
        m_rootLocator.get(), static_cast<std::int32_t>(::getpid()), vulnPaths);
    if (r == ura::errors::eProhibited) {
        std::string found;
        for (const auto& entry : vulnPaths) {
            if (!EndsWithDeleted(entry)) continue;
            if (!found.empty()) found += ';';
            found.append(entry.data(), entry.size());
        }
        if (!found.empty()) {
            URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                         "HasDeletedLibsInProcessMaps"
                             << "() <- "
                             << "found deleted libraries: " << found);
            return true;
        }
    }
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                 "HasDeletedLibsInProcessMaps"
                     << "() <- "
                     << "did not find deleted libraries.");
    return false;
}

bool ProductConnection::WereDeletedLibsFound() {
    return deletedLibsFound.load();
}

void ProductConnection::onTimer() {
    // No exception may leave a timer slot.
    try {
        URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                     "void qel::gui::ProductConnection::onTimer()"
                         << "()");
        bool ok;
        std::uint64_t generation;
        qint32 role;
        {
            QMutexLocker lock(&m_mutex);
            if (m_closed) return;
            ok = CheckConnection();
            generation = m_generation;
            role = m_answeredRole;
        }
        // Another connection than at the last tick: the old one was lost and a call made the
        // new one in between, so its loss is published before it is (its role read anew).
        if (ok && m_connected && generation != m_tickGeneration) PublishLost();
        bool lookForDeletedLibs = false;
        if (ok && !m_connected) {
            PublishEstablished(generation, role);
        } else if (ok) {
            URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug, "Connection with product successfully checked");
        } else if (m_connected) {
            PublishLost();
            lookForDeletedLibs = true;
        } else {
            URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug, "Still no connection to product service.");
            lookForDeletedLibs = true;
        }
        if (lookForDeletedLibs && !deletedLibsFound.load() && HasDeletedLibsInProcessMaps())
            deletedLibsFound.store(true);
    } catch (...) {
        ura::ReportCurrentException(m_tracer.get());
    }
}

void ProductConnection::PublishEstablished(std::uint64_t generation, qint32 role) {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceInfo, "Established connection with product");
    m_connected = true;
    m_tickGeneration = generation;
    setIsConnectedToProduct(true);
    // The role came with the connection's first request.
    if (role == 0) URA_TRACE_TO(m_tracer.get(), ura::kTraceError, "GUI does not have access to the product");
    setCurrentUserRole(role);
    m_connectionEstablished();
}

void ProductConnection::PublishLost() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceError, "Connection to service lost!");
    m_connected = false;
    setIsConnectedToProduct(false);
    setCurrentUserRole(0);
    m_connectionLost();
}

void ProductConnection::setIsConnectedToProduct(bool value) {
    if (m_isConnectedToProduct == value) return;
    m_isConnectedToProduct = value;
    Q_EMIT isConnectedToProductChanged();
}

void ProductConnection::setCurrentUserRole(qint32 value) {
    if (m_currentUserRole == value) return;
    m_currentUserRole = value;
    Q_EMIT currentUserRoleChanged();
}

}  // namespace qel::gui
