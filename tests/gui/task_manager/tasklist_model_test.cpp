// The task pages' list model against a real stand-in service on its stepped clock. The model's
// publishing timer is stopped, so each test decides when a tick comes; events still arrive on
// the model's own event thread, so every wait is on a condition, bounded.

#include "gui/task_manager/tasklist_model.h"

#include <json/value.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "counted_root.h"
#include "counting_allocator.h"
#include "framing.h"
#include "gui/common/detached_work.h"
#include "held_slot.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "standin_connection.h"

using qel::gui::TaskListModel;
using vorn::test::StandinConnection;

namespace {

constexpr int kWait = 20000;

// Gives the summary texts their place for the time, as the catalogue does.
class PlaceholderTranslator final : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override {
        const QString id = QString::fromUtf8(source);
        if (id.startsWith(QLatin1String("taskSummary-"))) return id + QStringLiteral(" %1");
        return QString();
    }
};

// What a page reads of one row.
struct Row {
    quint64 id = 0;
    int state = -1;
    int progress = -1;
    bool expanded = false;
    QString name;
    QString path;
    QString result;
    bool resultIsError = false;
    QStringList details;
    QString summary;
};

}  // namespace

class TaskListModelTest : public QObject {
    Q_OBJECT

private:
    PlaceholderTranslator m_translator;
    std::unique_ptr<StandinConnection> m_connection;
    vorn::test::CountingAllocator m_allocator;
    std::unique_ptr<vorn::test::RecordingTracer> m_tracer;
    std::unique_ptr<vorn::test::MapServiceLocator> m_root;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;

    // A model as a page makes it, checked by the item-model tester, its timer stopped.
    std::unique_ptr<TaskListModel> MakeModel(bool scanMode) {
        auto model = std::make_unique<TaskListModel>(m_root.get(), nullptr);
        m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        model->setScanTasksMode(scanMode);
        // The subscription and the first read run on the model's worker.
        if (!Settle(*model)) qWarning("the model's first read never came back");
        StopTimer(*model);
        return model;
    }
    // Until what the model posted to its workers (reads, commands) is back and applied.
    static bool Settle(TaskListModel& model) {
        return QTest::qWaitFor([&model] { return model.Settled(); }, kWait);
    }
    static void StopTimer(TaskListModel& model) {
        for (QTimer* timer : model.findChildren<QTimer*>()) timer->stop();
    }
    static void Tick(TaskListModel& model) { QMetaObject::invokeMethod(&model, "updateVisibleList"); }

