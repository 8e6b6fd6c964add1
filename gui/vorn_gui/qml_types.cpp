#include "gui/vorn_gui/qml_types.h"

#include <QtQml>

#include "gui/common/product_connection.h"
#include "gui/popups/popups_model.h"
#include "gui/reports_manager/reports_data_types.h"
#include "gui/support/support_model.h"

namespace qel::gui {

void RegisterQmlTypes(const QmlTypeLocators& locators) {
    qmlRegisterUncreatableMetaObject(UserRole::staticMetaObject, "yr.qt.userRoles", 1, 0, "UserRoles",
                                     QStringLiteral("instance of this class cannot be created"));
    RegisterReportsDataTypes();
    PopupEventsModel::SetDefaultLocators({locators.root, locators.remote});
    qmlRegisterType<PopupEventsModel>("yr.qt.application.popupEvents", 1, 0, "PopupEventsModel");
    SupportInfoModel::SetDefaultLocators({locators.root, locators.remote});
    qmlRegisterType<SupportInfoModel>("yr.qt.application.supportInfo", 1, 0, "SupportInfoModel");
}

}  // namespace qel::gui
