// The protection issues list against a real stand-in service, with its timer stopped and its
// clocks stepped by the test: which rows each service state gives, which signals a rebuild
// emits, when a tick rebuilds, that failures stay inside the model, and that the GUI thread
// never waits for the service. A tick rebuilds on the model's worker and publishes later: each
// tick here waits (bounded) until the model has settled. Every text a row shows must have
// English in the catalogue the build makes.

#include "gui/protection_info/protection_state_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/common/detached_work.h"
#include "held_slot.h"
#include "model_fixture.h"
#include "remote_client.h"
#include "text_guard.h"

using qel::gui::ProtectionStateModel;
using Name = qel::types::AdditionalName;
using vorn::test::Field;
using vorn::test::ModelFixture;
using vorn::test::TaskStateEvent;
using Commands = std::vector<std::vector<std::string>>;

Q_DECLARE_METATYPE(Commands)

namespace {

constexpr int kWait = 20000;
constexpr const char* kRebuild = "void qel::gui::ProtectionStateModel::SetProtectionStateInfo()";

// One row as "key|title|description|task|available".
QStringList Rows(const ProtectionStateModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r);
        rows << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(model.data(i, ProtectionStateModel::actionsType).toInt())
                    .arg(model.data(i, ProtectionStateModel::issueTitle).toString(),
                         model.data(i, ProtectionStateModel::issueDescription).toString(),
                         model.data(i, ProtectionStateModel::taskName).toString())
                    .arg(model.data(i, ProtectionStateModel::available).toBool() ? 1 : 0);
    }
    return rows;
}

const QString kNotLoaded = QStringLiteral(
    "1|protectionCenter-Databases are not loaded|protectionCenter-Databases are not loaded description|Update|%1");
const QString kOutOfDate = QStringLiteral(
    "1|protectionCenter-Databases are out of date|protectionCenter-Databases are out of date description|Update|%1");
const QString kTotally = QStringLiteral(
    "1|protectionCenter-Databases are totally out of date|protectionCenter-Databases are totally out of date "
    "description|Update|%1");
const QString kDisabled = QStringLiteral(
    "3|protectionCenter-Protection is disabled|protectionCenter-Protection is disabled "
    "description|File_Threat_Protection|%1");
const QString kNeverScanned = QStringLiteral(
    "4|protectionCenter-Full scan was never started|protectionCenter-Full scan was never started "
    "description|Scan_My_Computer|%1");
const QString kStorage = QStringLiteral(
    "6|protectionCenter-Storage size limit almost reached|protectionCenter-Storage size limit description||1");
const QString kRestart =
    QStringLiteral("7|protectionCenter-Restart is required|protectionCenter-Restart is required description||1");
const QString kPatch = QStringLiteral(
    "7|protectionCenter-Patch is ready to install|protectionCenter-Patch is ready to install description||1");
const QString kAppRestart = QStringLiteral(
    "7|protectionCenter-Application restart is required|protectionCenter-Application restart is required "
    "description||1");

// Gives the running text a place for the time, so that a test sees which time went in.
class StartedPlaceholder final : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override {
        const QString id = QString::fromUtf8(source);
        if (id == QLatin1String("taskSummary-Running, started one")) return id + QStringLiteral(" [%1]");
        return QString();
    }
};

// Every signal a list view reacts to, counted together.
struct ListSpies {
    explicit ListSpies(ProtectionStateModel* model)
        : inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          changed(model, &QAbstractItemModel::dataChanged),
          reset(model, &QAbstractItemModel::modelReset),
          layout(model, &QAbstractItemModel::layoutChanged) {}
    int Total() const { return inserted.count() + removed.count() + changed.count() + reset.count() + layout.count(); }
    QSignalSpy inserted, removed, changed, reset, layout;
};

void Tick(ProtectionStateModel& model) {
    QVERIFY(vorn::test::Settle(model));
    QVERIFY(QMetaObject::invokeMethod(&model, "UpdateProtectionStateInfo"));
    QVERIFY2(vorn::test::Settle(model), "a tick was never published");
}

// Answers the stand-in holds back for their latency.
int Held(ModelFixture& fixture) {
    return std::stoi(fixture.Ctl({"held"}));
}

}  // namespace

