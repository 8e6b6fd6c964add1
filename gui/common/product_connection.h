#pragma once

// The program's one link to the product service. It checks the link every second on the main
// thread and publishes two read-only properties to the QML (context property
// "serviceConnection"); while there is no link it also looks for libraries of this process
// that were deleted from disk by an update, which the restart checker turns into a restart.
//
// Thread rule: the properties, m_connected and the Qt signals belong to the main thread; only
// a tick publishes. GetRemoteServiceLocator may come from any thread; m_mutex (recursive,
// since it holds the mutex around CheckConnection) guards the remote client and its locator.

#include <QMutex>
#include <QObject>
#include <QTimer>
#include <boost/signals2/signal.hpp>
#include <memory>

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

    // Makes sure a connection exists and refreshes the remote locator; never throws.
    bool CheckConnection();
    // Checks the connection first; the locator counted, or null without a connection.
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

    bool m_isConnectedToProduct = false;
    qint32 m_currentUserRole = 0;
    ura::objptr_t<ura::IServiceLocator> m_rootLocator;
    const qel::loader::StartupData& m_startupData;
    std::unique_ptr<qel::remote::UraRemoteClientInitializer> m_remoteClient;
    ura::objptr_t<ura::IServiceLocator> m_remoteServiceLocator;
    bool m_connected = false;
    QTimer* m_timer = nullptr;
    QMutex m_mutex{QMutex::Recursive};
    boost::signals2::signal<void()> m_connectionLost;
    boost::signals2::signal<void()> m_connectionEstablished;
    // The root locator's tracer, else the program's.
    ura::objptr_t<ura::ITracer> m_tracer;
};

}  // namespace qel::gui
