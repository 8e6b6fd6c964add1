// The main page's summary against a real stand-in service, with its timer stopped and its
// clocks stepped by the test: the level and counts each service state gives, the texts, which
// properties announce themselves, the custom-scan signal, when a tick refreshes, and that the
// GUI thread never waits for the service. A tick reads on the model's worker and publishes
// later: each tick here waits (bounded) until the model has settled.

#include "gui/app_info/app_info_model.h"

#include <unistd.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/common/detached_work.h"
#include "gui/common/product_connection.h"
#include "loader/app_core/remoting.h"
#include "loader/startup/startup_data.h"
#include "held_slot.h"
#include "model_fixture.h"
#include "remote_client.h"
#include "role_only_service.h"

using qel::gui::AppInfoModel;
using Name = qel::types::AdditionalName;
using vorn::test::Field;
using vorn::test::ModelFixture;
using vorn::test::ScenarioFile;
using vorn::test::TaskStateEvent;
using Commands = std::vector<std::vector<std::string>>;

Q_DECLARE_METATYPE(Commands)

namespace {

constexpr int kWait = 20000;
constexpr const char* kRefresh = "void qel::gui::AppInfoModel::SetAppInfo()";

// Gives the formats a place for the time, so that a test sees which time went in.
class PlaceholderTranslator final : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override {
        const QString id = QString::fromUtf8(source);
        if (id.endsWith(QLatin1String(" one"))) return id + QStringLiteral(" [%1]");
        return QString();
    }
};

// A scenario is a name, or a scenario document written to a file for the test.
struct Service {
    explicit Service(const QString& scenario) {
        if (scenario.startsWith(QLatin1Char('{'))) file = std::make_unique<ScenarioFile>(scenario.toStdString());
        fixture = std::make_unique<ModelFixture>(file ? file->Path() : scenario.toStdString());
        fixture->Clock().wall = std::time(nullptr);
    }
    void Run(const Commands& commands) {
        bool reconnect = false;
        for (const auto& command : commands) {
            fixture->Ctl(command);
            reconnect |= command.front() == "role";
        }
        if (reconnect) fixture->Connection().Connect();
    }
    std::unique_ptr<ScenarioFile> file;
    std::unique_ptr<ModelFixture> fixture;
};

const QString kNeverScanned =
    QStringLiteral(R"({"state": {"appInfo": {"basesState": 1, "lastUpdateAgoSeconds": 600, "oasEnabled": true}}})");

void Tick(AppInfoModel& model) {
    QVERIFY(vorn::test::Settle(model));
    QVERIFY(QMetaObject::invokeMethod(&model, "UpdateAppInfo"));
    QVERIFY2(vorn::test::Settle(model), "a tick was never published");
}

// One spy per notify signal, by property name.
std::map<QString, std::unique_ptr<QSignalSpy>> NotifySpies(AppInfoModel* model) {
    std::map<QString, std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject* meta = model->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QByteArray signal = '2' + property.notifySignal().methodSignature();
        spies[QString::fromLatin1(property.name())] = std::make_unique<QSignalSpy>(model, signal.constData());
    }
    return spies;
}

// Answers the stand-in holds back for their latency.
int Held(ModelFixture& fixture) {
    return std::stoi(fixture.Ctl({"held"}));
}

QStringList Emitted(const std::map<QString, std::unique_ptr<QSignalSpy>>& spies) {
    QStringList names;
    for (const auto& [name, spy] : spies)
        if (spy->count() > 0) names << QStringLiteral("%1=%2").arg(name).arg(spy->count());
    return names;
}

}  // namespace

class AppInfoModelTest : public QObject {
    Q_OBJECT

private:
    PlaceholderTranslator m_translator;

private Q_SLOTS:
    void initTestCase() {
        QCoreApplication::installTranslator(&m_translator);
        qRegisterMetaType<AppInfoModel::DangerLevel>();
    }
    void cleanup() { app_core::standin::SetCallTimeoutMs(5000); }