class ProtectionStateModelTest : public QObject {
    Q_OBJECT

private:
    static std::unique_ptr<ProtectionStateModel> Make(ModelFixture& fixture) {
        auto model = fixture.Make<ProtectionStateModel>();
        new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest, model.get());
        return model;
    }

    // Installed before the first row: the rows keep their texts for the life of the process.
    std::optional<vorn::test::TextGuard> m_texts;

private Q_SLOTS:
    void initTestCase() {
        m_texts.emplace(QStringLiteral(VORN_TRANSLATION_EN));
        QVERIFY(m_texts->Ok());
        m_texts->WatchArgumentWarnings();
    }
    // The table below reaches every row the list can show: a text without English shows its
    // id to the user.
    void cleanup() {
        app_core::standin::SetCallTimeoutMs(5000);
        const QStringList faults = m_texts->Faults();
        m_texts->Clear();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The rows each service state gives: a wrong rule shows the user an issue that is not
    // there, hides one that is, or offers a task button the policy forbids.
    void rowsFollowTheServiceState_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("ok: nothing to do") << "ok" << Commands{} << QStringList{};
        QTest::newRow("warning: databases out of date") << "warning" << Commands{} << QStringList{kOutOfDate.arg(1)};
        QTest::newRow("critical: protection off, old databases, no full scan")
            << "critical" << Commands{} << QStringList{kTotally.arg(1), kDisabled.arg(1), kNeverScanned.arg(1)};
        QTest::newRow("policy: healthy, nothing to do") << "policy" << Commands{} << QStringList{};
        const std::string uid = std::to_string(::getuid());
        QTest::newRow("policy: no task buttons when local tasks are not the user's")
            << "policy" << Commands{{"role", uid, "2"}, {"bases", "2"}, {"oas", "off"}}
            << QStringList{kOutOfDate.arg(0), kDisabled.arg(0)};
        // A permissions query that fails counts as allowing local task management, whatever
        // the policy, and so never asks for the policy.
        QTest::newRow("policy: a failed permissions query still offers the task buttons")
            << "policy" << Commands{{"fail", "IPolicyProvider", "9", "-2147483574"}, {"bases", "2"}}
            << QStringList{kOutOfDate.arg(1)};
        QTest::newRow("policy: a failed permissions query and an unreadable policy do not fail the rebuild")
            << "policy"
            << Commands{{"fail", "IPolicyProvider", "9", "-2147483574"},
                        {"fail-lookup", "IPolicyManager"},
                        {"bases", "2"},
                        {"oas", "off"}}
            << QStringList{kOutOfDate.arg(1), kDisabled.arg(1)};
        QTest::newRow("no policy: local management off still offers the buttons")
            << "ok" << Commands{{"role", uid, "2"}, {"task-rights", "false", "false"}, {"bases", "2"}}
            << QStringList{kOutOfDate.arg(1)};
        QTest::newRow("databases not loaded: enable and scan are not available")
            << "critical" << Commands{{"bases", "0"}}
            << QStringList{kNotLoaded.arg(1), kDisabled.arg(0), kNeverScanned.arg(0)};
        QTest::newRow("restart 3") << "ok" << Commands{{"restart-state", "3"}} << QStringList{kRestart};
        QTest::newRow("restart 4 is the same row") << "ok" << Commands{{"restart-state", "4"}} << QStringList{kRestart};
        QTest::newRow("patch ready") << "ok" << Commands{{"restart-state", "2"}} << QStringList{kPatch};
        QTest::newRow("application restart") << "ok" << Commands{{"restart-state", "5"}} << QStringList{kAppRestart};
        QTest::newRow("restart 1 is no row") << "ok" << Commands{{"restart-state", "1"}} << QStringList{};
        QTest::newRow("storage overflow") << "ok" << Commands{{"backup-overflow", "0"}} << QStringList{kStorage};
        QTest::newRow("overflow query fails: the fill decides, and it is low")
            << "ok" << Commands{{"backup-overflow", "-2147483574"}} << QStringList{};
        QTest::newRow("full scan hidden from the user: no full-scan row")
            << "critical" << Commands{{"role", uid, "2"}, {"hide-task", "2", "2"}}
            << QStringList{kTotally.arg(1), kDisabled.arg(0)};
    }
    void rowsFollowTheServiceState() {
        QFETCH(QString, scenario);
        QFETCH(Commands, commands);
        QFETCH(QStringList, rows);
        ModelFixture fixture(scenario.toStdString());
        bool reconnect = false;
        for (const auto& command : commands) {
            fixture.Ctl(command);
            reconnect |= command.front() == "role";
        }
        if (reconnect) fixture.Connection().Connect();
        auto model = Make(fixture);
        QCOMPARE(Rows(*model), rows);
    }

    // A start time of 0 is no time: an update running with none read "Running, started 20,000
    // days ago" (since 1970) on the databases row. A deviation: it reads "unknown".
    void runningUpdateStartTime_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("started");
        QTest::newRow("no start time") << "task-state"
                                       << "appInfo-unknown";
        QTest::newRow("started now") << "start"
                                     << "task-description-less-than-a-minute-ago";
    }
    void runningUpdateStartTime() {
        QFETCH(QString, command);
        QFETCH(QString, started);
        ModelFixture fixture("empty");
        // The start's time is the service's wall clock, which the model compares with its own.
        fixture.Clock().wall = std::time(nullptr);
        fixture.Ctl({"clock", "stepped"});
        fixture.Ctl({"bases", "2"});
        if (command == QLatin1String("start"))
            fixture.Ctl({"start", "6"});
        else
            fixture.Ctl({"task-state", "6", "1"});
        // Above the guard's translator, which answers nothing for it.
        StartedPlaceholder placeholder;
        QCoreApplication::installTranslator(&placeholder);
        auto model = Make(fixture);
        const QStringList rows = Rows(*model);
        QCoreApplication::removeTranslator(&placeholder);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first(), QStringLiteral("2|protectionCenter-Databases are out of date|taskSummary-Running, "
                                              "started one [%1]|Update|1")
                                   .arg(started));
    }

    // A rebuild that finds what the list shows must not make the view redraw; a change of one
    // row's availability touches that row and no other.
    void rebuildsEmitOnlyRealChanges() {
        ModelFixture fixture("critical");
        fixture.Ctl({"restart-state", "3"});
        auto model = Make(fixture);
        QCOMPARE(Rows(*model), (QStringList{kTotally.arg(1), kDisabled.arg(1), kNeverScanned.arg(1), kRestart}));
        ListSpies spies(model.get());
        const std::size_t before = fixture.Count(kRebuild);
        model->OnEvent(
            TaskStateEvent({Field(Name::TaskName, ura::types::variant_t(ura::types::string16_t(u"Update")))}));
        Tick(*model);
        QCOMPARE(fixture.Count(kRebuild), before + 1);
        QCOMPARE(spies.Total(), 0);

        // A policy takes the task buttons from a user: the update and full-scan rows change
        // their availability, the others are not touched.
        fixture.Ctl({"role", std::to_string(::getuid()), "2"});
        fixture.Ctl({"policy", "on"});
        fixture.Connection().Connect();
        model->OnEvent(
            TaskStateEvent({Field(Name::TaskName, ura::types::variant_t(ura::types::string16_t(u"Update")))}));
        Tick(*model);
        QCOMPARE(Rows(*model), (QStringList{kTotally.arg(0), kDisabled.arg(0), kNeverScanned.arg(0), kRestart}));
        QCOMPARE(spies.Total(), spies.changed.count());
        QList<int> changedRows;
        for (const QList<QVariant>& signal : spies.changed) {
            const QModelIndex first = signal.at(0).value<QModelIndex>();
            QCOMPARE(signal.at(1).value<QModelIndex>(), first);
            changedRows << first.row();
        }
        std::sort(changedRows.begin(), changedRows.end());
        QCOMPARE(changedRows, (QList<int>{0, 1, 2}));
    }

    // Start and stop update are one slot: a running update replaces the start row by the stop
    // row, and its end brings the start row back; never both at once.
    void runningUpdateSwapsStartAndStopRows() {
        ModelFixture fixture("critical");
        auto model = Make(fixture);
        QCOMPARE(Rows(*model).first(), kTotally.arg(1));
        ListSpies spies(model.get());
        model->startTask(QStringLiteral("Update"));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.Count("OnAppSettingsChanged") + fixture.Count("OnTaskStateChanged") > 0,
                                 kWait);
        QCOMPARE(fixture.ErrorCount("cannot start task"), std::size_t(0));
        Tick(*model);
        const QStringList running = Rows(*model);
        QCOMPARE(running.size(), 3);
        QVERIFY2(running.first().startsWith(
                     QStringLiteral("2|protectionCenter-Databases are totally out of date|taskSummary-Running")),
                 qPrintable(running.first()));
        QVERIFY(!running.join(QLatin1Char('\n')).contains(QStringLiteral("\n1|")));

        // The stand-in's update fails in this scenario, so the databases stay old.
        fixture.Ctl({"step", "3600"});
        model->OnEvent(
            TaskStateEvent({Field(Name::TaskName, ura::types::variant_t(ura::types::string16_t(u"Update")))}));
        Tick(*model);
        QCOMPARE(Rows(*model), (QStringList{kTotally.arg(1), kDisabled.arg(1), kNeverScanned.arg(1)}));
        QVERIFY(spies.inserted.count() >= 2);
        QVERIFY(spies.removed.count() >= 2);
    }

    // Events only stamp; a burst must cost one rebuild at the next tick, and an event that
    // is not the model's business none.
    void eventsBetweenTicksCauseOneRebuild_data() {
        QTest::addColumn<int>("events");
        QTest::addColumn<QString>("taskName");
        QTest::addColumn<int>("rebuilds");
        QTest::newRow("ten update events") << 10 << "Update" << 1;
        QTest::newRow("one full-scan event") << 1 << "Scan_My_Computer" << 1;
        QTest::newRow("another task's events") << 10 << "Custom_Scan_7" << 0;
        QTest::newRow("a name differing in case") << 1 << "update" << 0;
        QTest::newRow("no event") << 0 << "" << 0;
    }
    void eventsBetweenTicksCauseOneRebuild() {
        QFETCH(int, events);
        QFETCH(QString, taskName);
        QFETCH(int, rebuilds);
        ModelFixture fixture("warning");
        auto model = Make(fixture);
        const std::size_t before = fixture.Count(kRebuild);
        for (int i = 0; i < events; ++i)
            QCOMPARE(model->OnEvent(TaskStateEvent({Field(Name::TaskName, ura::types::variant_t(ura::types::string16_t(
                                                                              taskName.toStdU16String().c_str())))})),
                     ura::sOk);
        Tick(*model);
        Tick(*model);
        QCOMPARE(fixture.Count(kRebuild), before + static_cast<std::size_t>(rebuilds));
    }

    // The service's own changes of what the list shows reach it through the events the service
    // announces them with, at the next tick: with the clock standing, the 31 s rebuild never
    // comes, so a change the service kept quiet about is never seen. `ctl oas off` once showed
    // on the main page only at that rebuild, half a minute to a minute later.
    void serviceChangesShowAtTheNextTick_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<Commands>("before");
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("protection off") << "ok" << Commands{} << Commands{{"oas", "off"}}
                                        << QStringList{kDisabled.arg(1)};
        QTest::newRow("protection on") << "critical" << Commands{} << Commands{{"oas", "on"}}
                                       << QStringList{kTotally.arg(1), kNeverScanned.arg(1)};
        QTest::newRow("databases out of date") << "ok" << Commands{} << Commands{{"bases", "2"}}
                                               << QStringList{kOutOfDate.arg(1)};
        QTest::newRow("databases totally out of date") << "ok" << Commands{} << Commands{{"bases", "3"}}
                                                       << QStringList{kTotally.arg(1)};
        QTest::newRow("databases not loaded") << "ok" << Commands{} << Commands{{"bases", "0"}}
                                              << QStringList{kNotLoaded.arg(1)};
        QTest::newRow("databases up to date") << "warning" << Commands{} << Commands{{"bases", "1"}} << QStringList{};
        QTest::newRow("patch ready") << "ok" << Commands{} << Commands{{"restart-state", "2"}} << QStringList{kPatch};
        QTest::newRow("restart required") << "ok" << Commands{} << Commands{{"restart-state", "3"}}
                                          << QStringList{kRestart};
        QTest::newRow("application restart required")
            << "ok" << Commands{} << Commands{{"restart-state", "5"}} << QStringList{kAppRestart};
        QTest::newRow("restart no longer due")
            << "ok" << Commands{{"restart-state", "3"}} << Commands{{"restart-state", "0"}} << QStringList{};
    }
    void serviceChangesShowAtTheNextTick() {
        QFETCH(QString, scenario);
        QFETCH(Commands, before);
        QFETCH(Commands, commands);
        QFETCH(QStringList, rows);
        ModelFixture fixture(scenario.toStdString());
        for (const auto& command : before) fixture.Ctl(command);
        auto model = Make(fixture);
        QVERIFY(Rows(*model) != rows);
        for (const auto& command : commands) fixture.Ctl(command);
        const auto ticked = [&] {
            QMetaObject::invokeMethod(model.get(), "UpdateProtectionStateInfo");
            return vorn::test::Settle(*model) && Rows(*model) == rows;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(ticked(), qPrintable(QStringLiteral("the rows after the service's change: ") +
                                                       Rows(*model).join(QLatin1String("; "))),
                                  kWait);
    }

    // The event thread's stamp once waited for the GUI thread's whole rebuild, its remote calls
    // included, behind the stamp's lock. It goes in at once now, and a stamp made during a
    // rebuild brings the next one.
    void stampDuringARebuildNeverWaitsForItsCalls() {
        ModelFixture fixture("warning");
        auto model = Make(fixture);
        const qel::Event update =
            TaskStateEvent({Field(Name::TaskName, ura::types::variant_t(ura::types::string16_t(u"Update")))});
        QCOMPARE(model->OnEvent(update), ura::sOk);
        const std::size_t before = fixture.Count(kRebuild);
        // Held until the event thread has stamped.
        vorn::test::HeldSlot heldCall(fixture, "IAppInfoProvider", "3");
        std::atomic<int> stampedWhileHeld{-1};
        std::thread eventThread([&] {
            const auto held = [&fixture] { return std::stoi(fixture.Ctl({"held"})); };
            for (int waited = 0; held() == 0 && waited < 20000; waited += 5) QThread::msleep(5);
            model->OnEvent(update);
            stampedWhileHeld = held() > 0 ? 1 : 0;
            heldCall.Release();
        });
        Tick(*model);  // rebuilds, its first call held
        eventThread.join();
        QVERIFY2(stampedWhileHeld != -1, "the rebuild's call was never held");
        QVERIFY2(stampedWhileHeld == 1, "the event thread waited for the rebuild's calls");
        QCOMPARE(fixture.Count(kRebuild), before + 1);
        Tick(*model);
        QCOMPARE(fixture.Count(kRebuild), before + 2);
    }

    // Events the model cannot use: refused with a code, and they ask for no rebuild.
    void unusableEventsAreRefused_data() {
        QTest::addColumn<int>("eventName");
        QTest::addColumn<bool>("withName");
        QTest::addColumn<int>("result");
        QTest::newRow("task event without a task name")
            << int(qel::types::EventName::TaskStateChanged) << false << int(ura::errors::eNotFound);
        QTest::newRow("an event the model does not handle")
            << int(qel::types::EventName::ThreatDetected) << true << int(ura::sFalse);
    }
    void unusableEventsAreRefused() {
        QFETCH(int, eventName);
        QFETCH(bool, withName);
        QFETCH(int, result);
        ModelFixture fixture("ok");
        auto model = Make(fixture);
        qel::Event event = TaskStateEvent({});
        event.eventName = eventName;
        if (withName)
            event.additionalFields.push_back(
                Field(Name::TaskName, ura::types::variant_t(ura::types::string16_t(u"Update"))));
        const std::size_t before = fixture.Count(kRebuild);
        QCOMPARE(model->OnEvent(event), result);
        Tick(*model);
        QCOMPARE(fixture.Count(kRebuild), before);
    }

    // Without events the list is rebuilt when the last rebuild is 31 whole seconds old: at
    // 30 s (or a nanosecond short of 31 s) it is not yet due.
    void quietRebuildComesAt31Seconds_data() {
        QTest::addColumn<qint64>("elapsedNs");
        QTest::addColumn<int>("rebuilds");
        QTest::newRow("30 s") << qint64(30000000000) << 0;
        QTest::newRow("a nanosecond short of 31 s") << qint64(30999999999) << 0;
        QTest::newRow("31 s") << qint64(31000000000) << 1;
    }
    void quietRebuildComesAt31Seconds() {
        QFETCH(qint64, elapsedNs);
        QFETCH(int, rebuilds);
        ModelFixture fixture("ok");
        auto model = Make(fixture);
        const std::size_t before = fixture.Count(kRebuild);
        fixture.Clock().Advance(std::chrono::nanoseconds(elapsedNs));
        Tick(*model);
        QCOMPARE(fixture.Count(kRebuild), before + static_cast<std::size_t>(rebuilds));
        // One second later the rule has fired once in every case: it counts from the last
        // rebuild, so the one just made is not repeated.
        fixture.Clock().Advance(std::chrono::seconds(1));
        Tick(*model);
        QCOMPARE(fixture.Count(kRebuild), before + 1);
    }

    // A task the service refuses to start: traced, nothing shown, no row touched.
    void refusedStartOnlyTraces() {
        ModelFixture fixture("critical");
        auto model = Make(fixture);
        const QStringList rows = Rows(*model);
        ListSpies spies(model.get());
        model->startTask(QStringLiteral("No_Such_Task"));
        model->stopTask(QStringLiteral("No_Such_Task"));
        // deviation: each goes to the service on a thread of its own.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.ErrorCount("cannot start task: "), std::size_t(1), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.ErrorCount("cannot stop task: "), std::size_t(1), kWait);
        QCOMPARE(Rows(*model), rows);
        QCOMPARE(spies.Total(), 0);
    }

    // What the page reads: the role types, names, and nothing for an index that went stale
    // when rows were removed.
    void dataAnswersOnlyWhatItHas() {
        ModelFixture fixture("critical");
        auto model = Make(fixture);
        QCOMPARE(model->rowCount(), 3);
        const QModelIndex last = model->index(2);
        const QHash<int, QByteArray> names = model->roleNames();
        QCOMPARE(names.size(), 6);
        QCOMPARE(names.value(257), QByteArray("issueId"));
        QCOMPARE(names.value(262), QByteArray("available"));
        QCOMPARE(model->data(last, ProtectionStateModel::issueTitle).userType(), int(QMetaType::QString));
        QCOMPARE(model->data(last, ProtectionStateModel::actionsType).userType(), int(QMetaType::Int));
        QCOMPARE(model->data(last, ProtectionStateModel::available).userType(), int(QMetaType::Bool));
        QCOMPARE(model->data(last, ProtectionStateModel::issueId).toInt(), int(ProtectionStateModel::ActionStartScan));
        QVERIFY(!model->data(last, Qt::DisplayRole).isValid());

        fixture.Ctl({"bases", "1"});
        fixture.Ctl({"oas", "on"});
        model->OnEvent(
            TaskStateEvent({Field(Name::TaskName, ura::types::variant_t(ura::types::string16_t(u"Update")))}));
        Tick(*model);
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(!model->data(last, ProtectionStateModel::issueTitle).isValid());
    }

    // deviation: the model makes the calls a tick on the GUI thread would, on its worker. While
    // the service holds one, the GUI thread goes on (here it asks the service what it holds) and
    // a tick meanwhile asks nothing more; the rows come once the answer does. Before, the
    // constructor and the tick returned only with the answer, which the service then no longer
    // held.
    void guiThreadNeverWaitsForAHeldCall_data() {
        QTest::addColumn<bool>("construction");
        QTest::newRow("the constructor's first fill") << true;
        QTest::newRow("a tick's rebuild") << false;
    }
    void guiThreadNeverWaitsForAHeldCall() {
        QFETCH(bool, construction);
        ModelFixture fixture("ok");
        // Longer than the hold, so the call is answered rather than timed out.
        app_core::standin::SetCallTimeoutMs(60000);
        std::unique_ptr<ProtectionStateModel> model;
        if (!construction) {
            model = Make(fixture);
            fixture.Clock().Advance(std::chrono::seconds(31));
        }
        fixture.Ctl({"backup-overflow", "0"});
        // Held until the test has seen a tick meanwhile, not for a time it would wait out.
        vorn::test::HeldSlot heldCall(fixture, "IQeltBackupManager", "7");
        if (construction) {
            model = fixture.MakeUnsettled<ProtectionStateModel>();
            new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                         model.get());
        } else {
            QVERIFY(QMetaObject::invokeMethod(model.get(), "UpdateProtectionStateInfo"));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(Held(fixture) == 1, "the GUI thread was not back while the service held the call",
                                  9000);
        const std::size_t rebuilds = fixture.Count(kRebuild);
        QVERIFY(!model->Settled());
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(QMetaObject::invokeMethod(model.get(), "UpdateProtectionStateInfo"));
        heldCall.Release();
        QVERIFY(vorn::test::Settle(*model));
        QCOMPARE(fixture.Count(kRebuild), rebuilds);
        QCOMPARE(Rows(*model), QStringList{kStorage});
    }

    // A start asked while a rebuild waits for the service reaches the service at once, and the
    // GUI thread waits for neither.
    void startDoesNotWaitBehindARebuild() {
        ModelFixture fixture("critical");
        app_core::standin::SetCallTimeoutMs(60000);
        auto model = Make(fixture);
        // Held until the start has reached the service, not for a time it would wait out.
        vorn::test::HeldSlot heldCall(fixture, "IQeltBackupManager", "7");
        fixture.Clock().Advance(std::chrono::seconds(31));
        QVERIFY(QMetaObject::invokeMethod(model.get(), "UpdateProtectionStateInfo"));
        QTRY_VERIFY_WITH_TIMEOUT(Held(fixture) == 1, 9000);
        model->startTask(QStringLiteral("Update"));
        QTRY_VERIFY2_WITH_TIMEOUT(fixture.Count("OnTaskStateChanged") > 0,
                                  "the start did not reach the service while a rebuild was held", 9000);
        QVERIFY(!model->Settled());
        heldCall.Release();
        QVERIFY(vorn::test::Settle(*model));
    }

    // Closing the page while the service is stopped (it takes bytes and answers nothing): the
    // destructor leaves the unsubscription to work of its own, which ends at once when the
    // program's end closes the connection. Before, the destructor waited on the GUI thread for
    // the unsubscription until its call timed out.
    void closingWhileTheServiceIsStoppedLeavesTheCallBehind() {
        ModelFixture fixture("ok");
        app_core::standin::SetCallTimeoutMs(20000);
        auto model = Make(fixture);
        fixture.Connection().Service().Pause();
        model.reset();
        QVERIFY2(fixture.ErrorCount("Cannot unsubscribe") == 0, "the unsubscription ended before the page went");
        fixture.Connection().Close();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::seconds(10)),
                 "the unsubscription went on after the connection closed");
        QCOMPARE(fixture.ErrorCount("Cannot unsubscribe"), std::size_t(1));
    }

    // The service dies and comes back while the model lives: no exception leaves a tick, the
    // failed rebuild is tried again at the next tick, and the rows are right again.
    void serviceRestartIsSurvived() {
        ModelFixture fixture("critical");
        auto model = Make(fixture);
        const QStringList rows = Rows(*model);
        fixture.LoseService();
        model->OnEvent(
            TaskStateEvent({Field(Name::TaskName, ura::types::variant_t(ura::types::string16_t(u"Update")))}));
        Tick(*model);
        Tick(*model);
        QCOMPARE(fixture.ErrorCount("UpdateProtectionStateInfo"), std::size_t(2));
        QCOMPARE(Rows(*model), rows);

        fixture.RestoreService();
        fixture.Ctl({"oas", "on"});
        Tick(*model);
        QCOMPARE(Rows(*model), (QStringList{kTotally.arg(1), kNeverScanned.arg(1)}));
        // What the page stack builds after the reconnection.
        auto fresh = Make(fixture);
        QCOMPARE(Rows(*fresh), Rows(*model));
    }

    // A model made while the service is away has no rows and no subscription; once the
    // service is back a tick subscribes, rebuilds, and live events reach it.
    void modelMadeWithoutServiceSubscribesLater() {
        ModelFixture fixture("warning");
        fixture.LoseService();
        auto model = Make(fixture);
        QCOMPARE(model->rowCount(), 0);
        Tick(*model);
        QCOMPARE(model->rowCount(), 0);

        fixture.RestoreService();
        Tick(*model);
        QCOMPARE(Rows(*model), QStringList{kOutOfDate.arg(1)});
        fixture.Ctl({"bases", "1"});
        fixture.Ctl({"inject", "BasesApplied"});
        QTRY_VERIFY_WITH_TIMEOUT(fixture.Count("OnAppSettingsChanged") > 0, kWait);
        Tick(*model);
        QCOMPARE(model->rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(ProtectionStateModelTest)
#include "protection_state_model_test.moc"
