#pragma once

// The program's one link to the product service. It checks the link every second on the main
// thread and publishes two read-only properties to the QML (context property
// "serviceConnection"); while there is no link it also looks for libraries of this process
// that were deleted from disk by an update, which the restart checker turns into a restart.
//
// A connection is made on a thread of its own (the attempt): connecting may wait out its bound
// when the service takes no more connections, and a stopped service answers nothing, so no
// caller, least of all the main thread's tick, ever waits for either. A check that finds no
// client starts an attempt and answers false at once. A new connection counts only once the
// service has answered its first request (the role query), which the attempt makes; the tick it
// then posts publishes. Each connection has an identity (a generation): a tick that finds
// another connection than at its last tick publishes a loss, then the establishment.
//
// Thread rule: the properties, m_connected, m_tickGeneration and the Qt signals belong to the
// main thread; only a tick publishes. GetRemoteServiceLocator may come from any thread; m_mutex
// (recursive, since it holds the mutex around CheckConnection) guards the remote client, its
// locator, m_generation, the attempt's state and the first request's answer. It is never held
// across a connect or a remote call.

#include <QMutex>
#include <QObject>
#include <QTimer>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <thread>

#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"

namespace qel::loader {
struct StartupData;
}
namespace qel::remote {
class UraRemoteClientInitializer;
}

namespace qel::gui {

// Role bits the service grants the current user; the QML sees them as "UserRoles".
class UserRole {
    Q_GADGET

public:
    enum Type { None = 0, Admin = 1, User = 2, Auditor = 4 };
    Q_ENUM(Type)
};

class ProductConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnectedToProduct READ isConnectedToProduct NOTIFY isConnectedToProductChanged)
    Q_PROPERTY(int currentUserRole READ currentUserRole NOTIFY currentUserRoleChanged)

public:
    // Starts the 1000 ms poll; does not connect.
    ProductConnection(ura::IServiceLocator* rootLocator, const qel::loader::StartupData& startupData,
                      QObject* parent = nullptr);
    ~ProductConnection() override;

    [[nodiscard]] bool isConnectedToProduct() const { return m_isConnectedToProduct; }
    [[nodiscard]] int currentUserRole() const { return m_currentUserRole; }

    // Ends the connection for good, as the destructor does: a call still pending fails at once
    // and every later check answers false without connecting again, while the object stays
    // for the threads that may still ask it. Like the destructor it publishes nothing: the
    // properties keep their values and only the connection-lost notification is emitted. GUI
    // thread; the program's end calls it before it waits for the work of closed pages.
    void Close();
    // Refreshes the remote locator, and starts a connection attempt when there is no client;
    // never waits for one, never throws. True only once the connection's first request has
    // been answered.
    bool CheckConnection();
    // Checks the connection first; the locator counted, or null without an established one.
    ura::objptr_t<ura::IServiceLocator> GetRemoteServiceLocator();
    // The role bits the service grants; 0 on any failure.
    qint32 GetUserRole();
    bool HasDeletedLibsInProcessMaps();

    // Read by the restart checker's thread.
    static bool WereDeletedLibsFound();

    // Notification points for code that holds the connection.
    boost::signals2::signal<void()>& ConnectionLost() { return m_connectionLost; }
    boost::signals2::signal<void()>& ConnectionEstablished() { return m_connectionEstablished; }

Q_SIGNALS:
    void isConnectedToProductChanged();
    void currentUserRoleChanged();

protected Q_SLOTS:
    void onTimer();

private:
    void setIsConnectedToProduct(bool value);
    void setCurrentUserRole(qint32 value);
    void PublishEstablished(std::uint64_t generation, qint32 role);
    void PublishLost();
    qint32 ReadUserRole(const ura::objptr_t<ura::IServiceLocator>& locator);
    // Under m_mutex: starts an attempt unless one runs.
    void StartAttempt();
    // The attempt's thread: connects, installs the client, reads the role, posts a tick.
    void RunAttempt();

    bool m_isConnectedToProduct = false;
    qint32 m_currentUserRole = 0;
    ura::objptr_t<ura::IServiceLocator> m_rootLocator;
    const qel::loader::StartupData& m_startupData;
    std::unique_ptr<qel::remote::UraRemoteClientInitializer> m_remoteClient;
    ura::objptr_t<ura::IServiceLocator> m_remoteServiceLocator;
    bool m_connected = false;
    bool m_closed = false;  // under m_mutex
    QTimer* m_timer = nullptr;
    QMutex m_mutex{QMutex::Recursive};
    // Counts the remote clients built; the current one's number is its identity.
    std::uint64_t m_generation = 0;
    // The connection the last publishing tick saw.
    std::uint64_t m_tickGeneration = 0;
    // Connects and reads the role over the new connection; ends within the connect bound once
    // its client is dropped. Joined only once it has cleared m_attempting, or by Close.
    std::thread m_attempt;
    bool m_attempting = false;
    std::uint64_t m_answeredGeneration = 0;
    qint32 m_answeredRole = 0;
    boost::signals2::signal<void()> m_connectionLost;
    boost::signals2::signal<void()> m_connectionEstablished;
    // The root locator's tracer, else the program's.
    ura::objptr_t<ura::ITracer> m_tracer;
};

}  // namespace qel::gui
