// Peers call the product service's interfaces by slot number: a moved slot would call the
// wrong operation across the connection.

#include <gtest/gtest.h>

#include "loader/app_core/procfs.h"
#include "loader/app_core/remoting.h"
#include "remote/interfaces/app_state.h"
#include "remote/interfaces/backup.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/event_subscriber.h"
#include "remote/interfaces/policy.h"
#include "remote/interfaces/product_info.h"
#include "remote/interfaces/task_manager.h"
#include "vtable_slot.h"

namespace {

using vorn::test::SlotOf;

// One row of the slot table. The rows are filled by position, and slot and expected have the same
// type, so the compiler can't tell if the two are swapped.
struct SlotRow {
    // Only a label for the failure message. Nothing ties it to the member named beside it, so a
    // copied row needs both changed.
    const char* name;
    // Worked out from the interface as its header declares it now, so it follows any change made
    // there.
    std::size_t slot;
    // Written by hand as a literal, because a value derived from the header would move together
    // with the slot and the comparison could never fail.
    std::size_t expected;
};

// Compares positions only: a method that keeps its slot but changes its parameters still passes
// here. Renaming or removing a listed method stops the test from compiling, since each row takes
// the member's address.
TEST(ProductServiceInterfaces, SlotsKeepTheirNumbers) {
    // A new virtual method declared between GetTaskSchedule and StartTask would leave the
    // GetTaskSchedule row at 12, but StartTask would give 15 against 14 and StopTask 16 against
    // 15. The first failing row of an interface therefore shows roughly where its order changed.
    // Numbers without a row, such as 13 and 16 of IQelTaskManager, aren't checked: two unlisted
    // methods could trade places unnoticed.
    const SlotRow rows[] = {
        {"IProductInfoProvider::GetCurrentUserRole", SlotOf(&IProductInfoProvider::GetCurrentUserRole), 3},
        {"IEventSubscriber::Subscribe", SlotOf(&qel::IEventSubscriber::Subscribe), 3},
        {"IEventSubscriber::Unsubscribe", SlotOf(&qel::IEventSubscriber::Unsubscribe), 4},
        {"IRemoteEventsReceiver::OnMessageReceive", SlotOf(&qel::IRemoteEventsReceiver::OnMessageReceive), 3},
        {"IRemoteEventsReceiver::GetReceiverName", SlotOf(&qel::IRemoteEventsReceiver::GetReceiverName), 4},
        {"IEventStorer::Query", SlotOf(&IEventStorer::Query), 4},
        {"IQelTaskManager::GetTaskList", SlotOf(&IQelTaskManager::GetTaskList), 3},
        {"IQelTaskManager::SetSettings3", SlotOf(&IQelTaskManager::SetSettings3), 11},
        {"IQelTaskManager::GetTaskSchedule", SlotOf(&IQelTaskManager::GetTaskSchedule), 12},
        {"IQelTaskManager::StartTask", SlotOf(&IQelTaskManager::StartTask), 14},
        {"IQelTaskManager::StopTask", SlotOf(&IQelTaskManager::StopTask), 15},
        {"IQelTaskManager::DeleteTask", SlotOf(&IQelTaskManager::DeleteTask), 17},
        {"IQelTaskManager::PauseTask", SlotOf(&IQelTaskManager::PauseTask), 20},
        {"IQelTaskManager::ResumeTask", SlotOf(&IQelTaskManager::ResumeTask), 21},
        {"IQelTaskManager::GetStatistic", SlotOf(&IQelTaskManager::GetStatistic), 23},
        {"IQelTaskManager::GetStatistics", SlotOf(&IQelTaskManager::GetStatistics), 24},
        {"IQelTaskManager::GetOdsStatistics", SlotOf(&IQelTaskManager::GetOdsStatistics), 25},
        {"IQelTaskManager::DeleteTaskStatistic", SlotOf(&IQelTaskManager::DeleteTaskStatistic), 26},
        {"IPolicyProvider::CanBeStarted", SlotOf(&qel::IPolicyProvider::CanBeStarted), 3},
        {"IPolicyProvider::CanBeStopped", SlotOf(&qel::IPolicyProvider::CanBeStopped), 4},
        {"IPolicyProvider::GetUserTaskPermissions", SlotOf(&qel::IPolicyProvider::GetUserTaskPermissions), 9},
        {"IPolicyManager::GetPolicy", SlotOf(&qel::IPolicyManager::GetPolicy), 5},
        {"IPolicyManager::GetPolicySection", SlotOf(&qel::IPolicyManager::GetPolicySection), 10},
        {"IPolicyMandatorinessProvider::IsMandatory", SlotOf(&qel::IPolicyMandatorinessProvider::IsMandatory), 3},
        {"IAppSettingsHandler::GetAppSettings", SlotOf(&qel::IAppSettingsHandler::GetAppSettings), 3},
        {"IAppSettingsHandler::SetAppSettings", SlotOf(&qel::IAppSettingsHandler::SetAppSettings), 4},
        {"IAppInfoProvider::GetAppInfo", SlotOf(&qel::IAppInfoProvider::GetAppInfo), 3},
        {"IGuiSettingsProvider::ArePopupsDisabled", SlotOf(&qel::IGuiSettingsProvider::ArePopupsDisabled), 3},
        {"ICloudSandboxStatusProvider::IsActive", SlotOf(&ICloudSandboxStatusProvider::IsActive), 3},
        {"IQeltBackupManager::Query", SlotOf(&qel::IQeltBackupManager::Query), 3},
        {"IQeltBackupManager::Restore", SlotOf(&qel::IQeltBackupManager::Restore), 6},
        {"IQeltBackupManager::BackupOverflow", SlotOf(&qel::IQeltBackupManager::BackupOverflow), 7},
        {"IServiceManager::GetServiceSettings2", SlotOf(&app_core::facade::IServiceManager::GetServiceSettings2), 6},
        {"IRemoteConnectionFactory::CreateRemoteRpc", SlotOf(&IRemoteConnectionFactory::CreateRemoteRpc), 3},
        {"IRemoteConnection::GetServiceLocator", SlotOf(&IRemoteConnection::GetServiceLocator), 4},
        {"IRemoteConnection::Close", SlotOf(&IRemoteConnection::Close), 7},
        {"procfs::IParser::GetMaps", SlotOf(&procfs::IParser::GetMaps), 6},
    };
    // EXPECT rather than ASSERT, so the loop goes on after a mismatch and one run names every row
    // that moved, not just the first.
    for (const SlotRow& row : rows) EXPECT_EQ(row.slot, row.expected) << row.name;
}

}  // namespace
