#include "gui/vorn_gui/qml_types.h"

#include <QtQml>

#include "gui/backup_manager/backup_model.h"
#include "gui/common/product_connection.h"
#include "gui/popups/popups_model.h"
#include "gui/reports_manager/reports_data_types.h"

namespace qel::gui {

void RegisterQmlTypes(const QmlTypeLocators& locators) {
    qmlRegisterUncreatableMetaObject(UserRole::staticMetaObject, "yr.qt.userRoles", 1, 0, "UserRoles",
                                     QStringLiteral("instance of this class cannot be created"));
    RegisterReportsDataTypes();
    PopupEventsModel::SetDefaultLocators({locators.root, locators.remote});
    qmlRegisterType<PopupEventsModel>("yr.qt.application.popupEvents", 1, 0, "PopupEventsModel");
    BackupModel::SetDefaultLocators({locators.root, locators.remote});
    qmlRegisterType<BackupModel>("yr.qt.application.backupInfo", 1, 0, "BackupInfoModel");
}

}  // namespace qel::gui