    // The level, the counts behind it and the lines the page shows for each service state:
    // a wrong rule shows a healthy device in danger or hides a threat.
    void levelAndCountsFollowTheServiceState_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<int>("level");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<bool>("underPolicy");
        QTest::addColumn<QString>("bases");
        const QString well = QStringLiteral("appInfo-Your device is protected well");
        const QString reduced = QStringLiteral("appInfo-Protection reduced");
        const QString danger = QStringLiteral("appInfo-Your device is in danger");
        const QString upToDate = QStringLiteral("appInfo-AVBases are up to date");
        const QString outOfDate = QStringLiteral("appInfo-AVBases are out of date");
        const QString totally = QStringLiteral("appInfo-AVBases are totally out of date");
        const std::string uid = std::to_string(::getuid());
        QTest::newRow("ok") << "ok" << Commands{} << 0 << QList<int>{0, 0, 0} << well << "" << false << upToDate;
        QTest::newRow("warning") << "warning" << Commands{} << 1 << QList<int>{0, 1, 0} << reduced
                                 << "appInfo-n warnings" << false << outOfDate;
        QTest::newRow("critical") << "critical" << Commands{} << 2 << QList<int>{1, 0, 2} << danger
                                  << "appInfo-n threats" << false << totally;
        QTest::newRow("policy") << "policy" << Commands{} << 0 << QList<int>{0, 0, 0} << well << "" << true << upToDate;
        QTest::newRow("a policy forces OK whatever is found")
            << "policy" << Commands{{"bases", "3"}, {"oas", "off"}, {"backup-overflow", "0"}} << 0
            << QList<int>{0, 0, 0} << well << "" << true << totally;
        QTest::newRow("protection off alone") << "ok" << Commands{{"oas", "off"}} << 2 << QList<int>{0, 0, 1} << danger
                                              << "appInfo-n threats" << false << upToDate;
        QTest::newRow("full scan never run alone") << kNeverScanned << Commands{} << 0 << QList<int>{1, 0, 0} << well
                                                   << "appInfo-n recommendations" << false << upToDate;
        QTest::newRow("out of date with a restart pending: only the warning is counted in the line")
            << "ok" << Commands{{"bases", "2"}, {"restart-state", "3"}} << 1 << QList<int>{1, 1, 0} << reduced
            << "appInfo-n warnings" << false << outOfDate;
        QTest::newRow("totally out of date, storage full, protection off")
            << "ok" << Commands{{"bases", "3"}, {"backup-overflow", "0"}, {"oas", "off"}} << 2 << QList<int>{0, 1, 2}
            << danger << "appInfo-n threats" << false << totally;
        QTest::newRow("a restart alone") << "ok" << Commands{{"restart-state", "5"}} << 0 << QList<int>{1, 0, 0} << well
                                         << "appInfo-n recommendations" << false << upToDate;
        QTest::newRow("update task hidden: the databases line, but no databases issue")
            << "ok" << Commands{{"role", uid, "2"}, {"hide-task", "6", "2"}, {"bases", "3"}, {"restart-state", "3"}}
            << 0 << QList<int>{0, 0, 0} << well << "" << false << totally;
        QTest::newRow("full scan hidden: no recommendation for it")
            << kNeverScanned << Commands{{"role", uid, "2"}, {"hide-task", "2", "2"}} << 0 << QList<int>{0, 0, 0}
            << well << "" << false << upToDate;
    }
    void levelAndCountsFollowTheServiceState() {
        QFETCH(QString, scenario);
        QFETCH(Commands, commands);
        QFETCH(int, level);
        QFETCH(QList<int>, counts);
        QFETCH(QString, headline);
        QFETCH(QString, countLine);
        QFETCH(bool, underPolicy);
        QFETCH(QString, bases);
        Service service(scenario);
        service.Run(commands);
        auto model = service.fixture->Make<AppInfoModel>();
        QVERIFY(model->infoIsReady());
        QCOMPARE(int(model->dangerLevel()), level);
        const auto& issues = model->CurrentDangerInfo().issues;
        QCOMPARE((QList<int>{int(issues.at(AppInfoModel::OK)), int(issues.at(AppInfoModel::Warning)),
                             int(issues.at(AppInfoModel::Critical))}),
                 counts);
        QCOMPARE(model->issuesInfo(), headline);
        QCOMPARE(model->recomendations(), countLine);
        QCOMPARE(model->isUnderPolicy(), underPolicy);
        QCOMPARE(model->infoDatabasesState(), bases);
        QCOMPARE(model->infoDatabasesIsError(), bases != QStringLiteral("appInfo-AVBases are up to date"));
    }

    // Which time each line is made of: a wrong source shows a stale or an invented time.
    void scanAndUpdateLinesTellTheirSource_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<QString>("scanLine");
        QTest::addColumn<QString>("scanResult");
        QTest::addColumn<QString>("updateLine");
        QTest::newRow("ok: last scan an hour ago, update ten minutes ago")
            << "ok" << Commands{} << "appInfo-Last scan one [task-description-hours-ago]"
            << "taskResult-Nothing detected"
            << "appInfo-Last update one [task-description-minutes-ago]";
        QTest::newRow("full scan running and finding a threat")
            << "ok" << Commands{{"start", "2"}, {"counter", "2", "1", "5"}} << "appInfo-Running, started one ["
            << "taskResult-Threat detected"
            << "appInfo-Last update one [task-description-minutes-ago]";
        QTest::newRow("never scanned") << kNeverScanned << Commands{} << "appInfo-Never run"
                                       << "taskResult-Nothing detected"
                                       << "appInfo-Last update one [task-description-minutes-ago]";
        QTest::newRow("no update time: the databases' release time")
            << R"({"state": {"appInfo": {"basesState": 1, "basesReleaseAgoSeconds": 7200, "oasEnabled": true}}})"
            << Commands{} << "appInfo-Never run"
            << "taskResult-Nothing detected"
            << "appInfo-Last update one [task-description-hours-ago]";
        QTest::newRow("no update time, databases not loaded")
            << R"({"state": {"appInfo": {"basesState": 0, "oasEnabled": true}}})" << Commands{} << "appInfo-Never run"
            << "taskResult-Nothing detected"
            << "appInfo-Never run";
        // A time of 0 is no time: "155575 days ago" (since 1601) or "20,000 days ago" (since 1970)
        // was shown for it. Deviation: it reads "unknown" where the rule would count from 0.
        QTest::newRow("0: databases loaded, no update time and no release time")
            << "empty" << Commands{{"bases", "1"}} << "appInfo-Never run"
            << "taskResult-Nothing detected"
            << "appInfo-Last update one [appInfo-unknown]";
        QTest::newRow("0: full scan and update running, with no start time")
            << "empty" << Commands{{"bases", "1"}, {"task-state", "2", "1"}, {"task-state", "6", "1"}}
            << "appInfo-Running, started one [appInfo-unknown]"
            << "taskResult-Nothing detected"
            << "appInfo-Running, started one [appInfo-unknown]";
    }
    void scanAndUpdateLinesTellTheirSource() {
        QFETCH(QString, scenario);
        QFETCH(Commands, commands);
        QFETCH(QString, scanLine);
        QFETCH(QString, scanResult);
        QFETCH(QString, updateLine);
        Service service(scenario);
        service.Run(commands);
        auto model = service.fixture->Make<AppInfoModel>();
        QVERIFY2(model->infoLastScanTime().startsWith(scanLine), qPrintable(model->infoLastScanTime()));
        QCOMPARE(model->infoLastScanResult(), scanResult);
        QCOMPARE(model->infoScanResultIsError(), scanResult == QStringLiteral("taskResult-Threat detected"));
        QCOMPARE(model->infoLastUpdateTime(), updateLine);
    }

    // Whether the scan and update panels have something to open: the templates and the
    // user's finished custom scans do not count, a running or a sandbox scan does.
    void panelsAvailability_data() {
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<bool>("scan");
        QTest::addColumn<bool>("update");
        const std::string uid = std::to_string(::getuid());
        const std::string owner = uid + ":user";
        const Commands templatesOnly{{"role", uid, "2"},
                                     {"hide-task", "2", "2"},
                                     {"hide-task", "18", "2"},
                                     {"hide-task", "22", "2"},
                                     {"hide-task", "100", "2"}};
        const auto with = [&](Commands more) {
            Commands all = templatesOnly;
            all.insert(all.end(), more.begin(), more.end());
            return all;
        };
        QTest::newRow("the usual tasks") << Commands{} << true << true;
        QTest::newRow("only the templates") << templatesOnly << false << true;
        QTest::newRow("templates and a finished custom scan")
            << with({{"temp-scan", owner, "custom=true"}, {"step", "30"}}) << false << true;
        QTest::newRow("templates and a running custom scan")
            << with({{"temp-scan", owner, "custom=true"}}) << true << true;
        QTest::newRow("templates and a finished sandbox scan")
            << with({{"temp-scan", owner, "sandbox=true"}, {"step", "30"}}) << true << true;
        QTest::newRow("no update task to see")
            << Commands{{"role", uid, "2"}, {"hide-task", "6", "2"}, {"hide-task", "7", "2"}} << true << false;
    }
    void panelsAvailability() {
        QFETCH(Commands, commands);
        QFETCH(bool, scan);
        QFETCH(bool, update);
        Service service(QStringLiteral("ok"));
        service.Run(commands);
        auto model = service.fixture->Make<AppInfoModel>();
        QVERIFY(model->infoIsReady());
        QCOMPARE(model->scanInfoAvailable(), scan);
        QCOMPARE(model->updateInfoAvailable(), update);
    }

    // Each property announces a change once, with the new value, and a refresh that finds
    // nothing new announces nothing.
    void propertiesAnnounceOnlyChanges() {
        Service service(QStringLiteral("ok"));
        auto model = service.fixture->Make<AppInfoModel>();
        Tick(*model);
        const auto spies = NotifySpies(model.get());
        // The command announces the databases' new state itself.
        service.fixture->Ctl({"bases", "2"});
        QTRY_VERIFY_WITH_TIMEOUT(service.fixture->Count("OnAppSettingsChanged") > 0, kWait);
        Tick(*model);
        QCOMPARE(Emitted(spies), (QStringList{"dangerLevel=1", "infoDatabasesIsError=1", "infoDatabasesState=1",
                                              "issuesInfo=1", "recomendations=1"}));
        QCOMPARE(spies.at(QStringLiteral("dangerLevel"))->at(0).at(0).value<AppInfoModel::DangerLevel>(),
                 AppInfoModel::Warning);
        QCOMPARE(spies.at(QStringLiteral("infoDatabasesState"))->at(0).at(0).toString(),
                 QStringLiteral("appInfo-AVBases are out of date"));

        const std::size_t refreshes = service.fixture->Count(kRefresh);
        const std::size_t heard = service.fixture->Count("OnAppSettingsChanged");
        service.fixture->Ctl({"inject", "BasesAreOutOfDate"});
        QTRY_VERIFY_WITH_TIMEOUT(service.fixture->Count("OnAppSettingsChanged") > heard, kWait);
        Tick(*model);
        QCOMPARE(service.fixture->Count(kRefresh), refreshes + 1);
        QCOMPARE(Emitted(spies).size(), 5);
    }

    // A custom scan of the user's that has just started raises the window; a sandbox scan,
    // a scan that goes on running, and the product's own tasks do not.
    void customScanStartedOnlyForAStartingCustomScan_data() {
        QTest::addColumn<QString>("task");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<int>("result");
        using S = qel::types::TaskState;
        QTest::newRow("custom: starting") << "custom" << int(S::Starting) << int(S::Stopped) << 1 << false << 0;
        QTest::newRow("custom: started after starting")
            << "custom" << int(S::Started) << int(S::Starting) << 0 << false << 0;
        QTest::newRow("custom: started after suspended")
            << "custom" << int(S::Started) << int(S::Suspended) << 1 << false << 0;
        QTest::newRow("custom: stopped") << "custom" << int(S::Stopped) << int(S::Started) << 0 << false << 0;
        QTest::newRow("custom: no previous state")
            << "custom" << int(S::Starting) << -1 << 0 << false << int(ura::errors::eNotFound);
        QTest::newRow("sandbox: starting") << "sandbox" << int(S::Starting) << int(S::Stopped) << 0 << false << 0;
        QTest::newRow("sandbox: started after suspended")
            << "sandbox" << int(S::Started) << int(S::Suspended) << 0 << false << 0;
        QTest::newRow("full scan: starting") << "2" << int(S::Starting) << int(S::Stopped) << 0 << true << 0;
        QTest::newRow("update: starting") << "6" << int(S::Starting) << int(S::Stopped) << 0 << true << 0;
    }
    void customScanStartedOnlyForAStartingCustomScan() {
        QFETCH(QString, task);
        QFETCH(int, state);
        QFETCH(int, previous);
        QFETCH(int, emitted);
        QFETCH(bool, stamped);
        QFETCH(int, result);
        Service service(QStringLiteral("ok"));
        std::string id = task.toStdString();
        if (task == QStringLiteral("custom") || task == QStringLiteral("sandbox")) {
            id = service.fixture->Ctl({"temp-scan", std::to_string(::getuid()) + ":user", "scope=/home", "custom=true",
                                       task == QStringLiteral("sandbox") ? "sandbox=true" : "sandbox=false"});
            id = id.substr(0, id.find('\n'));
        }
        auto model = service.fixture->Make<AppInfoModel>();
        Tick(*model);
        QSignalSpy started(model.get(), &AppInfoModel::customScanStarted);
        const std::size_t refreshes = service.fixture->Count(kRefresh);
        std::vector<qel::AdditionalField> fields{
            Field(Name::TaskId, ura::types::variant_t(static_cast<std::uint64_t>(std::stoull(id)))),
            Field(Name::TaskState, ura::types::variant_t(static_cast<std::int32_t>(state)))};
        if (previous >= 0)
            fields.push_back(Field(Name::PrevTaskState, ura::types::variant_t(static_cast<std::int32_t>(previous))));
        QCOMPARE(model->OnEvent(TaskStateEvent(fields)), result);
        QCoreApplication::processEvents();
        QCOMPARE(started.count(), emitted);
        Tick(*model);
        QCOMPARE(service.fixture->Count(kRefresh), refreshes + (stamped ? 1 : 0));
    }

    // The first tick refreshes (nothing was refreshed by a tick yet); later quiet ticks only
    // once more than 60 s have passed since the last tick's refresh.
    void quietRefreshComesAfterMoreThan60Seconds_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("59 s") << 59 << 0;
        QTest::newRow("60 s") << 60 << 0;
        QTest::newRow("61 s") << 61 << 1;
    }
    void quietRefreshComesAfterMoreThan60Seconds() {
        QFETCH(int, seconds);
        QFETCH(int, refreshes);
        Service service(QStringLiteral("ok"));
        auto model = service.fixture->Make<AppInfoModel>();
        std::size_t before = service.fixture->Count(kRefresh);
        Tick(*model);
        QCOMPARE(service.fixture->Count(kRefresh), before + 1);
        before = service.fixture->Count(kRefresh);
        service.fixture->Clock().Advance(std::chrono::seconds(seconds));
        Tick(*model);
        QCOMPARE(service.fixture->Count(kRefresh), before + static_cast<std::size_t>(refreshes));
    }

    // The service's own changes of what the summary shows reach it through the events the
    // service announces them with, at the next tick: with the clock standing, the minute's
    // refresh never comes, so a change the service kept quiet about is never seen. `ctl oas off`
    // once showed on the main page only at that refresh, up to a minute later.
    void serviceChangesShowAtTheNextTick_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<Commands>("before");
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<QString>("bases");
        const QString upToDate = QStringLiteral("appInfo-AVBases are up to date");
        QTest::newRow("protection off") << "ok" << Commands{} << Commands{{"oas", "off"}} << 2
                                        << "appInfo-n threats" << upToDate;
        QTest::newRow("protection on") << "ok" << Commands{{"oas", "off"}} << Commands{{"oas", "on"}} << 0 << ""
                                       << upToDate;
        QTest::newRow("databases out of date") << "ok" << Commands{} << Commands{{"bases", "2"}} << 1
                                               << "appInfo-n warnings" << "appInfo-AVBases are out of date";
        QTest::newRow("databases totally out of date")
            << "ok" << Commands{} << Commands{{"bases", "3"}} << 2 << "appInfo-n threats"
            << "appInfo-AVBases are totally out of date";
        QTest::newRow("databases up to date") << "warning" << Commands{} << Commands{{"bases", "1"}} << 0 << ""
                                              << upToDate;
        QTest::newRow("application restart required") << "ok" << Commands{} << Commands{{"restart-state", "5"}} << 0
                                                      << "appInfo-n recommendations" << upToDate;
        QTest::newRow("storage limit reached") << "ok" << Commands{} << Commands{{"backup-overflow", "0"}} << 1
                                               << "appInfo-n warnings" << upToDate;
    }
    void serviceChangesShowAtTheNextTick() {
        QFETCH(QString, scenario);
        QFETCH(Commands, before);
        QFETCH(Commands, commands);
        QFETCH(int, level);
        QFETCH(QString, countLine);
        QFETCH(QString, bases);
        Service service(scenario);
        service.Run(before);
        auto model = service.fixture->Make<AppInfoModel>();
        // The first tick refreshes whatever came; after it only a stamp does.
        Tick(*model);
        QVERIFY(int(model->dangerLevel()) != level || model->recomendations() != countLine ||
                model->infoDatabasesState() != bases);
        service.Run(commands);
        const auto ticked = [&] {
            model->UpdateAppInfo();
            return vorn::test::Settle(*model) && int(model->dangerLevel()) == level &&
                   model->recomendations() == countLine && model->infoDatabasesState() == bases;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(ticked(), qPrintable(QStringLiteral("after the service's change: level %1, '%2', '%3'")
                                                           .arg(int(model->dangerLevel()))
                                                           .arg(model->recomendations(), model->infoDatabasesState())),
                                  kWait);
    }

    // A change of the task-management flags refreshes in the tick that sees it.
    void taskPolicyChangeRefreshes() {
        Service service(QStringLiteral("policy"));
        service.Run({{"role", std::to_string(::getuid()), "2"}});
        auto model = service.fixture->Make<AppInfoModel>();
        Tick(*model);
        std::size_t before = service.fixture->Count(kRefresh);
        Tick(*model);
        QCOMPARE(service.fixture->Count(kRefresh), before);
        service.fixture->Ctl({"task-rights", "true", "true"});
        Tick(*model);
        QCOMPARE(service.fixture->Count(kRefresh), before + 1);
    }

    // The service dies and comes back while the model lives: no exception leaves a tick, the
    // level reads Critical while the service is away, the other lines keep their values, and
    // the next refresh puts everything right.
    void serviceRestartIsSurvived() {
        Service service(QStringLiteral("ok"));
        auto model = service.fixture->Make<AppInfoModel>();
        QCOMPARE(model->dangerLevel(), AppInfoModel::OK);
        const QString headline = model->issuesInfo();
        const QString bases = model->infoDatabasesState();
        service.fixture->LoseService();
        service.fixture->Clock().Advance(std::chrono::seconds(61));
        Tick(*model);
        QCOMPARE(model->dangerLevel(), AppInfoModel::Critical);
        QCOMPARE(model->issuesInfo(), headline);
        QCOMPARE(model->infoDatabasesState(), bases);

        service.fixture->RestoreService();
        service.fixture->Clock().Advance(std::chrono::seconds(61));
        Tick(*model);
        QCOMPARE(model->dangerLevel(), AppInfoModel::OK);
        auto fresh = service.fixture->Make<AppInfoModel>();
        QVERIFY(fresh->infoIsReady());
        QCOMPARE(fresh->dangerLevel(), AppInfoModel::OK);
    }

    // Made while the service is away: not ready, level Critical, and the first tick once the
    // service is back fills it in.
    void modelMadeWithoutServiceFillsAtTheFirstTick() {
        Service service(QStringLiteral("warning"));
        service.fixture->LoseService();
        auto model = service.fixture->Make<AppInfoModel>();
        QVERIFY(!model->infoIsReady());
        QCOMPARE(model->dangerLevel(), AppInfoModel::Critical);
        service.fixture->RestoreService();
        Tick(*model);
        QCOMPARE(model->dangerLevel(), AppInfoModel::Warning);
        QCOMPARE(model->recomendations(), QStringLiteral("appInfo-n warnings"));
    }

    // deviation: the model makes the calls a tick on the GUI thread would, on its worker. While
    // the service holds one, the GUI thread goes on (here it asks the service what it holds) and
    // a tick meanwhile asks nothing more; the answer is published once it comes. Before, the
    // constructor and the tick returned only with the answer, which the service then no longer
    // held.
    void guiThreadNeverWaitsForAHeldCall_data() {
        QTest::addColumn<bool>("construction");
        QTest::newRow("the constructor's refresh") << true;
        QTest::newRow("a tick's refresh") << false;
    }
    void guiThreadNeverWaitsForAHeldCall() {
        QFETCH(bool, construction);
        Service service(QStringLiteral("ok"));
        ModelFixture& fixture = *service.fixture;
        // Longer than the hold, so the call is answered rather than timed out.
        app_core::standin::SetCallTimeoutMs(60000);
        std::unique_ptr<AppInfoModel> model;
        if (!construction) {
            model = fixture.Make<AppInfoModel>();
            Tick(*model);
            fixture.Ctl({"bases", "2"});
            fixture.Clock().Advance(std::chrono::seconds(61));
        }
        // Held until the test has seen a tick meanwhile, not for a time it would wait out.
        vorn::test::HeldSlot heldCall(fixture, "IAppInfoProvider", "3");
        if (construction)
            model = fixture.MakeUnsettled<AppInfoModel>();
        else
            QVERIFY(QMetaObject::invokeMethod(model.get(), "UpdateAppInfo"));
        QTRY_VERIFY2_WITH_TIMEOUT(Held(fixture) == 1, "the GUI thread was not back while the service held the call",
                                  9000);
        const std::size_t refreshes = fixture.Count(kRefresh);
        QVERIFY(!model->Settled());
        QCOMPARE(model->infoIsReady(), !construction);
        QVERIFY(QMetaObject::invokeMethod(model.get(), "UpdateAppInfo"));
        heldCall.Release();
        QVERIFY(vorn::test::Settle(*model));
        QCOMPARE(fixture.Count(kRefresh), refreshes);
        QVERIFY(model->infoIsReady());
        QCOMPARE(model->dangerLevel(), construction ? AppInfoModel::OK : AppInfoModel::Warning);
    }

    // Closing the page while the service is stopped (it takes bytes and answers nothing): the
    // destructor leaves the unsubscription to work of its own, which ends at once when the
    // program's end closes the connection. Before, the destructor waited on the GUI thread for
    // the unsubscription until its call timed out.
    void closingWhileTheServiceIsStoppedLeavesTheCallBehind() {
        Service service(QStringLiteral("ok"));
        ModelFixture& fixture = *service.fixture;
        app_core::standin::SetCallTimeoutMs(20000);
        auto model = fixture.Make<AppInfoModel>();
        fixture.Connection().Service().Pause();
        model.reset();
        QVERIFY2(fixture.ErrorCount("Cannot unsubscribe") == 0, "the unsubscription ended before the page went");
        fixture.Connection().Close();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::seconds(10)),
                 "the unsubscription went on after the connection closed");
        QCOMPARE(fixture.ErrorCount("Cannot unsubscribe"), std::size_t(1));
    }

    // A service that answers each connection's role query and nothing else: the window shows
    // the main page once the role comes, and the model's first calls are never answered. The
    // constructor comes back while the service holds them, and the connection's tick later
    // publishes the loss (the no-connection page) once the client finds the service hung.
    // Before, the constructor came back only once the client had ended that connection.
    void roleOnlyServiceNeverHoldsTheGuiThread() {
        vorn::test::RoleOnlyService service;
        vorn::test::CountingAllocator allocator;
        vorn::test::RecordingTracer tracer;
        vorn::test::MapServiceLocator root;
        ura::objptr_t<IRemoteConnectionFactory> factory;
        QVERIFY(app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref())) >= 0);
        root.Add(ura::IAllocator::iid, &allocator);
        root.Add(ura::ITracer::iid, &tracer);
        root.Add(IRemoteConnectionFactory::iid, factory.get());
        qel::loader::StartupData startup;
        startup.controlSocketPath = service.SocketPath().c_str();
        // Long enough for the test to look while the calls are held, short enough to see the end.
        app_core::standin::SetCallTimeoutMs(8000);
        auto connection = std::make_unique<qel::gui::ProductConnection>(&root, startup);
        connection->findChild<QTimer*>()->stop();
        qel::gui::ProductConnection* product = connection.get();
        qel::gui::SetRemoteLocatorSource([product] { return product->GetRemoteServiceLocator(); });
        const auto connected = [product] {
            QMetaObject::invokeMethod(product, "onTimer");
            return product->isConnectedToProduct();
        };
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 20000);
        QCOMPARE(product->currentUserRole(), 1);

        qel::gui::ModelContext context;
        context.root = &root;
        context.remote = [product] { return product->GetRemoteServiceLocator(); };
        auto model = std::make_unique<AppInfoModel>(context, nullptr);
        for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
        QTRY_VERIFY2_WITH_TIMEOUT(service.OpenConnections() == 1 && service.Unanswered() >= 1,
                                  "the constructor came back only once the connection had ended", 6000);
        QVERIFY(!model->Settled());
        // The loss is counted as the tick publishes it: a new connection may follow within
        // milliseconds (this service answers every connection's role query), and the wait
        // reads its condition again after it is met.
        int lossesPublished = 0;
        QObject::connect(product, &qel::gui::ProductConnection::isConnectedToProductChanged, product,
                         [product, &lossesPublished] {
                             if (!product->isConnectedToProduct()) ++lossesPublished;
                         });
        const auto lossPublished = [product, &lossesPublished] {
            QMetaObject::invokeMethod(product, "onTimer");
            return lossesPublished > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lossPublished(), 30000);
        QVERIFY(vorn::test::Settle(*model));
        // Whether the subscription's call timed out or found the connection already gone
        // depends on which came first, and so does infoIsReady; either way the page shows the
        // danger.
        QCOMPARE(model->dangerLevel(), AppInfoModel::Critical);

        model.reset();
        qel::gui::SetRemoteLocatorSource({});
        connection->Close();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::seconds(30)), "the model's work went on after the close");
        connection.reset();
    }

    // A connection that answers an empty locator between its checks is no connection: the
    // tick reads as the service being away instead of calling through a null locator.
    void emptyRemoteLocatorIsNoConnection() {
        Service service(QStringLiteral("ok"));
        qel::gui::ModelContext context = service.fixture->Context();
        // Read by the model's worker.
        auto empty = std::make_shared<std::atomic<bool>>(false);
        context.remote = [empty] {
            return *empty ? ura::objptr_t<ura::IServiceLocator>() : qel::gui::GetRemoteServiceLocator();
        };
        AppInfoModel model(context, nullptr);
        for (QTimer* timer : model.findChildren<QTimer*>()) timer->stop();
        QVERIFY(vorn::test::Settle(model));
        QCOMPARE(model.dangerLevel(), AppInfoModel::OK);
        *empty = true;
        service.fixture->Clock().Advance(std::chrono::seconds(61));
        Tick(model);
        QCOMPARE(model.dangerLevel(), AppInfoModel::Critical);
        *empty = false;
        service.fixture->Clock().Advance(std::chrono::seconds(61));
        Tick(model);
        QCOMPARE(model.dangerLevel(), AppInfoModel::OK);
    }
};

QTEST_GUILESS_MAIN(AppInfoModelTest)
#include "app_info_model_test.moc"
