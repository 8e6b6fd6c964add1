/*
 * Makes the interface's C++ types known to the QML engine. The full registration runs the
 * interface-only one first, then goes through the models, handing each the means to reach the
 * service before its type is registered. Those means are stored as defaults of the model classes,
 * so they are shared by the instances QML creates. Both functions should run before QML that
 * imports these modules is loaded.
 */
#include "gui/vorn_gui/qml_types.h"

#include <QtQml>

#include "gui/app_info/app_info_model.h"
#include "gui/backup_manager/backup_model.h"
#include "gui/backup_manager/selected_rows_model.h"
#include "gui/common/product_connection.h"
#include "gui/popups/popups_model.h"
#include "gui/protection_info/protection_state_model.h"
#include "gui/reports_manager/events_list_model.h"
#include "gui/reports_manager/reports_data_types.h"
#include "gui/settings_manager/settings_model.h"
#include "gui/support/support_model.h"
#include "gui/task_manager/tasklist_model.h"
#include "gui/vorn_gui/qml_fonts.h"
#include "gui/vorn_gui/modal_windows.h"
#include "gui/vorn_gui/primary_work_area.h"
#include "gui/vorn_gui/qml_repaint.h"
#include "gui/vorn_gui/window_fit.h"

namespace qel::gui {

void RegisterInterfaceTypes(const QString& language) {
    RegisterFontsSingleton(language);
    RegisterRepaintSingleton();
    WindowFit::RegisterQmlType();
    ModalWindows::RegisterQmlType();
    PrimaryWorkArea::RegisterQmlType();
    // QML can read the enumeration values of this meta-object but not instantiate it; an attempt
    // reports the message given here.
    qmlRegisterUncreatableMetaObject(UserRole::staticMetaObject, "yr.qt.userRoles", 1, 0, "UserRoles",
                                     QStringLiteral("instance of this class cannot be created"));
    // A proxy over whichever storage model the page has, the real one or a test's fake.
    SelectedRowsModel::RegisterQmlType();
}

// QML constructs registered types without arguments, so locators cannot be passed to an instance
// and are set per class instead.
void RegisterQmlTypes(const QmlTypeLocators& locators, const QString& language) {
    RegisterInterfaceTypes(language);
    RegisterReportsDataTypes();
    EventsListModel::SetDefaultLocators(locators);
    PopupEventsModel::SetDefaultLocators(locators);
    qmlRegisterType<PopupEventsModel>("yr.qt.application.popupEvents", 1, 0, "PopupEventsModel");
    SupportInfoModel::SetDefaultLocators(locators);
    qmlRegisterType<SupportInfoModel>("yr.qt.application.supportInfo", 1, 0, "SupportInfoModel");
    // Only the root and remote locators are filled in here; the remaining members are left
    // value-initialized.
    SettingsModel::SetDefaultLocators({locators.root, locators.remote, {}, {}});
    qmlRegisterType<SettingsModel>("yr.qt.application.settings", 1, 0, "SettingsModel");
    TaskListModel::SetDefaultServiceLocator(locators.root);
    qmlRegisterType<TaskListModel>("yr.qt.application.taskList", 1, 0, "TaskListModel");
    ProtectionStateModel::SetDefaultContext({locators.root, locators.remote, {}});
    qmlRegisterType<ProtectionStateModel>("yr.qt.application.protectionStateInfo", 1, 0, "ProtectionStateModel");
    AppInfoModel::SetDefaultContext({locators.root, locators.remote, {}});
    qmlRegisterType<AppInfoModel>("yr.qt.application.appInfo", 1, 0, "AppInfoModel");
    BackupModel::SetDefaultLocators(locators);
    // The QML name differs from the class name here: QML files must write BackupInfoModel.
    qmlRegisterType<BackupModel>("yr.qt.application.backupInfo", 1, 0, "BackupInfoModel");
}

}  // namespace qel::gui
