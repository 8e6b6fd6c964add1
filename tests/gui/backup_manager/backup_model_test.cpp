// The storage page's model, worker and rows against a real stand-in service: the round trips
// of load, restore, removal and the product's events, the selection, and the model's end
// while a product call still runs. The model's timer is stopped so that each test decides
// when a pass comes.

#include "gui/backup_manager/backup_model.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "gated_locator.h"
#include "gui/backup_manager/backup_info.h"
#include "gui/common/detached_work.h"
#include "held_slot.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "standin_connection.h"
#include "thread_switch.h"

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
    using BackupModel::Worker;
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

// A row as a pass sees it: its id, its path (empty for none) and whether it is selected.
struct PlainRow {
    std::uint64_t id = 0;
    std::u16string path;
    bool selected = false;
};

// What one timer pass leaves, done as the page first did it, row by row: each queued removal
// takes the first row of its id; each delivered row replaces the first row of its id, else the
// first of its (non-empty) path, and goes before the first row whose id is not smaller.
std::vector<PlainRow> ReferencePass(std::vector<PlainRow> rows, const std::vector<std::uint64_t>& removals,
                                    const std::vector<PlainRow>& delivered) {
    for (const std::uint64_t id : removals) {
        const auto found = std::find_if(rows.begin(), rows.end(), [id](const PlainRow& r) { return r.id == id; });
        if (found != rows.end()) rows.erase(found);
    }
    for (const PlainRow& item : delivered) {
        auto old = std::find_if(rows.begin(), rows.end(), [&](const PlainRow& r) { return r.id == item.id; });
        if (old == rows.end() && !item.path.empty())
            old = std::find_if(rows.begin(), rows.end(), [&](const PlainRow& r) { return r.path == item.path; });
        if (old != rows.end()) rows.erase(old);
        const auto position =
            std::find_if(rows.begin(), rows.end(), [&](const PlainRow& r) { return r.id >= item.id; });
        rows.insert(position, PlainRow{item.id, item.path, false});
    }
    return rows;
}

std::u16string Numbered(std::u16string prefix, std::uint64_t n) {
    for (const char c : std::to_string(n)) prefix += static_cast<char16_t>(c);
    return prefix;
}

qel::BackupItemInfo Record(const PlainRow& row) {
    qel::BackupItemInfo info = Record(row.id, u"");
    info.path = ura::types::string16_t(row.path.data(), row.path.size());
    return info;
}

qel::Event RemovalEvent(std::uint64_t id) {
    qel::Event event;
    event.eventName = qel::types::EventName::ObjectRemovedFromBackup;
    qel::AdditionalField field;
    field.name = qel::types::AdditionalName::ObjectId;
    field.data = ura::types::variant_t(id);
    event.additionalFields.push_back(field);
    return event;
}

// Follows the model's row signals as a view does, keeping its own copy of the ids: a signal
// that does not describe the change made leaves the copy unlike the model.
class ViewMirror {
public:
    explicit ViewMirror(const BackupModel& model) : m_model(model) {
        Reload();
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 if (m_ids.at(static_cast<std::size_t>(row)) != IdAt(row)) ++m_faults;
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             m_ids.erase(m_ids.begin() + first, m_ids.begin() + last + 1);
                             if (static_cast<int>(m_ids.size()) != m_model.rowCount()) ++m_faults;
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) m_ids.insert(m_ids.begin() + row, IdAt(row));
                             if (static_cast<int>(m_ids.size()) != m_model.rowCount()) ++m_faults;
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] { Reload(); });
    }
    [[nodiscard]] const std::vector<std::uint64_t>& ids() const { return m_ids; }
    [[nodiscard]] int faults() const { return m_faults; }

private:
    [[nodiscard]] std::uint64_t IdAt(int row) const {
        return m_model.data(m_model.index(row), BackupModel::objectId).toULongLong();
    }
    void Reload() {
        m_ids.clear();
        for (int row = 0; row < m_model.rowCount(); ++row) m_ids.push_back(IdAt(row));
    }

    const BackupModel& m_model;
    QObject m_context;
    std::vector<std::uint64_t> m_ids;
    int m_faults = 0;
};