    static std::vector<Row> Rows(const TaskListModel& model) {
        std::vector<Row> rows;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r);
            Row row;
            row.id = model.data(i, TaskListModel::taskId).toULongLong();
            row.state = model.data(i, TaskListModel::currentState).toInt();
            row.progress = model.data(i, TaskListModel::progressValue).toInt();
            row.expanded = model.data(i, TaskListModel::showFullInfo).toBool();
            row.name = model.data(i, TaskListModel::nameTemplate).toString();
            row.path = model.data(i, TaskListModel::path).toString();
            row.result = model.data(i, TaskListModel::resultInfo).toString();
            row.resultIsError = model.data(i, TaskListModel::resultIsError).toBool();
            row.details = model.data(i, TaskListModel::progressInfo).toStringList();
            row.summary = model.data(i, TaskListModel::summary).toString();
            rows.push_back(row);
        }
        return rows;
    }
    static std::optional<Row> RowOf(const TaskListModel& model, quint64 id) {
        for (const Row& row : Rows(model))
            if (row.id == id) return row;
        return std::nullopt;
    }
    static std::vector<quint64> Ids(const TaskListModel& model) {
        std::vector<quint64> ids;
        for (const Row& row : Rows(model)) ids.push_back(row.id);
        return ids;
    }
    // Every role of every published row, with the row's task.
    struct Cells {
        std::vector<quint64> ids;
        std::vector<std::vector<QVariant>> values;  // [row][role - nameTemplate]
    };
    static Cells AllCells(const TaskListModel& model) {
        Cells cells;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r);
            cells.ids.push_back(model.data(i, TaskListModel::taskId).toULongLong());
            std::vector<QVariant> values;
            for (int role = TaskListModel::nameTemplate; role <= TaskListModel::notifyMode; ++role)
                values.push_back(model.data(i, role));
            cells.values.push_back(values);
        }
        return cells;
    }
    // The roles of each row whose values differ between two looks at the same rows.
    static std::map<int, QSet<int>> ChangedRoles(const Cells& before, const Cells& after) {
        std::map<int, QSet<int>> changed;
        for (std::size_t r = 0; r < after.values.size(); ++r)
            for (std::size_t k = 0; k < after.values[r].size(); ++k)
                if (before.values[r][k] != after.values[r][k])
                    changed[int(r)].insert(TaskListModel::nameTemplate + int(k));
        return changed;
    }
    // What dataChanged told, by row; a row told twice, or a range of rows, shows as row -1.
    static std::map<int, QSet<int>> ToldRoles(const QSignalSpy& spy) {
        std::map<int, QSet<int>> told;
        for (const QList<QVariant>& signal : spy) {
            const auto first = signal.at(0).value<QModelIndex>();
            const auto last = signal.at(1).value<QModelIndex>();
            const int row = first.row() != last.row() || told.count(first.row()) != 0 ? -1 : first.row();
            const QVector<int> roles = signal.at(2).value<QVector<int>>();
            told[row] += QSet<int>(roles.begin(), roles.end());
        }
        return told;
    }
    static QString Text(const std::map<int, QSet<int>>& rows) {
        QStringList text;
        for (const auto& [row, roles] : rows) {
            QList<int> sorted = roles.values();
            std::sort(sorted.begin(), sorted.end());
            QStringList numbers;
            for (int role : sorted) numbers << QString::number(role);
            text << QStringLiteral("row %1: %2").arg(row).arg(numbers.join(','));
        }
        return text.join(QStringLiteral("; "));
    }

    // Ticks until the published row of the task is in the state.
    static bool PublishedState(TaskListModel& model, quint64 id, int state) {
        Tick(model);
        const std::optional<Row> row = RowOf(model, id);
        return row && row->state == state;
    }
    std::size_t Count(const std::string& text) const {
        const auto texts = m_tracer->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    Json::Value ServiceTask(std::uint64_t id) {
        Json::Value state;
        product_service::codec::ParseDocument(m_connection->Ctl({"state"}), state);
        for (const Json::Value& task : state["product"]["tasks"]["list"])
            if (task["id"].asUInt64() == id) return task;
        for (const Json::Value& task : state["tasks"]["list"])
            if (task["id"].asUInt64() == id) return task;
        return Json::Value();
    }
    bool ServiceHasStatistic(std::uint64_t id) {
        Json::Value state;
        product_service::codec::ParseDocument(m_connection->Ctl({"state"}), state);
        const Json::Value& tasks = state["product"].isMember("tasks") ? state["product"]["tasks"] : state["tasks"];
        for (const Json::Value& statistic : tasks["statistics"])
            if (statistic["id"].asUInt64() == id) return true;
        return false;
    }
    std::string Own(const std::string& name) const { return std::to_string(::getuid()) + ":" + name; }
    // A temporary custom scan that ran to its end and was removed: only its statistics stay.
    std::uint64_t LeftoverScan(const std::string& creator) {
        const std::string out = m_connection->Ctl({"temp-scan", creator, "scope=/srv"});
        const std::uint64_t id = std::stoull(out.substr(out.find_first_of("0123456789")));
        m_connection->Ctl({"step", "20"});
        m_connection->Ctl({"step", "1"});
        return id;
    }

private Q_SLOTS:
    void initTestCase() {
        QCoreApplication::installTranslator(&m_translator);
        qRegisterMetaType<QVector<int>>();
    }
    void init() {
        m_testers.clear();
        m_root.reset();
        m_tracer = std::make_unique<vorn::test::RecordingTracer>();
        m_root = std::make_unique<vorn::test::MapServiceLocator>();
        m_root->Add(ura::IAllocator::iid, &m_allocator);
        m_root->Add(ura::ITracer::iid, m_tracer.get());
        m_connection = std::make_unique<StandinConnection>("empty");
        m_connection->Ctl({"clock", "stepped"});
    }
    // A closed model's work holds the test's tracer and root: it ends before they go.
    void cleanup() {
        m_testers.clear();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed model's work never ended");
        m_connection.reset();
    }

    // Templates must not show as tasks one could start; temporary scans stand first, the
    // newest on top; a custom scan is named for its scopes and shows its first path escaped.
    void listBuildOrderAndTemplates() {
        const std::string first = m_connection->Ctl({"temp-scan", Own("me"), "scope=/a\tb", "scope=/c"});
        const std::string second = m_connection->Ctl({"temp-scan", Own("me"), "scope=/d"});
        auto model = MakeModel(true);
        const std::vector<quint64> ids = Ids(*model);
        QVERIFY(std::find(ids.begin(), ids.end(), 3) == ids.end());
        QVERIFY(std::find(ids.begin(), ids.end(), 19) == ids.end());
        QVERIFY(ids.size() >= 2);
        const std::vector<Row> rows = Rows(*model);
        QVERIFY(rows[0].id > rows[1].id);  // reverse of the fetched (id) order
        QCOMPARE(rows[0].name, QStringLiteral("taskName-Custom scan of one"));
        QCOMPARE(rows[0].path, QStringLiteral("/d"));
        QCOMPARE(rows[1].name, QStringLiteral("taskName-Custom scan of many"));
        QCOMPARE(rows[1].path, QStringLiteral("/a\\tb"));
        for (std::size_t i = 2; i < rows.size(); ++i) QVERIFY(rows[i].id > 0 && rows[i].id < rows[0].id);
    }

    // A task fetched while it stops already shows as finished.
    void stoppingTaskShowsExpandedAtFullProgress() {
        m_connection->Ctl({"task-state", "18", "5"});
        auto model = MakeModel(true);
        const std::optional<Row> row = RowOf(*model, 18);
        QVERIFY(row);
        QCOMPARE(row->progress, 100);
        QVERIFY(row->expanded);
    }

    // A finish the task reached by itself opens its statistics; a stop the user asked for goes
    // through Stopping, and the second change (5 -> 6) is not a finish.
    void finishExpandsStopCollapses() {
        auto model = MakeModel(true);
        model->startTask(22);
        QVERIFY(Settle(*model));
        QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 22, TaskListModel::TaskStateStarted), kWait);
        m_connection->Ctl({"step", "10"});
        QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 22, TaskListModel::TaskStateStopped), kWait);
        std::optional<Row> row = RowOf(*model, 22);
        QCOMPARE(row->progress, 100);
        QVERIFY(row->expanded);

        model->startTask(2);

        QVERIFY(Settle(*model));
        QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 2, TaskListModel::TaskStateStarted), kWait);
        model->stopTask(2);
        QVERIFY(Settle(*model));
        QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 2, TaskListModel::TaskStateStopped), kWait);
        row = RowOf(*model, 2);
        QVERIFY(!row->expanded);
        QCOMPARE(row->details.size(), 2);  // the statistics of the stopped run
    }

    // A start time of 0 is no time: a task running with none read "Running, started 20,000 days
    // ago" (since 1970). A deviation: it reads "unknown"; a stopped one still reads "Never run".
    void summaryOfAZeroStartTime_data() {
        QTest::addColumn<bool>("scanMode");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<quint64>("taskId");
        QTest::addColumn<QString>("summary");
        const QString unknown = QStringLiteral("taskSummary-Running, started one appInfo-unknown");
        QTest::newRow("scan running, no start time")
            << true << QStringList{"task-state", "22", "1"} << quint64(22) << unknown;
        QTest::newRow("update running, no start time")
            << false << QStringList{"task-state", "6", "1"} << quint64(6) << unknown;
        QTest::newRow("scan running, started now")
            << true << QStringList{"start", "22"} << quint64(22)
            << "taskSummary-Running, started one task-description-less-than-a-minute-ago";
        // The translator gives every summary a place; this one takes no time.
        QTest::newRow("scan stopped, never started")
            << true << QStringList{} << quint64(22) << "taskSummary-Never run %1";
    }
    void summaryOfAZeroStartTime() {
        QFETCH(bool, scanMode);
        QFETCH(QStringList, command);
        QFETCH(quint64, taskId);
        QFETCH(QString, summary);
        std::vector<std::string> words;
        for (const QString& word : command) words.push_back(word.toStdString());
        if (!words.empty()) m_connection->Ctl(words);
        auto model = MakeModel(scanMode);
        const std::optional<Row> row = RowOf(*model, taskId);
        QVERIFY(row);
        QCOMPARE(row->summary, summary);
    }

    // The update page learns of a failed update only through the stop event's TaskResult.
    void failedUpdateShowsError_data() {
        QTest::addColumn<bool>("byItself");
        QTest::newRow("update fails on its own") << true;
        QTest::newRow("update stopped by the user") << false;
    }
    void failedUpdateShowsError() {
        QFETCH(bool, byItself);
        auto model = MakeModel(false);
        if (byItself) m_connection->Ctl({"update-fails", "true"});
        model->startTask(6);
        QVERIFY(Settle(*model));
        QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 6, TaskListModel::TaskStateStarted), kWait);
        if (byItself)
            m_connection->Ctl({"step", "6"});
        else
            model->stopTask(6);
        QVERIFY(Settle(*model));
        QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 6, TaskListModel::TaskStateStopped), kWait);
        const std::optional<Row> row = RowOf(*model, 6);
        QCOMPARE(row->result, QStringLiteral("tasklist-Update task failed"));
        QVERIFY(row->resultIsError);
    }

    // Progress of the other page's kind must not move this page's bars.
    void foreignProgressChangesNothing_data() {
        QTest::addColumn<bool>("scanMode");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint64>("id");
        QTest::newRow("scan progress on the update page") << false << "OdsProgressChanged"
                                                          << "ODSProgress" << quint64(6);
        QTest::newRow("update progress on the scan page") << true << "UpdateProgressChanged"
                                                          << "UpdateProgress" << quint64(2);
    }
    void foreignProgressChangesNothing() {
        QFETCH(bool, scanMode);
        QFETCH(QString, event);
        QFETCH(QString, field);
        QFETCH(quint64, id);
        auto model = MakeModel(scanMode);
        Tick(*model);  // what the first tick after the list's build publishes is not this test's
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        m_connection->Ctl(
            {"inject", event.toStdString(), "TaskId=u64:" + std::to_string(id), field.toStdString() + "=u32:55"});
        QTRY_VERIFY_WITH_TIMEOUT(Count("Wrong m_scanTasksMode") >= 1, kWait);
        Tick(*model);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(RowOf(*model, id)->progress, 0);
    }

    // A burst of progress reaches the view once per tick, as the row's one changed role, and a
    // tick without changes sends nothing; the stored value is the low byte of the event's number.
    void oneChangePerTick() {
        auto model = MakeModel(true);
        Tick(*model);
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        for (int p : {10, 20, 30, 256 + 40})
            m_connection->Ctl({"inject", "OdsProgressChanged", "TaskId=u64:2", "ODSProgress=u32:" + std::to_string(p)});
        QTRY_VERIFY_WITH_TIMEOUT(Count("Update m_progressValue 30->40") == 1, kWait);
        QCOMPARE(changed.count(), 0);  // nothing reaches the view between ticks
        Tick(*model);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(2).value<QVector<int>>(), QVector<int>{TaskListModel::progressValue});
        QCOMPARE(RowOf(*model, 2)->progress, 40);
        Tick(*model);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 1);
    }

    // A publication that keeps the same tasks in the same order changes the rows in place, each
    // row told once with exactly the roles the view reads differently: a reset made every
    // delegate anew each second a scan ran, and a click pressed before it was lost. One whose
    // tasks came, went or moved replaces the rows in one reset.
    void publicationInPlaceOnlyForTheSameTasks_data() {
        QTest::addColumn<QStringList>("changes");  // control commands, one a line
        QTest::addColumn<QString>("handled");      // the trace line of the model taking each up
        QTest::addColumn<bool>("reset");
        QTest::addColumn<quint64>("id");  // in place: this task's row changes in at least roles
        QTest::addColumn<QList<int>>("roles");
        QTest::newRow("a scan's progress")
            << QStringList{"inject OdsProgressChanged TaskId=u64:2 ODSProgress=u32:33"}
            << "Update m_progressValue 0->33" << false << quint64(2) << QList<int>{TaskListModel::progressValue};
        QTest::newRow("a scan starts") << QStringList{"start 2"} << "->1 for task 2" << false << quint64(2)
                                       << QList<int>{TaskListModel::currentState, TaskListModel::summary};
        QTest::newRow("progress that changes nothing")
            << QStringList{"inject OdsProgressChanged TaskId=u64:2 ODSProgress=u32:0"} << "Update m_progressValue 0->0"
            << false << quint64(0) << QList<int>{};
        QTest::newRow("a custom scan comes first")
            << QStringList{"temp-scan " + QString::fromStdString(Own("me")) + " scope=/srv"} << "Push front task"
            << true << quint64(0) << QList<int>{};
        QTest::newRow("a task goes") << QStringList{"inject TaskDeleted TaskId=u64:22"} << "Delete task 22" << true
                                     << quint64(0) << QList<int>{};
        QTest::newRow("a task moves to the end")
            << QStringList{"inject TaskDeleted TaskId=u64:2", "inject TaskCreated TaskId=u64:2"} << "Push back task 2"
            << true << quint64(0) << QList<int>{};
    }
    void publicationInPlaceOnlyForTheSameTasks() {
        QFETCH(QStringList, changes);
        QFETCH(QString, handled);
        QFETCH(bool, reset);
        QFETCH(quint64, id);
        QFETCH(QList<int>, roles);
        auto model = MakeModel(true);
        Tick(*model);  // what the first tick after the list's build publishes is not this test's
        const Cells before = AllCells(*model);
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        const std::size_t handledBefore = Count(handled.toStdString());
        for (const QString& change : changes) {
            std::vector<std::string> words;
            for (const QString& word : change.split(' ')) words.push_back(word.toStdString());
            m_connection->Ctl(words);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(Count(handled.toStdString()) > handledBefore, "the model never took the change up",
                                  kWait);
        Tick(*model);
        const Cells after = AllCells(*model);
        if (reset) {
            QCOMPARE(resets.count(), 1);
            QCOMPARE(changed.count(), 0);
            QVERIFY(before.ids != after.ids);
            return;
        }
        QCOMPARE(resets.count(), 0);
        QCOMPARE(after.ids, before.ids);
        const std::map<int, QSet<int>> told = ToldRoles(changed);
        QCOMPARE(Text(told), Text(ChangedRoles(before, after)));
        if (roles.isEmpty()) {
            QCOMPARE(changed.count(), 0);
            return;
        }
        const int row = int(std::find(after.ids.begin(), after.ids.end(), id) - after.ids.begin());
        QVERIFY(told.count(row) == 1);
        for (int role : roles) QVERIFY2(told.at(row).contains(role), qPrintable(QString::number(role)));
    }

    // Removing a finished custom scan's statistics takes its row at once, without a reset
    // that would rebuild every delegate.
    void deleteStatisticsOnlyRowRemovesOneRow() {
        const std::uint64_t id = LeftoverScan(Own("me"));
        QVERIFY(ServiceHasStatistic(id));
        auto model = MakeModel(true);
        QVERIFY(RowOf(*model, id));
        const int before = model->rowCount();
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        model->deleteTask(id);
        QVERIFY(Settle(*model));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model->rowCount(), before - 1);
        QVERIFY(!RowOf(*model, id));
        QVERIFY(!ServiceHasStatistic(id));
    }

    // The delete cross on a finished temporary scan the service still holds takes the task and
    // its row at once; the row once stayed until the page was closed, and neither the task's own
    // deletion event nor the next publication may bring it back.
    void deletedTemporaryScanLeavesBothLists_data() {
        QTest::addColumn<bool>("droppedByService");
        QTest::newRow("the service still has the task") << false;
        // The service drops a finished temporary task on its own; the row it leaves behind
        // must still go when the user deletes it.
        QTest::newRow("the service has dropped the task") << true;
    }
    void deletedTemporaryScanLeavesBothLists() {
        QFETCH(bool, droppedByService);
        const std::string created = m_connection->Ctl({"temp-scan", Own("me"), "scope=/srv"});
        const std::uint64_t id = std::stoull(created);
        m_connection->Ctl({"step", "20"});  // runs to its end; the service drops it at the next step
        QVERIFY(!ServiceTask(id).isNull());
        auto model = MakeModel(true);
        QVERIFY(RowOf(*model, id));
        if (droppedByService) {
            const std::size_t kept = Count("Keep temporary task");
            m_connection->Ctl({"step", "20"});
            QVERIFY(ServiceTask(id).isNull());
            QTRY_VERIFY2_WITH_TIMEOUT(Count("Keep temporary task") > kept,
                                      "the task's deletion event never reached the model", kWait);
            Tick(*model);
            QVERIFY(RowOf(*model, id));
        }
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        const std::size_t keptBefore = Count("Keep temporary task");
        model->deleteTask(id);
        QVERIFY(Settle(*model));
        QCOMPARE(removed.count(), 1);
        QVERIFY(!RowOf(*model, id));
        QVERIFY(ServiceTask(id).isNull());
        QCOMPARE(Count("cannot remove task: "), std::size_t(0));
        if (!droppedByService) {
            // The deletion is asked with the model's lock released, so its event may reach the
            // model before the answer (the row is kept for the moment) or after (no row left).
            const std::string noRow = "There is not task " + std::to_string(id) + " in m_realList";
            QTRY_VERIFY2_WITH_TIMEOUT(Count(noRow) == 1 || Count("Keep temporary task") > keptBefore,
                                      "the task's deletion event never reached the model", kWait);
        }
        Tick(*model);
        QVERIFY(!RowOf(*model, id));
    }

    // A deletion the service refuses leaves the row where it was.
    void refusedDeleteKeepsRow() {
        const std::uint64_t id = LeftoverScan("4242:someone");
        m_connection->SetOwnRole(4);
        auto model = MakeModel(true);
        QVERIFY(RowOf(*model, id));
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        model->deleteTask(id);
        QVERIFY(Settle(*model));
        QCOMPARE(removed.count(), 0);
        QVERIFY(RowOf(*model, id));
        QCOMPARE(Count("cannot remove task: "), std::size_t(1));
        QVERIFY(ServiceHasStatistic(id));
    }

    // deviation: closing a task page never waits for a handler's call, nor for the clean-up of
    // finished scans; both end on their own and drop what they read. The stand-in still holds
    // the call once the model is gone, and the late answer touches nothing of it (the
    // sanitizers watch).
    void closeWhileHandlerHeld_data() {
        QTest::addColumn<bool>("scanMode");
        QTest::newRow("update page") << false;
        QTest::newRow("scan page, with its clean-up") << true;
    }
    void closeWhileHandlerHeld() {
        QFETCH(bool, scanMode);
        auto model = MakeModel(scanMode);
        const auto held = [this] { return std::stoi(m_connection->Ctl({"held"})); };
        vorn::test::HeldSlot heldCall(*m_connection, "IQelTaskManager", "3");
        m_connection->Ctl({"task-state", "12", "6"});
        QTRY_VERIFY_WITH_TIMEOUT(held() > 0, kWait);
        m_testers.clear();
        model.reset();
        QVERIFY2(held() > 0, "the model waited for the service's answer");
        heldCall.Release();
        QTRY_COMPARE_WITH_TIMEOUT(held(), 0, kWait);
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's work never ended");
    }

    // The page opens, and its buttons act, while the service holds the call: the GUI thread is
    // back at once and the answer is applied when it comes. Before, making the page (its list
    // read) and each click returned only with the service's answer: 1.4-5.7 s of a frozen
    // window with one slow slot.
    void guiThreadNeverWaitsForAHeldCall_data() {
        QTest::addColumn<bool>("command");
        QTest::addColumn<QString>("slot");
        QTest::newRow("opening the page (the list read)") << false << QStringLiteral("3");
        QTest::newRow("a click (starting the update)") << true << QStringLiteral("14");
    }
    void guiThreadNeverWaitsForAHeldCall() {
        QFETCH(bool, command);
        QFETCH(QString, slot);
        const auto held = [this] { return std::stoi(m_connection->Ctl({"held"})); };
        std::unique_ptr<TaskListModel> model =
            command ? MakeModel(false) : std::make_unique<TaskListModel>(m_root.get(), nullptr);
        vorn::test::HeldSlot heldCall(*m_connection, "IQelTaskManager", slot.toStdString());
        if (command)
            model->startTask(6);
        else
            model->setScanTasksMode(false);
        QTRY_VERIFY2_WITH_TIMEOUT(held() == 1, "the GUI thread was not back while the service held the call", kWait);
        QVERIFY(!model->Settled());
        heldCall.Release();
        QVERIFY(Settle(*model));
        StopTimer(*model);
        if (command) {
            QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 6, TaskListModel::TaskStateStarted), kWait);
        } else {
            QVERIFY(RowOf(*model, 6));
        }
    }

    // Closing the page while its list read or a click waits on the service: the destructor
    // returns at once; the worker's job, the unsubscription after it and the click's command end
    // on their own, holding what they touch, while the owner frees the root and the tracer right
    // after the model (the sanitizer watches the rest).
    void closeWhileWorkHeld_data() { guiThreadNeverWaitsForAHeldCall_data(); }
    void closeWhileWorkHeld() {
        QFETCH(bool, command);
        QFETCH(QString, slot);
        const auto held = [this] { return std::stoi(m_connection->Ctl({"held"})); };
        auto [tracer, root] = vorn::test::MakeCountedRoot(&m_allocator);
        auto model = std::make_unique<TaskListModel>(root.get(), nullptr);
        if (command) {
            model->setScanTasksMode(false);
            QVERIFY(Settle(*model));
        }
        vorn::test::HeldSlot heldCall(*m_connection, "IQelTaskManager", slot.toStdString());
        if (command)
            model->startTask(6);
        else
            model->setScanTasksMode(false);
        QTRY_VERIFY2_WITH_TIMEOUT(held() == 1, "the call never reached the service", kWait);
        model.reset();
        QVERIFY2(held() == 1, "the destructor waited for the held call");
        tracer.reset();
        root.reset();
        heldCall.Release();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's work never ended");
        QCOMPARE(held(), 0);
        if (command) QCOMPARE(ServiceTask(6)["state"].asInt(), int(TaskListModel::TaskStateStarted));
    }

    // A rollback that starts makes the update page read the databases' state for its update
    // rows. That read once ran under the model's lock: closing the page deleted the model with
    // the lock held and the handler unlocked freed memory afterwards (the mutex shim linked into
    // this test shows that to the sanitizer), and a view's read of the rows waited for the call.
    void rollbackCallHoldsNoModelLock_data() {
        QTest::addColumn<bool>("viewReads");
        QTest::newRow("the page closes") << false;
        QTest::newRow("the view reads, then the page closes") << true;
    }
    void rollbackCallHoldsNoModelLock() {
        QFETCH(bool, viewReads);
        auto model = MakeModel(false);
        QVERIFY(RowOf(*model, 6));
        const auto held = [this] { return std::stoi(m_connection->Ctl({"held"})); };
        vorn::test::HeldSlot heldCall(*m_connection, "IAppInfoProvider", "3");
        m_connection->Ctl({"task-state", "7", "1"});
        QTRY_VERIFY2_WITH_TIMEOUT(held() > 0, "the rollback's handler never asked for the databases' state", kWait);
        if (viewReads) {
            QVERIFY(model->rowCount() > 0);
            QVERIFY(model->data(model->index(0), TaskListModel::taskId).isValid());
            QVERIFY2(held() > 0, "the view's read waited for the handler's call");
        }
        m_testers.clear();
        model.reset();
        QVERIFY2(held() > 0, "the model waited for the service's answer");
        heldCall.Release();
        QTRY_COMPARE_WITH_TIMEOUT(held(), 0, kWait);
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's work never ended");
    }

    // The list is rebuilt with the model's lock released, so the event thread goes on meanwhile
    // and what it handles changes the list being replaced: such a rebuild is read again on the
    // next tick, and the change the event told of is not lost.
    void eventDuringRebuildIsNotLost() {
        const auto held = [this] { return std::stoi(m_connection->Ctl({"held"})); };
        // Each stopped scan's statistics are read as its row is built: held, the build is slow.
        m_connection->Ctl({"latency", "IQelTaskManager", "23", "700"});
        std::atomic<int> handledDuringBuild{-1};
        std::thread eventSide([&] {
            for (int waited = 0; held() == 0 && waited < kWait; waited += 5) QThread::msleep(5);
            m_connection->Ctl({"task-state", "2", "1"});
            const std::string handled = "There is not task 2 in m_realList";
            for (int waited = 0; Count(handled) == 0 && Count("Update state") == 0 && waited < kWait; waited += 5)
                QThread::msleep(5);
            handledDuringBuild = held() > 0 ? 1 : 0;
        });
        auto model = MakeModel(true);
        eventSide.join();
        m_connection->Ctl({"latency", "IQelTaskManager", "23", "0"});
        QVERIFY2(handledDuringBuild == 1, "the event was not handled while the list was built");
        QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 2, TaskListModel::TaskStateStarted), kWait);
    }

    // Closing the scan page clears every leftover it may clear, also after one it may not.
    void closingScanPageDeletesEveryLeftover() {
        const std::uint64_t foreign = LeftoverScan("4242:someone");
        const std::uint64_t own = LeftoverScan(Own("me"));
        QVERIFY(foreign < own);  // the refused one comes first
        m_connection->SetOwnRole(2);
        auto model = MakeModel(true);
        model.reset();
        // The clean-up runs once the page has gone, off the GUI thread.
        QVERIFY(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)));
        QVERIFY(!ServiceHasStatistic(own));
        QVERIFY(ServiceHasStatistic(foreign));
        QVERIFY(Count("Cannot delete task statistics of task ") >= 1);
    }

    // The rollback link follows the product: available after an update, gone while the
    // rollback runs, the outcome text after it; a repeated outcome is announced once.
    void rollbackFollowsEvents() {
        m_connection->Ctl({"rollback-available", "yes"});
        auto model = MakeModel(false);
        QVERIFY(model->isRollbackAvailable());
        QSignalSpy status(model.get(), &TaskListModel::rollbackStatusChanged);
        model->rollbackUpdate();
        QVERIFY(Settle(*model));
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRollbackAvailable(), kWait);
        m_connection->Ctl({"step", "4"});
        QTRY_COMPARE_WITH_TIMEOUT(model->rollbackStatus(), QStringLiteral("reports-Database rollback completed"),
                                  kWait);
        QTRY_VERIFY_WITH_TIMEOUT(model->isRollbackAvailable(), kWait);

        status.clear();
        m_connection->Ctl({"inject", "BasesRollbackError"});
        m_connection->Ctl({"inject", "BasesRollbackError"});
        QTRY_COMPARE_WITH_TIMEOUT(Count("OnRollbackError"), std::size_t(2), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(model->rollbackStatus(), QStringLiteral("reports-Databases rollback error"), kWait);
        QCoreApplication::processEvents();
        QCOMPARE(status.count(), 1);
    }

    // The pages never pause or resume; the model's slots still reach the service.
    void pauseAndResume() {
        auto model = MakeModel(true);
        model->startTask(2);
        QVERIFY(Settle(*model));
        QTRY_COMPARE_WITH_TIMEOUT(ServiceTask(2)["state"].asInt(), int(TaskListModel::TaskStateStarted), kWait);
        model->pauseTask(2);
        QVERIFY(Settle(*model));
        QCOMPARE(ServiceTask(2)["state"].asInt(), int(TaskListModel::TaskStateSuspended));
        model->resumeTask(2);
        QVERIFY(Settle(*model));
        QCOMPARE(ServiceTask(2)["state"].asInt(), int(TaskListModel::TaskStateStarted));
    }

    // Statistics that could not be read are not a clean scan: no "0 scanned, nothing detected".
    void unreadableStatisticsAreUnavailable_data() {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("readable");
        QTest::newRow("statistics read") << QStringList() << true;
        QTest::newRow("the service fails the query")
            << QStringList{"fail", "IQelTaskManager", "23", "0x80000046"} << false;
        QTest::newRow("the service answers another record type") << QStringList{"statistic-type", "wrong"} << false;
    }
    void unreadableStatisticsAreUnavailable() {
        QFETCH(QStringList, command);
        QFETCH(bool, readable);
        for (const char* id : {"18", "22"}) m_connection->Ctl({"counter", id, "0", "500"});
        std::vector<std::string> words;
        for (const QString& word : command) words.push_back(word.toStdString());
        if (!words.empty()) m_connection->Ctl(words);
        auto model = MakeModel(true);
        const std::optional<Row> container = RowOf(*model, 18);
        const std::optional<Row> integrity = RowOf(*model, 22);
        QVERIFY(container && integrity);
        if (readable) {
            QCOMPARE(container->details, (QStringList{QStringLiteral("tasklist-objects scanned: 500"),
                                                      QStringLiteral("tasklist-threats detected: 0")}));
            QCOMPARE(container->result, QStringLiteral("taskResult-Nothing detected"));
            return;
        }
        QCOMPARE(container->details, QStringList{QStringLiteral("tasklist-The previous start info is unavailable.")});
        QVERIFY(container->result.isEmpty());
        QVERIFY(integrity->details.isEmpty());
        QVERIFY(integrity->result.isEmpty());
    }

    // A second start of the running update shows its note with the next tick.
    void secondUpdateStartIsPublished() {
        auto model = MakeModel(false);
        model->startTask(6);
        QVERIFY(Settle(*model));
        QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 6, TaskListModel::TaskStateStarted), kWait);
        Tick(*model);
        model->startTask(6);
        QVERIFY(Settle(*model));
        Tick(*model);
        QCOMPARE(RowOf(*model, 6)->result, QStringLiteral("tasklist-Skip second instance of update task"));
        QVERIFY(!RowOf(*model, 6)->resultIsError);
    }

    // An update stop whose result is missing still shows the new state.
    void updateStopWithoutResultIsPublished() {
        auto model = MakeModel(false);
        model->startTask(6);
        QVERIFY(Settle(*model));
        QTRY_VERIFY_WITH_TIMEOUT(PublishedState(*model, 6, TaskListModel::TaskStateStarted), kWait);
        Tick(*model);
        m_connection->Ctl({"inject", "TaskStateChanged", "TaskId=u64:6", "TaskState=i32:6", "TaskType=s16:Update"});
        QTRY_COMPARE_WITH_TIMEOUT(Count("there is no field TaskResult"), std::size_t(1), kWait);
        Tick(*model);
        QCOMPARE(RowOf(*model, 6)->state, int(TaskListModel::TaskStateStopped));
    }

    // A row that cannot be built must not leave the page without its timer.
    void failedRowBuildKeepsTimer() {
        m_connection->Ctl({"fail-lookup", "IAppInfoProvider"});
        auto model = std::make_unique<TaskListModel>(m_root.get(), nullptr);
        model->setScanTasksMode(false);
        QVERIFY(Settle(*model));
        const QList<QTimer*> timers = model->findChildren<QTimer*>();
        QCOMPARE(timers.size(), 1);
        QVERIFY(timers.first()->isActive());
        QVERIFY(Count("setScanTasksMode(bool) ") >= 2);  // the entry and the failure
    }

    // Without a connection nothing is read and nothing ticks.
    void noConnectionNoTimer() {
        m_connection.reset();
        auto model = std::make_unique<TaskListModel>(m_root.get(), nullptr);
        model->setScanTasksMode(true);
        QVERIFY(Settle(*model));
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(model->findChildren<QTimer*>().isEmpty());
    }

    // The view's expand flag survives publication; an unchanged or foreign write is refused.
    void expandSurvivesPublication() {
        auto model = MakeModel(true);
        const QModelIndex first = model->index(0);
        const quint64 id = model->data(first, TaskListModel::taskId).toULongLong();
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(!model->setData(first, true, TaskListModel::summary));
        QVERIFY(!model->setData(model->index(0).sibling(model->rowCount(), 0), true, TaskListModel::showFullInfo));
        QVERIFY(model->setData(first, true, TaskListModel::showFullInfo));
        QVERIFY(!model->setData(first, true, TaskListModel::showFullInfo));
        QCOMPARE(changed.count(), 1);
        Tick(*model);
        QVERIFY(RowOf(*model, id)->expanded);
        QVERIFY(!model->data(first, Qt::DisplayRole).isValid());
        QCOMPARE(model->data(model->index(0), Qt::EditRole), QVariant(true));
        QCOMPARE(model->roleNames().size(), 18);
    }
};

QTEST_GUILESS_MAIN(TaskListModelTest)
#include "tasklist_model_test.moc"
