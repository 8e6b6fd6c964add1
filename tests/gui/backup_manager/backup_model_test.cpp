// The storage page's model, worker and rows against a real stand-in service: the round trips
// of load, restore, removal and the product's events, the selection, and the model's end
// while a product call still runs. The model's timer is stopped so that each test decides
// when a pass comes.

#include "gui/backup_manager/backup_model.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "gui/backup_manager/backup_info.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "standin_connection.h"

using qel::gui::BackupModel;
using qel::gui::OneItemInfo;

namespace {

constexpr int kWait = 20000;

// Dates in a fixed form, so that a row's date lines can be read.
class DateFormatTranslator final : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override {
        const QString id = QString::fromUtf8(source);
        if (id == QLatin1String("datetime-format-min")) return QStringLiteral("%Y-%m-%d %H:%M");
        if (id == QLatin1String("datetime-format-day")) return QStringLiteral("%Y-%m-%d");
        return QString();
    }
};

// Follows the worker's thread past the model's end.
class ProbedModel : public BackupModel {
public:
    using BackupModel::BackupModel;
    using BackupModel::WorkerThread;
};

qel::BackupItemInfo Record(std::uint64_t id, const char16_t* path, const char* detectName = "Test.Detect") {
    qel::BackupItemInfo info;
    info.objectId = id;
    info.path = path;
    info.detectName = ura::types::string8_t(detectName);
    info.dangerLevel = 4;
    info.addedTime = 133485408000000000;  // 2024-01-01 00:00 UTC
    info.fileSize = 68;
    return info;
}

QVariant Rows(const std::vector<qel::BackupItemInfo>& records) {
    auto rows = std::make_shared<QList<OneItemInfo>>();
    for (const auto& record : records) rows->append(OneItemInfo(record, 0));
    return QVariant::fromValue(qel::gui::QBackupInfo(rows));
}

}  // namespace

class BackupModelTest : public QObject {
    Q_OBJECT

private:
    vorn::test::CountingAllocator m_allocator;
    std::unique_ptr<vorn::test::RecordingTracer> m_tracer;
    std::unique_ptr<vorn::test::MapServiceLocator> m_local;
    std::unique_ptr<vorn::test::StandinConnection> m_connection;
    // Remote locators the model may still take; below 0 for no limit. At 0 the connection is
    // gone, as when the product stops in the middle of a request.
    std::shared_ptr<std::atomic<int>> m_remoteBudget;

    std::unique_ptr<ProbedModel> MakeModel(int expectedRows, bool withRoot = true) {
        BackupModel::Locators locators;
        locators.root = withRoot ? m_local.get() : nullptr;
        // Counted: a closed page's worker may still ask after the test's connection has gone.
        const ura::objptr_t<ura::IServiceLocator> remote(m_connection->Remote());
        auto budget = m_remoteBudget;
        locators.remote = [remote, budget]() -> ura::objptr_t<ura::IServiceLocator> {
            if (budget->load() == 0) return {};
            if (budget->load() > 0) --*budget;
            return remote;
        };
        auto model = std::make_unique<ProbedModel>(std::move(locators), nullptr);
        for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
        if (expectedRows >= 0) [&] { QTRY_COMPARE_WITH_TIMEOUT(model->backupSize(), expectedRows, kWait); }();
        return model;
    }
    static void Pass(BackupModel& model) { QMetaObject::invokeMethod(&model, "UpdateBackupListInfo"); }
    static std::uint64_t Id(const BackupModel& model, int row) {
        return model.data(model.index(row), BackupModel::objectId).toULongLong();
    }
    static QString Error(const BackupModel& model, int row) {
        return model.data(model.index(row), BackupModel::errorInfo).toString();
    }
    static QStringList Lines(const BackupModel& model, int row) {
        return model.data(model.index(row), BackupModel::additionalInfo).toStringList();
    }
    void Add(int count) { m_connection->Ctl({"backup-add", std::to_string(count)}); }
    // Passes until the rows number `rows`: each pass applies what the events queued.
    static bool PassUntil(BackupModel& model, int rows) {
        QTRY_LOOP_IMPL((Pass(model), model.rowCount() == rows), kWait, 50);
        return model.rowCount() == rows;
    }

private Q_SLOTS:
    void init() {
        m_local.reset();
        m_tracer = std::make_unique<vorn::test::RecordingTracer>();
        m_local = std::make_unique<vorn::test::MapServiceLocator>();
        m_local->Add(ura::IAllocator::iid, &m_allocator);
        m_local->Add(ura::ITracer::iid, m_tracer.get());
        m_connection = std::make_unique<vorn::test::StandinConnection>();
        m_remoteBudget = std::make_shared<std::atomic<int>>(-1);
    }
    void cleanup() { m_connection.reset(); }

