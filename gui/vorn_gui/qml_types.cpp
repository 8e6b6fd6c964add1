#include "gui/vorn_gui/qml_types.h"

#include <QtQml>

#include "gui/common/product_connection.h"
#include "gui/popups/popups_model.h"
#include "gui/reports_manager/events_list_model.h"
#include "gui/reports_manager/reports_data_types.h"

namespace qel::gui {

void RegisterQmlTypes(const QmlTypeLocators& locators) {
    qmlRegisterUncreatableMetaObject(UserRole::staticMetaObject, "yr.qt.userRoles", 1, 0, "UserRoles",
                                     QStringLiteral("instance of this class cannot be created"));
    RegisterReportsDataTypes();
    EventsListModel::SetDefaultLocators({locators.root, locators.remote});
    PopupEventsModel::SetDefaultLocators({locators.root, locators.remote});
    qmlRegisterType<PopupEventsModel>("yr.qt.application.popupEvents", 1, 0, "PopupEventsModel");
}

}  // namespace qel::gui
