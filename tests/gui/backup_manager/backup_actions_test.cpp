// Backup actions over a real stand-in service: fill level at its edges, lookups by id through
// the children list, the service's codes handed back, refusals, and calls that throw.

#include "gui/backup_manager/backup_actions.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "map_service_locator.h"
#include "standin_connection.h"
#include "ura/rtl/object_factory.h"

namespace {

using qel::gui::BackupActions;
using vorn::test::ScenarioFile;
using vorn::test::StandinConnection;

constexpr ura::result_t kAccessDenied = ura::MakeResult(0x80000045);
constexpr ura::result_t kUnspecified = ura::MakeResult(0x8000004B);
constexpr std::uint64_t kMb = 1024 * 1024;

// Object 900 is stored only inside the first object's children list.
constexpr const char* kStorage = R"({
  "state": {
    "backup": {
      "maxSizeMb": 100,
      "items": [
        {"path": "/home/user/archive.zip", "size": 1000, "children": [900, 901]},
        {"path": "/home/user/b.doc", "size": 5000, "status": "AddedByUser"},
        {"path": "/home/user/c.bin", "size": 7000}
      ]
    }
  }
})";

std::string Narrow(const ura::types::string16_t& text) {
    std::string out;
    for (char16_t c : text.view()) out += static_cast<char>(c);
    return out;
}

// Ids of the backup list by path.
std::map<std::string, std::uint64_t> IdsByPath(BackupActions& actions, ura::IServiceLocator* remote) {
    qel::BackupItems items;
    EXPECT_EQ(actions.Query(remote, items), 0);
    std::map<std::string, std::uint64_t> ids;
    for (const qel::BackupItem& item : items) ids[Narrow(item.path)] = item.objectId;
    return ids;
}

struct FillRow {
    const char* name;
    std::uint32_t limitMb;
    std::vector<std::uint64_t> sizes;
    std::uint32_t percent;
    bool reached;
};

// The percentage rounds down and only above 80 counts as full; without a limit the storage is
// not even listed (a failing list would show).
TEST(BackupActions, FillLevelAtItsEdges) {
    const std::vector<FillRow> rows = {
        {"no limit", 0, {90 * kMb}, 0, false},
        {"empty storage", 100, {}, 0, false},
        {"80 of 100 MiB is not full", 100, {80 * kMb}, 80, false},
        {"81 of 100 MiB is full", 100, {81 * kMb}, 81, true},
        {"80.9 MiB rounds down", 100, {80 * kMb + 9 * kMb / 10}, 80, false},
        {"sizes add up over objects", 100, {40 * kMb, 41 * kMb}, 81, true},
        {"over the limit", 10, {25 * kMb}, 250, true},
        {"sizes beyond 32 bits", 8192, {7000 * kMb}, 85, true},
    };
    for (const FillRow& row : rows) {
        StandinConnection connection;
        connection.Ctl({"backup-settings", std::to_string(row.limitMb), "30"});
        for (std::size_t i = 0; i < row.sizes.size(); ++i)
            connection.Ctl(
                {"backup-save", "/tmp/object-" + std::to_string(i), "Test.Detect", "4", std::to_string(row.sizes[i])});
        if (row.limitMb == 0) connection.Ctl({"fail", "0x52125C7D", "3", "0x80000046"});
        BackupActions actions(nullptr);
        std::uint32_t percent = 12345;
        EXPECT_EQ(actions.GetBackupFillPercentage(connection.Remote(), percent), 0) << row.name;
        EXPECT_EQ(percent, row.percent) << row.name;
        EXPECT_EQ(actions.IsBackupSizeLimitReached(connection.Remote()), row.reached) << row.name;
    }
}

// A storage that cannot be listed is not reported as full.
TEST(BackupActions, FillLevelOfAStorageThatCannotBeListed) {
    StandinConnection connection;
    connection.Ctl({"backup-settings", "1", "30"});
    connection.Ctl({"backup-save", "/tmp/big", "Test.Detect", "4", std::to_string(10 * kMb)});
    connection.Ctl({"fail", "0x52125C7D", "3", "0x80000046"});
    BackupActions actions(nullptr);
    std::uint32_t percent = 7;
    EXPECT_EQ(actions.GetBackupFillPercentage(connection.Remote(), percent), ura::MakeResult(0x80000046));
    EXPECT_EQ(percent, 0u);
    EXPECT_FALSE(actions.IsBackupSizeLimitReached(connection.Remote()));
}