    // deviation: closing the page never waits for the worker's call; it ends on its own and its
    // answer goes nowhere. The stand-in still holds the call once the model is gone.
    void closeWhileQueryHeld() {
        Add(3);
        m_connection->Ctl({"latency", "IQeltBackupManager", "3", "1500"});
        auto model = MakeModel(-1);
        QTRY_VERIFY_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})) > 0, kWait);
        model.reset();
        QVERIFY2(std::stoi(m_connection->Ctl({"held"})) > 0, "the model waited for the service's answer");
        QTRY_COMPARE_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})), 0, kWait);
        m_connection->Ctl({"latency", "IQeltBackupManager", "3", "0"});
    }

    // Removal calls carry at most 100 ids; an empty selection makes no call. The busy flag
    // ends in every case, and removed rows go at the pass after their events.
    void removalInChunks_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("calls");
        QTest::newRow("250 objects in three calls") << 250 << 250 << "100 100 50";
        QTest::newRow("exactly one chunk") << 120 << 100 << "100";
        QTest::newRow("nothing selected, no call") << 3 << 0 << "";
    }
    void removalInChunks() {
        QFETCH(int, stored);
        QFETCH(int, selected);
        QFETCH(QString, calls);
        Add(stored);
        auto model = MakeModel(stored);
        for (int row = 0; row < selected; ++row) model->select(row, true);
        QCOMPARE(model->selectCnt(), selected);
        QSignalSpy busy(model.get(), &BackupModel::storageIsBusyChanged);
        model->removeFromBackup();
        QVERIFY(model->storageIsBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!model->storageIsBusy(), kWait);
        QCOMPARE(busy.count(), 2);
        QCOMPARE(QString::fromStdString(m_connection->Ctl({"backup-remove-calls"})).trimmed(), calls);
        QVERIFY(PassUntil(*model, stored - selected));
        QCOMPARE(model->backupSize(), stored - selected);
        QCOMPARE(model->selectCnt(), 0);
    }

    // A failed restore puts its own text on its row only; the restored rows leave with their
    // events.
    void restoreFailureText_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("textId");
        QTest::newRow("file exists") << "0x80010105"
                                     << "storage-Cannot restore. File already exists.";
        QTest::newRow("no directory") << "0x80010103"
                                      << "storage-Cannot restore. Directory does not exist.";
        QTest::newRow("read-only") << "0xA0000003"
                                   << "storage-Cannot restore to read-only filesystem.";
        QTest::newRow("relative path") << "0xA0000004"
                                       << "storage-Cannot restore object without absolute path.";
        QTest::newRow("any other code") << "0x80000046"
                                        << "storage-Cannot restore. Unknown error.";
    }
    void restoreFailureText() {
        QFETCH(QString, code);
        QFETCH(QString, textId);
        Add(3);
        auto model = MakeModel(3);
        const std::uint64_t failing = Id(*model, 1);
        m_connection->Ctl({"backup-fail-restore", std::to_string(failing), code.toStdString()});
        model->selectAll(true);
        model->restoreFromBackup();
        QTRY_VERIFY_WITH_TIMEOUT(!model->storageIsBusy(), kWait);
        QCOMPARE(Error(*model, 0), QString());
        QCOMPARE(Error(*model, 1), qtTrId(textId.toUtf8().constData()));
        QCOMPARE(Error(*model, 2), QString());
        QVERIFY(PassUntil(*model, 1));
        QCOMPARE(Id(*model, 0), failing);
        QCOMPARE(Error(*model, 0), qtTrId(textId.toUtf8().constData()));

        // A new attempt starts clean; the service now lets it through.
        m_connection->Ctl({"backup-fail-restore", std::to_string(failing), "0"});
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        model->restoreFromBackup();
        QCOMPARE(Error(*model, 0), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{BackupModel::errorInfo});
        QVERIFY(PassUntil(*model, 0));
    }

    // The connection gone in the middle of a restore: what failed before keeps its own text,
    // every id not yet tried fails too (never "restored"), and the busy flag ends.
    void restoreLosesConnectionMidway() {
        Add(3);
        auto model = MakeModel(3);
        m_connection->Ctl({"backup-fail-restore", std::to_string(Id(*model, 0)), "0x80010105"});
        model->selectAll(true);
        *m_remoteBudget = 1;
        model->restoreFromBackup();
        QTRY_VERIFY_WITH_TIMEOUT(!model->storageIsBusy(), kWait);
        QCOMPARE(Error(*model, 0), qtTrId("storage-Cannot restore. File already exists."));
        QCOMPARE(Error(*model, 1), qtTrId("storage-Cannot restore. Unknown error."));
        QCOMPARE(Error(*model, 2), qtTrId("storage-Cannot restore. Unknown error."));
        const std::string state = m_connection->Ctl({"state"});
        QVERIFY(state.find(std::to_string(Id(*model, 2))) != std::string::npos);
    }

    // Without a connection from the start nothing loads and nothing follows events, but a
    // request still ends the busy state.
    void busyEndsWithoutConnection_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restore") << true;
        QTest::newRow("remove") << false;
    }
    void busyEndsWithoutConnection() {
        QFETCH(bool, restore);
        *m_remoteBudget = 0;
        auto model = MakeModel(-1);
        QSignalSpy busy(model.get(), &BackupModel::storageIsBusyChanged);
        restore ? model->restoreFromBackup() : model->removeFromBackup();
        QTRY_COMPARE_WITH_TIMEOUT(busy.count(), 2, kWait);
        QVERIFY(!model->storageIsBusy());
        QCOMPARE(model->rowCount(), 0);
    }

    // Without the program's locator the page still loads and acts, but follows no events.
    void withoutRootLocator() {
        Add(2);
        auto model = MakeModel(2, false);
        QVERIFY(model->findChildren<QTimer*>().isEmpty());
        model->select(0, true);
        model->removeFromBackup();
        QTRY_VERIFY_WITH_TIMEOUT(!model->storageIsBusy(), kWait);
        QCOMPARE(QString::fromStdString(m_connection->Ctl({"backup-remove-calls"})).trimmed(), QStringLiteral("1"));
        QCOMPARE(model->rowCount(), 2);
    }

    // The service decides the rights: an auditor's restore fails on each row, its removal is
    // refused and the rows stay.
    void auditorIsRefused_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restore") << true;
        QTest::newRow("remove") << false;
    }
    void auditorIsRefused() {
        QFETCH(bool, restore);
        Add(2);
        m_connection->SetOwnRole(4);
        auto model = MakeModel(2);
        model->selectAll(true);
        restore ? model->restoreFromBackup() : model->removeFromBackup();
        QTRY_VERIFY_WITH_TIMEOUT(!model->storageIsBusy(), kWait);
        const QString expected = restore ? qtTrId("storage-Cannot restore. Unknown error.") : QString();
        QCOMPARE(Error(*model, 0), expected);
        QCOMPARE(Error(*model, 1), expected);
        Pass(*model);
        QCOMPARE(model->rowCount(), 2);
        const std::string state = m_connection->Ctl({"state"});
        for (int row = 0; row < 2; ++row)
            QVERIFY(state.find("\"objectId\" : " + std::to_string(Id(*model, row))) != std::string::npos);
    }

    // Each event kind through the live subscription: restored and removed objects leave at
    // the pass after their event, not before; a saved object arrives after its details.
    void eventsChangeRowsAtPasses_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("restored") << "ObjectRestoredFromBackup" << 1;
        QTest::newRow("removed") << "ObjectRemovedFromBackup" << 1;
        QTest::newRow("removed soon keeps the row") << "BackupObjectRemovedSoon" << 2;
    }
    void eventsChangeRowsAtPasses() {
        QFETCH(QString, event);
        QFETCH(int, rowsAfter);
        Add(2);
        auto model = MakeModel(2);
        QSignalSpy received(model.get(), &BackupModel::eventReceived);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        const QStringList lines = Lines(*model, 1);
        m_connection->Ctl({"inject", event.toStdString(), "ObjectId=u64:" + std::to_string(Id(*model, 1))});
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWait);
        QCoreApplication::processEvents();
        QCOMPARE(model->rowCount(), 2);
        Pass(*model);
        QCOMPARE(model->rowCount(), rowsAfter);
        if (rowsAfter == 2) {
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
            QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{BackupModel::additionalInfo});
            QCOMPARE(Lines(*model, 1), lines);
        }
    }

    // A saved object: one pass asks for its details, a later one inserts it in id order.
    void savedObjectArrives() {
        Add(1);
        auto model = MakeModel(1);
        m_connection->Ctl({"backup-save", "/home/user/new.bin", "Saved.Detect", "2", "1234567"});
        QVERIFY(PassUntil(*model, 2));
        QCOMPARE(model->data(model->index(1), BackupModel::detectName).toString(), QStringLiteral("Saved.Detect"));
        QCOMPARE(model->data(model->index(1), BackupModel::dangerLevel).toInt(), 2);
        QVERIFY(Lines(*model, 1).contains(QStringLiteral("storage-File size: 1234567 B")));
        QCOMPARE(model->backupSize(), 2);
    }

    // Where delivered rows go and which shown rows they replace.
    void deliveredRowsPlacement_data() {
        QTest::addColumn<QVector<qulonglong>>("delivered");
        QTest::addColumn<QVector<int>>("paths");  // index into the path table, -1 for none
        QTest::addColumn<QVector<qulonglong>>("rows");
        QTest::addColumn<int>("selectCnt");
        // Shown: ids 10 (path 0, selected) and 20 (path 1).
        QTest::newRow("smallest id first")
            << QVector<qulonglong>{5} << QVector<int>{2} << QVector<qulonglong>{5, 10, 20} << 1;
        QTest::newRow("largest id last") << QVector<qulonglong>{30} << QVector<int>{2}
                                         << QVector<qulonglong>{10, 20, 30} << 1;
        QTest::newRow("same path replaces, selection drops")
            << QVector<qulonglong>{30} << QVector<int>{0} << QVector<qulonglong>{20, 30} << 0;
        QTest::newRow("same id replaces")
            << QVector<qulonglong>{20} << QVector<int>{2} << QVector<qulonglong>{10, 20} << 1;
        QTest::newRow("rows without a path never replace each other")
            << QVector<qulonglong>{30, 40} << QVector<int>{-1, -1} << QVector<qulonglong>{10, 20, 30, 40} << 1;
    }
    void deliveredRowsPlacement() {
        QFETCH(QVector<qulonglong>, delivered);
        QFETCH(QVector<int>, paths);
        QFETCH(QVector<qulonglong>, rows);
        QFETCH(int, selectCnt);
        const char16_t* table[] = {u"/home/a", u"/home/b", u"/home/c"};
        auto model = MakeModel(0);
        model->FillBackupInfo(Rows({Record(10, table[0]), Record(20, table[1])}));
        model->select(0, true);
        std::vector<qel::BackupItemInfo> records;
        for (int i = 0; i < delivered.size(); ++i)
            records.push_back(Record(delivered[i], paths[i] < 0 ? u"" : table[paths[i]]));
        model->AddBackupItems(Rows(records));
        Pass(*model);
        QVector<qulonglong> shown;
        for (int row = 0; row < model->rowCount(); ++row) shown.append(Id(*model, row));
        QCOMPARE(shown, rows);
        QCOMPARE(model->selectCnt(), selectCnt);
        QCOMPARE(model->backupSize(), rows.size());
    }

    // Selection counts and the tri-state answer; a row outside the list changes nothing.
    void selection() {
        auto model = MakeModel(0);
        QCOMPARE(model->isSelectedAll(), 0);
        model->FillBackupInfo(Rows({Record(1, u"/a"), Record(2, u"/b"), Record(3, u"/c")}));
        QSignalSpy count(model.get(), &BackupModel::selectCntChanged);
        model->select(1, true);
        QCOMPARE(model->selectCnt(), 1);
        QCOMPARE(model->isSelectedAll(), 2);
        model->select(1, true);
        QCOMPARE(count.count(), 1);
        model->select(5, true);
        QCOMPARE(model->isSelected(5), false);
        QCOMPARE(model->selectCnt(), 1);
        model->selectAll(true);
        QCOMPARE(model->selectCnt(), 3);
        QCOMPARE(model->isSelectedAll(), 1);
        model->select(0, false);
        QCOMPARE(model->isSelectedAll(), 2);
        QCOMPARE(model->selectCnt(), 2);
        model->selectAll(false);
        QCOMPARE(model->selectCnt(), 0);
        QCOMPARE(model->isSelectedAll(), 0);
    }

    // The removal-date line follows the storage period, and is missing when the settings
    // cannot be read.
    void removalDateLine_data() {
        QTest::addColumn<QString>("days");
        QTest::addColumn<bool>("settingsFail");
        QTest::addColumn<int>("lines");
        QTest::newRow("30 days") << "30" << false << 4;
        QTest::newRow("kept for ever") << "0" << false << 3;
        QTest::newRow("settings unreadable") << "30" << true << 3;
    }
    void removalDateLine() {
        QFETCH(QString, days);
        QFETCH(bool, settingsFail);
        QFETCH(int, lines);
        m_connection->Ctl({"backup-settings", "0", days.toStdString()});
        if (settingsFail) m_connection->Ctl({"fail", "IServiceManager", "6", "0x80000046"});
        Add(1);
        auto model = MakeModel(1);
        const QStringList shown = Lines(*model, 0);
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.filter(QStringLiteral("storage-Will be removed on: ")).size(), lines == 4 ? 1 : 0);
    }

    // The date lines for every storage period and added time the service can send. Dates are
    // worked out in whole seconds, where no period or time overflows: a far date keeps all the
    // digits of its year, a time before 1970 is shown as itself (floored to its second, so the
    // last tick of 1969 is still 1969), and a negative period gives no removal line, as 0 does.
    void datesFromTheService_data() {
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("addedLine");
        QTest::addColumn<QString>("removalLine");  // empty: no such line
        // Each row pairs one storage period with one added time, so every value of both lists
        // is met with a service started once per row.
        QTest::newRow("kept for ever, added at tick 0") << "0"
                                                        << "0"
                                                        << "storage-Date added:1601-01-01 00:00"
                                                        << "";
        QTest::newRow("one day, added at the last tick of 1969") << "1"
                                                                 << "116444735999999999"
                                                                 << "storage-Date added:1969-12-31 23:59"
                                                                 << "storage-Will be removed on: 1970-01-01";
        QTest::newRow("negative period, added at 2^63 - 1") << "-1"
                                                            << "9223372036854775807"
                                                            << "storage-Date added:30828-09-14 02:48"
                                                            << "";
        QTest::newRow("longest period, added at 2^63") << "2147483647"
                                                       << "9223372036854775808"
                                                       << "storage-Date added:30828-09-14 02:48"
                                                       << "storage-Will be removed on: 5910439-03-25";
        QTest::newRow("most negative period, added at the largest time") << "-2147483648"
                                                                         << "18446744073709551615"
                                                                         << "storage-Date added:60056-05-28 05:36"
                                                                         << "";
        QTest::newRow("longest period, added at the largest time") << "2147483647"
                                                                   << "18446744073709551615"
                                                                   << "storage-Date added:60056-05-28 05:36"
                                                                   << "storage-Will be removed on: 5939666-12-06";
    }
    void datesFromTheService() {
        QFETCH(QString, days);
        QFETCH(QString, added);
        QFETCH(QString, addedLine);
        QFETCH(QString, removalLine);
        qputenv("TZ", "UTC");
        ::tzset();
        m_connection->Ctl({"backup-settings", "0", days.toStdString()});
        const QString saved =
            QString::fromStdString(m_connection->Ctl({"backup-save", "/a", "Test.Detect", "4", "68"}));
        const QString id = saved.trimmed().section(QLatin1Char(' '), 1);
        m_connection->Ctl({"backup-added-time", id.toStdString(), added.toStdString()});
        auto model = MakeModel(1);
        QStringList expected{QStringLiteral("storage-Path:/a"), addedLine};
        if (!removalLine.isEmpty()) expected.append(removalLine);
        expected.append(QStringLiteral("storage-File size: 68 B"));
        QCOMPARE(Lines(*model, 0), expected);
    }

    // A model destroyed while a slow restore runs returns without waiting it out; the
    // restore's answer goes nowhere, ids not yet tried stay stored, and the worker's thread
    // ends and frees itself later.
    void destroyedDuringSlowRestore() {
        Add(3);
        auto model = MakeModel(3);
        const std::string first = std::to_string(Id(*model, 0));
        const std::string third = std::to_string(Id(*model, 2));
        m_connection->Ctl({"latency", "0x52125C7D", "6", "10000"});
        model->selectAll(true);
        model->restoreFromBackup();
        // The service acts at once and only holds the answer back.
        QTRY_VERIFY_WITH_TIMEOUT(m_connection->Ctl({"state"}).find("\"objectId\" : " + first) == std::string::npos,
                                 kWait);
        QPointer<QThread> thread(model->WorkerThread());
        model.reset();
        // The held answer is seconds away: the model did not wait for it.
        QVERIFY(thread && thread->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), kWait);
        QVERIFY(m_connection->Ctl({"state"}).find("\"objectId\" : " + third) != std::string::npos);
    }
};

