#pragma once

// PLACEHOLDER until the product connection with its remote client is built: it never connects.
// It gives the QML the two properties it reads and the application object the calls it makes.

#include <QObject>

#include <atomic>

#include "ura/rtl/object.h"

namespace qel::loader {
struct StartupData;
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
    ProductConnection(ura::IServiceLocator* rootLocator, const qel::loader::StartupData& startupData,
                      QObject* parent = nullptr);
    ~ProductConnection() override;

    [[nodiscard]] bool isConnectedToProduct() const { return false; }
    [[nodiscard]] int currentUserRole() const { return UserRole::None; }

    // The service's locator, counted, or null while there is no connection (always, here).
    ura::objptr_t<ura::IServiceLocator> GetRemoteServiceLocator();

    // Whether libraries mapped into this process were deleted from disk; read by the restart
    // checker's thread.
    static bool WereDeletedLibsFound();

Q_SIGNALS:
    void isConnectedToProductChanged();
    void currentUserRoleChanged();

private:
    ura::objptr_t<ura::IServiceLocator> m_rootLocator;
};

}  // namespace qel::gui