// One pass's input: the rows shown before it, the removals its events queued and the rows
// the worker delivered.
struct PassCase {
    std::vector<PlainRow> shown;
    std::vector<std::uint64_t> removals;
    std::vector<PlainRow> delivered;
};

// Shown rows in no order, paths shared among shown and delivered rows, empty paths, ids
// delivered twice or already shown, removals of ids that are not shown.
PassCase RandomPass(unsigned seed, int shown, int delivered, int removals) {
    std::mt19937 random(seed);
    auto path = [&]() -> std::u16string {
        const int which = static_cast<int>(random() % 40);
        if (which < 6) return {};
        return u"/home/user/file" + std::u16string(1, static_cast<char16_t>(u'A' + which));
    };
    PassCase c;
    std::vector<std::uint64_t> ids(300);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = 10 * (i + 1);
    std::shuffle(ids.begin(), ids.end(), random);
    for (int i = 0; i < shown; ++i) c.shown.push_back({ids[static_cast<std::size_t>(i)], path(), random() % 3 == 0});
    for (int i = 0; i < delivered; ++i) c.delivered.push_back({5 * (1 + random() % 700), path(), false});
    for (int i = 0; i < removals; ++i) c.removals.push_back(10 * (1 + random() % 320));
    return c;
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

    std::unique_ptr<ProbedModel> MakeModel(int expectedRows, bool withRoot = true,
                                           ura::objptr_t<ura::IServiceLocator> remote = {}) {
        BackupModel::Locators locators;
        locators.root = withRoot ? m_local.get() : nullptr;
        // Counted: a closed page's worker may still ask after the test's connection has gone.
        if (!remote) remote = m_connection->Remote();
        auto budget = m_remoteBudget;
        locators.remote = [remote, budget]() -> ura::objptr_t<ura::IServiceLocator> {
            if (budget->load() == 0) return {};
            if (budget->load() > 0) --*budget;
            return remote;
        };
        auto model = std::make_unique<ProbedModel>(std::move(locators), nullptr);
        for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
        if (expectedRows >= 0) {
            [&] { QTRY_COMPARE_WITH_TIMEOUT(model->backupSize(), expectedRows, kWait); }();
            // Events reach the rows once the service holds the subscription.
            if (withRoot) [&] { QVERIFY2(WaitUntilSubscribed(), "the model never followed the service's events"); }();
        }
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
    bool WaitUntilSubscribed() {
        const auto subscribed = [this] { return m_connection->Service().Subscribed("BackupModel"); };
        QTRY_LOOP_IMPL(subscribed(), kWait, 20);
        return subscribed();
    }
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
    void cleanup() {
        m_connection.reset();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed model's work never ended");
    }

    // deviation: closing the page never waits for the worker's call; it ends on its own and its
    // answer goes nowhere. The stand-in still holds the call once the model is gone.
    void closeWhileQueryHeld() {
        Add(3);
        vorn::test::HeldSlot heldCall(*m_connection, "IQeltBackupManager", "3");
        auto model = MakeModel(-1);
        QTRY_VERIFY_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})) > 0, kWait);
        model.reset();
        QVERIFY2(std::stoi(m_connection->Ctl({"held"})) > 0, "the model waited for the service's answer");
        heldCall.Release();
        QTRY_COMPARE_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})), 0, kWait);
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

    // Builds the case's shown rows, queues its removals through the model's own event route
    // and hands it the delivered rows; the pass itself is the caller's.
    std::unique_ptr<ProbedModel> ModelBeforePass(const PassCase& c) {
        auto model = MakeModel(-1);
        // The model's own first load, of the empty storage, would replace the case's rows.
        QSignalSpy loaded(model.get(), &QAbstractItemModel::modelReset);
        [&] { QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kWait); }();
        std::vector<qel::BackupItemInfo> shown;
        for (const PlainRow& row : c.shown) shown.push_back(Record(row));
        model->FillBackupInfo(Rows(shown));
        for (std::size_t row = 0; row < c.shown.size(); ++row)
            if (c.shown[row].selected) model->select(static_cast<int>(row), true);
        QSignalSpy received(model.get(), &BackupModel::eventReceived);
        // In parts the event queue holds: past its bound it drops events and the pass reads
        // the whole storage instead, which is not what these cases are about.
        constexpr std::size_t kPart = 1000;
        for (std::size_t first = 0; first < c.removals.size(); first += kPart) {
            const std::size_t end = std::min(c.removals.size(), first + kPart);
            for (std::size_t i = first; i < end; ++i) model->OnEvent(RemovalEvent(c.removals[i]));
            [&] { QTRY_COMPARE_WITH_TIMEOUT(received.count(), static_cast<int>(end), kWait); }();
        }
        QCoreApplication::processEvents();
        std::vector<qel::BackupItemInfo> delivered;
        for (const PlainRow& row : c.delivered) delivered.push_back(Record(row));
        if (!delivered.empty()) model->AddBackupItems(Rows(delivered));
        return model;
    }
    static void CheckRowsAre(const BackupModel& model, const std::vector<PlainRow>& expected) {
        std::vector<std::uint64_t> shown;
        for (int row = 0; row < model.rowCount(); ++row) shown.push_back(Id(model, row));
        std::vector<std::uint64_t> ids;
        int selected = 0;
        for (const PlainRow& row : expected) {
            ids.push_back(row.id);
            selected += row.selected;
        }
        QCOMPARE(shown, ids);
        QCOMPARE(model.backupSize(), static_cast<int>(ids.size()));
        QCOMPARE(model.selectCnt(), selected);
    }

    // A pass changes the rows in blocks, not one by one, and must leave what placing and
    // removing row by row leaves, wherever the rows go; a view that follows the announced
    // blocks must end with the same rows.
    void passMatchesRowByRow_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("delivered");
        QTest::addColumn<int>("removals");
        QTest::newRow("few deliveries into a shuffled list") << 1u << 40 << 5 << 0;
        QTest::newRow("deliveries and removals") << 2u << 60 << 20 << 10;
        QTest::newRow("deliveries replacing each other") << 3u << 10 << 60 << 3;
        QTest::newRow("into an empty list") << 4u << 0 << 30 << 2;
        QTest::newRow("removals only") << 5u << 80 << 0 << 30;
        QTest::newRow("many scattered changes") << 6u << 250 << 200 << 60;
        QTest::newRow("another shuffle") << 7u << 120 << 80 << 40;
    }
    void passMatchesRowByRow() {
        QFETCH(unsigned, seed);
        QFETCH(int, shown);
        QFETCH(int, delivered);
        QFETCH(int, removals);
        const PassCase c = RandomPass(seed, shown, delivered, removals);
        auto model = ModelBeforePass(c);
        const ViewMirror view(*model);
        Pass(*model);
        const std::vector<PlainRow> expected = ReferencePass(c.shown, c.removals, c.delivered);
        CheckRowsAre(*model, expected);
        QCOMPARE(view.faults(), 0);
        QCOMPARE(view.ids().size(), expected.size());
        for (std::size_t row = 0; row < expected.size(); ++row) QCOMPARE(view.ids()[row], expected[row].id);
    }

    // 2,000 objects arriving at a page of 20,000 took minutes: every row was its own insertion,
    // each searching the whole list. New objects (larger ids) arrive as one block at the end,
    // removed ones leave as one block per contiguous run, and scattered changes in great number
    // make one reset.
    void passSignalsPerBlock_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removes");
        QTest::addColumn<int>("resets");
        QTest::newRow("2000 new objects after 20000") << "append" << 1 << 0 << 0;
        QTest::newRow("10000 removed from the front") << "remove front" << 0 << 1 << 0;
        QTest::newRow("two runs removed, one block arrives in between") << "two runs" << 1 << 2 << 0;
        QTest::newRow("500 objects replaced all over the list") << "scatter" << 0 << 0 << 1;
    }
    void passSignalsPerBlock() {
        QFETCH(QString, shape);
        QFETCH(int, inserts);
        QFETCH(int, removes);
        QFETCH(int, resets);
        // Ids 100 apart, so that new ones fit between two shown rows.
        PassCase c;
        for (std::uint64_t id = 1; id <= 20000; ++id)
            c.shown.push_back({id * 100, Numbered(u"/shown/", id), id % 7 == 0});
        if (shape == QLatin1String("append")) {
            for (std::uint64_t id = 1; id <= 2000; ++id)
                c.delivered.push_back({3000000 + id, Numbered(u"/new/", id), false});
        } else if (shape == QLatin1String("remove front")) {
            for (std::uint64_t id = 1; id <= 10000; ++id) c.removals.push_back(id * 100);
        } else if (shape == QLatin1String("two runs")) {
            for (std::uint64_t id = 100; id < 200; ++id) c.removals.push_back(id * 100);
            for (std::uint64_t id = 300; id < 400; ++id) c.removals.push_back(id * 100);
            for (std::uint64_t id = 1; id <= 10; ++id) c.delivered.push_back({25000 + id, {}, false});
        } else {
            for (std::uint64_t id = 1; id <= 500; ++id)
                c.delivered.push_back({3000000 + id, c.shown[id * 37].path, false});
        }
        auto model = ModelBeforePass(c);
        const ViewMirror view(*model);
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        Pass(*model);
        QCOMPARE(inserted.count(), inserts);
        QCOMPARE(removed.count(), removes);
        QCOMPARE(reset.count(), resets);
        const std::vector<PlainRow> expected = ReferencePass(c.shown, c.removals, c.delivered);
        CheckRowsAre(*model, expected);
        QCOMPARE(view.faults(), 0);
        QCOMPARE(view.ids().size(), expected.size());
        QCOMPARE(view.ids().back(), expected.back().id);
    }

    // Reading the rows must never copy them. The worker's list stays shared until its message
    // is gone, and a loop over it that may write copies all of them first: 35 ms on the GUI
    // thread at every load of 20,000 objects, for counting the selected rows. Each row's path is
    // allocated through a counting allocator, so a copied row shows as an allocation.
    void readingRowsNeverCopiesThem() {
        vorn::test::CountingAllocator paths;
        auto model = MakeModel(0);
        auto rows = std::make_shared<QList<OneItemInfo>>();
        for (std::uint64_t id = 1; id <= 500; ++id) {
            rows->append(OneItemInfo(Record(id, u""), 0));
            rows->last().path = ura::types::string16_t(u"/home/user/Downloads/a path past the inline buffer",
                                                       ura::abi_v1_allocator(&paths));
        }
        // Held here as the worker's message holds it while the model takes it.
        const QVariant delivered = QVariant::fromValue(qel::gui::QBackupInfo(rows));
        const std::size_t allocations = paths.TotalAllocations();
        model->FillBackupInfo(delivered);
        QCOMPARE(model->backupSize(), 500);
        QCOMPARE(model->selectCnt(), 0);
        QCOMPARE(model->isSelectedAll(), 0);
        // A restore of nothing clears no error text and so writes no row.
        model->restoreFromBackup();
        QCOMPARE(paths.TotalAllocations(), allocations);
        QTRY_VERIFY_WITH_TIMEOUT(!model->storageIsBusy(), kWait);
        model.reset();
    }

    // Opening the page never waits for the service's answer to the subscription: that wait
    // froze the window behind the storage's own bulk answer. The stand-in still holds the
    // subscription once the model is made.
    void subscribingNeverWaits() {
        Add(2);
        m_connection->Ctl({"latency", "IEventSubscriber", "3", "1500"});
        auto model = MakeModel(-1);
        QTRY_VERIFY_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})) > 0, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(model->backupSize(), 2, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})), 0, kWait);
        m_connection->Ctl({"latency", "IEventSubscriber", "3", "0"});
        // Made late, it follows the events all the same.
        m_connection->Ctl({"inject", "ObjectRemovedFromBackup", "ObjectId=u64:" + std::to_string(Id(*model, 0))});
        QVERIFY(PassUntil(*model, 1));
    }

    // deviation: an object the service saves while the page opens is shown, however late the
    // page's subscription is made: the page read the storage before it subscribed, and an
    // object saved in between never showed.
    void savedWhileOpeningIsShown() {
        Add(3);
        const auto gated = vorn::test::GatedLocator::Make(m_connection->Remote());
        const auto open = qScopeGuard([&] { gated->Open(); });
        auto model = MakeModel(-1, true, ura::objptr_t<ura::IServiceLocator>(gated.get()));
        QVERIFY(gated->WaitReached(std::chrono::milliseconds(kWait)));
        // Room for a read that would not wait for the subscription.
        QTest::qWaitFor([&] { return model->backupSize() == 3; }, 2000);
        Add(1);
        gated->Open();
        QVERIFY2(WaitUntilSubscribed(), "the model never followed the service's events");
        QVERIFY(PassUntil(*model, 4));
        QCOMPARE(model->backupSize(), 4);
    }

    // deviation: an event that comes while the storage is read waits for the read's answer: the
    // read may be older than the event, and its rows brought the removed object back.
    void eventDuringReadOutlivesTheRead() {
        const std::string added = m_connection->Ctl({"backup-add", "3"});
        const std::string removed = added.substr(6, added.find("..") - 6);  // "added FIRST..LAST"
        vorn::test::HeldSlot heldRead(*m_connection, "IQeltBackupManager", "3");
        auto model = MakeModel(-1);
        QTRY_VERIFY_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})) > 0, kWait);
        QVERIFY2(WaitUntilSubscribed(), "the model never followed the service's events");
        QSignalSpy received(model.get(), &BackupModel::eventReceived);
        m_connection->Ctl({"backup-remove", removed});
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWait);
        Pass(*model);
        heldRead.Release();
        QTRY_COMPARE_WITH_TIMEOUT(model->backupSize(), 3, kWait);
        QVERIFY(PassUntil(*model, 2));
        QVERIFY(Id(*model, 0) != std::stoull(removed));
        QVERIFY(Id(*model, 1) != std::stoull(removed));
    }

    // The service gone while it holds the page's subscription: the read behind it fails and
    // says so.
    void serviceGoneWhileSubscriptionHeld() {
        Add(2);
        vorn::test::HeldSlot held(*m_connection, "IEventSubscriber", "3");
        auto model = MakeModel(-1);
        QTRY_VERIFY_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})) > 0, kWait);
        m_connection->Service().Kill();
        QTRY_VERIFY_WITH_TIMEOUT(model->loadFailed(), kWait);
        QCOMPARE(model->backupSize(), 0);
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
    // An added time of 0 is no time: both dates read "unknown" (a deviation: they read
    // 1601-01-01 00:00 and the day 1601 plus the period), while tick 1 is a time like any other.
    void datesFromTheService_data() {
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("addedLine");
        QTest::addColumn<QString>("removalLine");  // empty: no such line
        // Each row pairs one storage period with one added time, so every value of both lists
        // is met with a service started once per row.
        QTest::newRow("kept for ever, added at tick 0") << "0"
                                                        << "0"
                                                        << "storage-Date added:appInfo-unknown"
                                                        << "";
        QTest::newRow("30 days, added at tick 0") << "30"
                                                  << "0"
                                                  << "storage-Date added:appInfo-unknown"
                                                  << "storage-Will be removed on: appInfo-unknown";
        QTest::newRow("30 days, added at tick 1") << "30"
                                                  << "1"
                                                  << "storage-Date added:1601-01-01 00:00"
                                                  << "storage-Will be removed on: 1601-01-31";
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
    // restore's answer goes nowhere, ids not yet tried stay stored, and the worker and its
    // thread are freed once the call ends, with no event loop running: the program's end and
    // a test run none by then, and a deleteLater left them to the leak checker.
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
        QPointer<QObject> worker(model->Worker());
        model.reset();
        // The held answer is seconds away: the model did not wait for it.
        QVERIFY(thread && thread->isRunning());
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's work never ended");
        QVERIFY2(worker.isNull(), "the worker outlived its call");
        QVERIFY2(thread.isNull(), "the worker's thread outlived its call");
        QVERIFY(m_connection->Ctl({"state"}).find("\"objectId\" : " + third) != std::string::npos);
    }

    // With no thread for its worker (the user's thread limit spent) the storage cannot be read:
    // the model says so, where it stood for an empty storage while 30 objects were stored, and
    // goes without waiting. The next one, with threads to be made again, reads them.
    // deviation: the failure flag is this program's own.
    void workerThatCannotStart() {
        Add(30);
        vorn::test::g_noThreads = true;
        auto failed = MakeModel(-1);
        vorn::test::g_noThreads = false;
        QVERIFY(failed->loadFailed());
        QVERIFY(!failed->WorkerThread()->isRunning());
        QCOMPARE(failed->backupSize(), 0);
        failed.reset();
        auto model = MakeModel(30);
        QVERIFY(!model->loadFailed());
    }

    // A read the service fails reached the page as an empty storage ("No objects in Storage"
    // with objects stored). The model says it could not read; the next change to the storage
    // reads it whole again, and a read that succeeds clears the failure.
    // deviation: the failure flag is this program's own.
    void readThatFails() {
        Add(3);
        m_connection->Ctl({"fail", "IQeltBackupManager", "3", "0x80000040"});
        auto model = MakeModel(-1);
        QSignalSpy failed(model.get(), &BackupModel::loadFailedChanged);
        QTRY_VERIFY_WITH_TIMEOUT(model->loadFailed(), kWait);
        QCOMPARE(model->backupSize(), 0);
        m_connection->Ctl({"fail", "clear"});
        // Added again until the model's subscription, made on a thread of its own, sees one.
        int stored = 3;
        QTRY_LOOP_IMPL((Add(1), ++stored, Pass(*model), model->backupSize() > 0), kWait, 200);
        QVERIFY2(model->backupSize() > 0, "the storage was not read again after it changed");
        QVERIFY(!model->loadFailed());
        QCOMPARE(failed.count(), 2);
        // The whole storage, read again: none of the objects added meanwhile is missing or twice.
        QVERIFY(PassUntil(*model, stored));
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
        QTest::addColumn<QByteArray>("locale");
        QTest::newRow("tab and line feed") << QStringLiteral("/a\tb\nc") << "Eicar"
                                           << "storage-Path:/a\\tb\\nc"
                                           << "Eicar" << QByteArray("C.UTF-8");
        QTest::newRow("C1 control") << QString::fromUtf16(u"/x\u0085y") << "Eicar"
                                    << "storage-Path:/x\\u{0085}y"
                                    << "Eicar" << QByteArray("C.UTF-8");
        QTest::newRow("non-ASCII kept") << QString::fromUtf16(u"/home/\u00E9t\u00E9") << "Eicar"
                                        << QString::fromUtf16(u"storage-Path:/home/\u00E9t\u00E9") << "Eicar"
                                        << QByteArray("C.UTF-8");
        // A locale that cannot write a code point shows "?" for it, past the ASCII ones.
        QTest::newRow("non-ASCII in an ASCII locale") << QString::fromUtf16(u"/home/\u00E9t\u00E9") << "Eicar"
                                                      << "storage-Path:/home/?t?"
                                                      << "Eicar" << QByteArray("C");
        QTest::newRow("reordering name") << "/a" << QString::fromUtf16(u"exe\u202Etxt") << "storage-Path:/a"
                                         << "exe\\u{202E}txt" << QByteArray("C.UTF-8");
    }
    void lines() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, pathLine);
        QFETCH(QString, shownName);
        QFETCH(QByteArray, locale);
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        QVERIFY(std::setlocale(LC_ALL, locale.constData()));
        const auto restore = qScopeGuard([&] { std::setlocale(LC_ALL, previous.c_str()); });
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
        // Only an id, as when the details could not be read: no time, so no date (a deviation:
        // it read 1601-01-01 00:00).
        qel::BackupItemInfo bare;
        bare.objectId = 9;
        const OneItemInfo idOnly(bare, 0);
        QCOMPARE(idOnly.detectName, QString());
        QCOMPARE(idOnly.additionalInfo,
                 (QStringList{QStringLiteral("storage-Path:"), QStringLiteral("storage-Date added:appInfo-unknown"),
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