// By id: the object itself, else the object whose children list holds the id; an unknown id,
// or a user-added object outside the backup list, is an error that leaves info alone.
TEST(BackupActions, QueryById) {
    ScenarioFile scenario(kStorage);
    StandinConnection connection(scenario.Path());
    BackupActions actions(nullptr);
    const auto ids = IdsByPath(actions, connection.Remote());
    ASSERT_EQ(ids.size(), 2u) << "the backup list leaves out what the user added";
    const std::uint64_t archive = ids.at("/home/user/archive.zip");

    struct Row {
        const char* name;
        std::uint64_t id;
        ura::result_t result;
        const char* path;  // of the record found; null: info untouched
    };
    const std::vector<Row> rows = {
        {"stored by itself", ids.at("/home/user/c.bin"), 0, "/home/user/c.bin"},
        {"inside another object", 900, 0, "/home/user/archive.zip"},
        {"the container itself", archive, 0, "/home/user/archive.zip"},
        {"not stored", 123456, kUnspecified, nullptr},
    };
    for (const Row& row : rows) {
        qel::BackupItemInfo info;
        info.path = u"untouched";
        EXPECT_EQ(actions.Query(connection.Remote(), row.id, info), row.result) << row.name;
        EXPECT_EQ(Narrow(info.path), row.path ? row.path : "untouched") << row.name;
    }
}

// Remove and Restore hand the service's code back; an empty list makes no call at all (the
// lookup is made to fail, and would show).
TEST(BackupActions, RemoveAndRestoreHandBackTheServiceCode) {
    ScenarioFile scenario(kStorage);
    StandinConnection connection(scenario.Path());
    BackupActions actions(nullptr);
    auto ids = IdsByPath(actions, connection.Remote());
    const std::uint64_t archive = ids.at("/home/user/archive.zip");
    const std::uint64_t object = ids.at("/home/user/c.bin");

    connection.Ctl({"backup-fail-restore", std::to_string(object), "0x80000046"});
    EXPECT_EQ(actions.Restore(connection.Remote(), object), ura::MakeResult(0x80000046));
    connection.Ctl({"backup-fail-remove", std::to_string(archive), "0x80000041"});
    EXPECT_EQ(actions.Remove(connection.Remote(), {archive}), ura::MakeResult(0x80000041));
    EXPECT_EQ(IdsByPath(actions, connection.Remote()).size(), 2u) << "a failed action removed something";

    connection.Ctl({"backup-fail-restore", std::to_string(object), "0"});
    EXPECT_EQ(actions.Restore(connection.Remote(), object), 0);
    ids = IdsByPath(actions, connection.Remote());
    EXPECT_EQ(ids.count("/home/user/c.bin"), 0u);

    connection.Ctl({"fail-lookup", "0x52125C7D"});
    EXPECT_EQ(actions.Remove(connection.Remote(), {}), 0);
}

// A caller whose role the service refuses gets the refusal from every changing action.
TEST(BackupActions, RefusedRoleGetsTheRefusal) {
    ScenarioFile scenario(kStorage);
    StandinConnection connection(scenario.Path());
    BackupActions actions(nullptr);
    const std::uint64_t object = IdsByPath(actions, connection.Remote()).at("/home/user/c.bin");
    connection.SetOwnRole(4);  // auditor: reads only
    EXPECT_EQ(actions.Restore(connection.Remote(), object), kAccessDenied);
    EXPECT_EQ(actions.Remove(connection.Remote(), {object}), kAccessDenied);
    EXPECT_EQ(actions.RemoveAll(connection.Remote()), kAccessDenied);
    EXPECT_EQ(IdsByPath(actions, connection.Remote()).size(), 2u);
}

// A backup manager whose calls throw.
class ThrowingBackupManager : public qel::IQeltBackupManager {
public:
    using interfaces = ura::InterfaceList<qel::IQeltBackupManager>;
    virtual ~ThrowingBackupManager() = default;
    ura::result_t Query(const qel::QueryFilterBackup&, qel::BackupItems&) override { throw std::bad_alloc(); }
    ura::result_t Remove(const qel::QueryFilterBackup&) override { throw std::bad_alloc(); }
    ura::result_t Remove(const ura::types::vector_t<std::uint64_t>&) override { throw std::bad_alloc(); }
    ura::result_t Restore(const qel::QueryFilterBackup&, const ura::types::string16_t&, const UserCred&) override {
        throw std::bad_alloc();
    }
    ura::result_t BackupOverflow() override { return 1; }
};

// A restore or removal that throws must not look done: it answers a failure code, not 1.
TEST(BackupActions, ThrowingCallsAreFailures) {
    auto manager = ura::Object<ThrowingBackupManager, ura::SimpleObjectFactory>::Create();
    vorn::test::MapServiceLocator locator;
    locator.Add(qel::IQeltBackupManager::iid, manager.get());
    BackupActions actions(nullptr);
    EXPECT_LT(actions.Restore(&locator, 5), 0);
    EXPECT_LT(actions.Remove(&locator, {5, 6}), 0);
    EXPECT_LT(actions.RemoveAll(&locator), 0);
}

}  // namespace