// Rows built from records: escaped outside text, the lines in order, dates in local time.
class OneItemInfoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pathLine");
        QTest::addColumn<QString>("shownName");
        QTest::newRow("tab and line feed") << QStringLiteral("/a\tb\nc") << "Eicar"
                                           << "storage-Path:/a\\tb\\nc"
                                           << "Eicar";
        QTest::newRow("C1 control") << QString::fromUtf16(u"/x\u0085y") << "Eicar"
                                    << "storage-Path:/x\\u{0085}y"
                                    << "Eicar";
        QTest::newRow("non-ASCII kept") << QString::fromUtf16(u"/home/\u00E9t\u00E9") << "Eicar"
                                        << QString::fromUtf16(u"storage-Path:/home/\u00E9t\u00E9") << "Eicar";
        QTest::newRow("reordering name") << "/a" << QString::fromUtf16(u"exe\u202Etxt") << "storage-Path:/a"
                                         << "exe\\u{202E}txt";
    }
    void lines() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, pathLine);
        QFETCH(QString, shownName);
        qel::BackupItemInfo info = Record(7, u"");
        info.path = ura::types::string16_t(reinterpret_cast<const char16_t*>(path.utf16()),
                                           static_cast<std::size_t>(path.size()));
        info.detectName = ura::types::string8_t(name.toStdString());
        const OneItemInfo row(info, 30);
        QCOMPARE(row.additionalInfo.value(0), pathLine);
        QCOMPARE(row.detectName, shownName);
        QCOMPARE(BackupModel::GetInfoByRole(row, BackupModel::dangerLevel).toInt(), 4);
    }

    void dates() {
        qputenv("TZ", "UTC");
        ::tzset();
        const OneItemInfo row(Record(7, u"/a"), 30);
        QCOMPARE(row.additionalInfo,
                 (QStringList{QStringLiteral("storage-Path:/a"), QStringLiteral("storage-Date added:2024-01-01 00:00"),
                              QStringLiteral("storage-Will be removed on: 2024-01-31"),
                              QStringLiteral("storage-File size: 68 B")}));
        // Only an id, as when the details could not be read.
        qel::BackupItemInfo bare;
        bare.objectId = 9;
        const OneItemInfo idOnly(bare, 0);
        QCOMPARE(idOnly.detectName, QString());
        QCOMPARE(idOnly.additionalInfo,
                 (QStringList{QStringLiteral("storage-Path:"), QStringLiteral("storage-Date added:1601-01-01 00:00"),
                              QStringLiteral("storage-File size: 0 B")}));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    DateFormatTranslator translator;
    QCoreApplication::installTranslator(&translator);
    int status = 0;
    {
        OneItemInfoTest rows;
        status |= QTest::qExec(&rows, argc, argv);
    }
    {
        BackupModelTest model;
        status |= QTest::qExec(&model, argc, argv);
    }
    return status;
}

#include "backup_model_test.moc"
