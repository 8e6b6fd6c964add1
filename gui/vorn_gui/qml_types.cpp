#include "gui/vorn_gui/qml_types.h"

#include <QtQml>

#include "gui/app_info/app_info_model.h"
#include "gui/common/product_connection.h"
#include "gui/popups/popups_model.h"
#include "gui/protection_info/protection_state_model.h"
#include "gui/reports_manager/reports_data_types.h"

namespace qel::gui {

void RegisterQmlTypes(const QmlTypeLocators& locators) {
    qmlRegisterUncreatableMetaObject(UserRole::staticMetaObject, "yr.qt.userRoles", 1, 0, "UserRoles",
                                     QStringLiteral("instance of this class cannot be created"));
    RegisterReportsDataTypes();
    PopupEventsModel::SetDefaultLocators({locators.root, locators.remote});
    qmlRegisterType<PopupEventsModel>("yr.qt.application.popupEvents", 1, 0, "PopupEventsModel");
    ProtectionStateModel::SetDefaultContext({locators.root, locators.remote, {}});
    qmlRegisterType<ProtectionStateModel>("yr.qt.application.protectionStateInfo", 1, 0, "ProtectionStateModel");
    AppInfoModel::SetDefaultContext({locators.root, locators.remote, {}});
    qmlRegisterType<AppInfoModel>("yr.qt.application.appInfo", 1, 0, "AppInfoModel");
}

}  // namespace qel::gui
