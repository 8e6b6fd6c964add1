// The support pages' model against a real stand-in service: what it reads at construction,
// what the service's reports change, and the trace-level changes it sends. Published values
// reach the model on the GUI thread, so a change the model sent shows only after the
// service's report of it has been delivered through the event loop.

#include "gui/support/support_model.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "counted_root.h"
#include "counting_allocator.h"
#include "gui/common/detached_work.h"
#include "held_slot.h"
#include "gui/settings_manager/product_settings_actions.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "standin_connection.h"

using qel::gui::SupportInfoModel;
using vorn::test::ScenarioFile;
using vorn::test::StandinConnection;

Q_DECLARE_METATYPE(SupportInfoModel::TraceLevels)

namespace {

constexpr int kWait = 20000;

// An administrator's service with loaded databases and the given product trace level.
std::string Scenario(const std::string& traceLevel) {
    return R"({"description": "support page", "state": {"appInfo": {"basesState": 1,
              "basesReleaseAgoSeconds": 7200}, "traceLevel": ")" +
           traceLevel + R"("}})";
}

}  // namespace

class SupportModelTest : public QObject {
    Q_OBJECT

private:
    QTranslator m_translator;
    vorn::test::CountingAllocator m_allocator;
    std::unique_ptr<vorn::test::RecordingTracer> m_tracer;
    std::unique_ptr<vorn::test::MapServiceLocator> m_root;
    std::unique_ptr<ScenarioFile> m_scenario;
    std::unique_ptr<StandinConnection> m_connection;

    void StartService(const std::string& traceLevel) {
        m_connection.reset();
        m_scenario = std::make_unique<ScenarioFile>(Scenario(traceLevel));
        m_connection = std::make_unique<StandinConnection>(m_scenario->Path());
    }
    std::unique_ptr<SupportInfoModel> MakeModel() {
        SupportInfoModel::Locators locators;
        locators.root = m_root.get();
        locators.remote = [] { return qel::gui::GetRemoteServiceLocator(); };
        auto model = std::make_unique<SupportInfoModel>(std::move(locators), nullptr);
        // The subscription and the first reads run on the model's worker.
        if (!Settle(*model)) qWarning("the model's first reads never came back");
        return model;
    }
    // Until what the model posted to its workers (reads, the level sent) is back and published.
    static bool Settle(SupportInfoModel& model) {
        return QTest::qWaitFor([&model] { return model.Settled(); }, kWait);
    }
    std::size_t Count(const std::string& text) const {
        const auto texts = m_tracer->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    int Held() { return std::stoi(m_connection->Ctl({"held"})); }
    // The product's trace level as the service holds it.
    int ServiceTraceLevel() {
        const std::string state = m_connection->Ctl({"state"});
        const std::size_t at = state.find("\"TraceLevel\"");
        if (at == std::string::npos) return -1;
        return std::stoi(state.substr(state.find(':', at) + 1));
    }
    // Waits for the service's report of changed settings to be published.
    static bool WaitFor(QSignalSpy& spy, int count) {
        for (int waited = 0; spy.count() < count && waited < kWait; waited += 50) spy.wait(50);
        return spy.count() >= count;
    }

private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<SupportInfoModel::TraceLevels>();
        // The real interface texts: the date pattern and the separators are what users see.
        QVERIFY(m_translator.load(QStringLiteral(VORN_TRANSLATION_EN)));
        QCoreApplication::installTranslator(&m_translator);
    }
    void init() {
        m_root.reset();
        m_tracer = std::make_unique<vorn::test::RecordingTracer>();
        m_root = std::make_unique<vorn::test::MapServiceLocator>();
        m_root->Add(ura::IAllocator::iid, &m_allocator);
        m_root->Add(ura::ITracer::iid, m_tracer.get());
        StartService("None");
    }
    // A closed model's work holds the test's tracer and root: it ends before they go.
    void cleanup() {
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed model's work never ended");
        m_connection.reset();
        m_scenario.reset();
    }

    // The support page's facts come from the service: the databases' date follows a
    // BasesApplied report, and databases that are not loaded read as such, not as a date.
    void basesDateOsAndLinks() {
        m_connection->Ctl({"bases", "0"});
        auto model = MakeModel();
        const QString notLoaded = qtTrId("support-AVBases are not loaded");
        QCOMPARE(model->avBasesDate(), notLoaded);
        QCOMPARE(model->osInfo(), QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelVersion() +
                                      QStringLiteral(")"));
        QCOMPARE(model->kbLink(), QStringLiteral("knowledge_base"));
        QCOMPARE(model->supportLink(), QStringLiteral("support"));

        QSignalSpy date(model.get(), &SupportInfoModel::avBasesDateChanged);
        m_connection->Ctl({"bases", "1"});
        m_connection->Ctl({"inject", "BasesApplied"});
        QVERIFY(WaitFor(date, 1));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"))
                     .match(model->avBasesDate())
                     .hasMatch(),
                 qPrintable(model->avBasesDate()));
        QCOMPARE(date.takeFirst().at(0).toString(), model->avBasesDate());
    }

    void toggleSendsLevelAndSwitchFollowsReport_data() {
        QTest::addColumn<QString>("productLevel");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("sent");
        QTest::addRow("off, Informational chosen: on at it") << "None" << 3 << 3;
        QTest::addRow("off, Diagnostic chosen: on at it") << "None" << 1 << 1;
        QTest::addRow("on at Debug: off") << "Detailed" << 1 << 0;
    }
    // The switch must not move on the click alone: a refused change would leave it wrong.
    // It moves when the service reports the changed settings, and the chosen level survives
    // tracing being turned off.
    void toggleSendsLevelAndSwitchFollowsReport() {
        QFETCH(QString, productLevel);
        QFETCH(int, chosen);
        QFETCH(int, sent);
        StartService(productLevel.toStdString());
        auto model = MakeModel();
        const bool wasOn = productLevel != QLatin1String("None");
        QCOMPARE(model->productTracesTurnedOn(), wasOn);
        if (!wasOn) model->setProductTraceLevel(static_cast<SupportInfoModel::TraceLevels>(chosen));
        const int levelBefore = model->productTraceLevel();

        QSignalSpy changing(model.get(), &SupportInfoModel::settingsChangingChanged);
        QSignalSpy on(model.get(), &SupportInfoModel::productTracesTurnedOnChanged);
        model->toggleTraceLevel();
        // Not on the click alone. The service's report may come before the send has settled on
        // a slow machine, so the switch is looked at before anything else runs.
        QCOMPARE(model->productTracesTurnedOn(), wasOn);
        QVERIFY(Settle(*model));
        QCOMPARE(changing.count(), 2);
        QCOMPARE(changing.at(0).at(0).toBool(), true);
        QCOMPARE(changing.at(1).at(0).toBool(), false);
        QCOMPARE(ServiceTraceLevel(), sent);

        QVERIFY(WaitFor(on, 1));
        QCOMPARE(model->productTracesTurnedOn(), !wasOn);
        QCOMPARE(static_cast<int>(model->productTraceLevel()), levelBefore);
        QVERIFY(!model->settingsChanging());
    }

    // A level chosen while tracing is off is only remembered; while it is on it is sent at
    // once, even when unchanged, and an unchanged level emits nothing.
    void chosenLevelSentOnlyWhileTracing() {
        auto model = MakeModel();
        QSignalSpy level(model.get(), &SupportInfoModel::productTraceLevelChanged);
        model->setProductTraceLevel(SupportInfoModel::TraceLevelNotDetailed);
        level.clear();
        model->setSelectedTraceLevel(SupportInfoModel::TraceLevelMediumDetailed);
        QVERIFY(Settle(*model));
        QCOMPARE(level.count(), 1);
        QCOMPARE(Count("ChangeTraceLevel"), std::size_t(0));
        QCOMPARE(ServiceTraceLevel(), 0);

        QSignalSpy on(model.get(), &SupportInfoModel::productTracesTurnedOnChanged);
        model->toggleTraceLevel();
        QVERIFY(Settle(*model));
        QVERIFY(WaitFor(on, 1));
        QCOMPARE(ServiceTraceLevel(), 3);

        level.clear();
        const std::size_t sentBefore = Count("ChangeTraceLevel");
        model->setSelectedTraceLevel(SupportInfoModel::TraceLevelMediumDetailed);
        QVERIFY(Settle(*model));
        QCOMPARE(Count("ChangeTraceLevel"), sentBefore + 1);
        QCOMPARE(level.count(), 0);
        model->setSelectedTraceLevel(SupportInfoModel::TraceLevelDetailed);
        QCOMPARE(level.count(), 1);
        QVERIFY(Settle(*model));
        QCOMPARE(ServiceTraceLevel(), 2);
        // The service's reports of the sendings come after; the last one tells the level chosen.
        QTRY_COMPARE_WITH_TIMEOUT(model->productTraceLevel(), SupportInfoModel::TraceLevelDetailed, kWait);
    }

    // Two pages' instances share the chosen level: the other instance reads it and tells its
    // own view (deviation: not only the instance that changed it signals).
    void instancesShareTheLevel() {
        auto support = MakeModel();
        auto tracing = MakeModel();
        support->setProductTraceLevel(SupportInfoModel::TraceLevelNotDetailed);
        QSignalSpy supportLevel(support.get(), &SupportInfoModel::productTraceLevelChanged);
        tracing->setSelectedTraceLevel(SupportInfoModel::TraceLevelDetailed);
        QVERIFY(Settle(*tracing));
        QCOMPARE(support->productTraceLevel(), SupportInfoModel::TraceLevelDetailed);
        QCOMPARE(supportLevel.count(), 1);
        // And a new instance starts from it, though tracing is off.
        QCOMPARE(MakeModel()->productTraceLevel(), SupportInfoModel::TraceLevelDetailed);
    }

    // deviation: with both pages' models alive, every level the product reports reaches both
    // views; the first model to see it must not swallow it for the other.
    void levelChangedElsewhereReachesBothViews() {
        StartService("Detailed");
        auto support = MakeModel();
        auto tracing = MakeModel();
        // Each model reads on its own worker and the level is one for the process, so a view may
        // be told a level twice, or an older one for a moment, before the newest read settles
        // it: what each view was told last is what counts.
        int supportTold = -1;
        int tracingTold = -1;
        connect(support.get(), &SupportInfoModel::productTraceLevelChanged,
                [&supportTold](SupportInfoModel::TraceLevels level) { supportTold = level; });
        connect(tracing.get(), &SupportInfoModel::productTraceLevelChanged,
                [&tracingTold](SupportInfoModel::TraceLevels level) { tracingTold = level; });
        qel::gui::ProductSettingsActions elsewhere(m_root.get());
        const std::vector<int> levels = {SupportInfoModel::TraceLevelMediumDetailed,
                                         SupportInfoModel::TraceLevelNotDetailed, SupportInfoModel::TraceLevelDetailed};
        for (const int level : levels) {
            QCOMPARE(elsewhere.ChangeTraceLevel(m_connection->Remote(), level), ura::sOk);
            const auto told = [&] {
                return supportTold == level && tracingTold == level &&
                       static_cast<int>(support->productTraceLevel()) == level;
            };
            QVERIFY2(QTest::qWaitFor(told, kWait),
                     qPrintable(QStringLiteral("level %1: the views were last told %2 and %3, the model holds %4")
                                    .arg(level)
                                    .arg(supportTold)
                                    .arg(tracingTold)
                                    .arg(static_cast<int>(support->productTraceLevel()))));
        }
    }

    // deviation: closing the page never waits for a handler's call; the handler ends on its
    // own and what it read is dropped. The stand-in still holds the call once the model is
    // gone, and the late answer touches nothing of it (the sanitizers watch).
    void closeWhileHandlerHeld() {
        auto model = MakeModel();
        vorn::test::HeldSlot heldCall(*m_connection, "IAppSettingsHandler", "3");
        m_connection->Ctl({"inject", "ApplicationSettingsChanged"});
        QTRY_VERIFY_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})) > 0, kWait);
        model.reset();
        QVERIFY2(std::stoi(m_connection->Ctl({"held"})) > 0, "the model waited for the service's answer");
        heldCall.Release();
        QTRY_COMPARE_WITH_TIMEOUT(std::stoi(m_connection->Ctl({"held"})), 0, kWait);
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's work never ended");
    }

    void policyTexts_data() {
        QTest::addColumn<QStringList>("policyCommand");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("profiles");
        QTest::addRow("no policy") << QStringList{} << 0 << QString() << QString() << QString() << QString();
        QTest::addRow("profiles A, B and C")
            << QStringList{"Office", "1700000000", "Sales", "A", "B", "C"} << 1 << "Office"
            << "2023-11-14 22:13"
            << "Sales"
            << R"("A", "B", "C")";
        QTest::addRow("one profile, no apply time")
            << QStringList{"Office", "0", "Sales", "Main"} << 1 << "Office" << QString() << "Sales"
            << R"("Main")";
        QTest::addRow("a profile without a name still separated")
            << QStringList{"Office", "0", "", "", "B"} << 1 << "Office" << QString() << QString() << R"("", "B")";
        QTest::addRow("control characters of the console escaped")
            << QStringList{"Off\nice", "0", "Sa\u202Eles", "A"} << 1 << "Off\\nice" << QString() << "Sa\\u{202E}les"
            << R"("A")";
    }
    // The quoted list is what the page shows in one value; its separators sit only between
    // neighbours, and a policy without an apply time shows no date.
    void policyTexts() {
        QFETCH(QStringList, policyCommand);
        QFETCH(int, type);
        if (!policyCommand.isEmpty()) {
            m_connection->Ctl({"policy", "on", "1"});
            std::vector<std::string> command{"policy-details"};
            for (const QString& word : policyCommand) command.push_back(word.toStdString());
            m_connection->Ctl(command);
        }
        auto model = MakeModel();
        QCOMPARE(static_cast<int>(model->policyType()), type);
        QTEST(model->policyName(), "name");
        QTEST(model->policyDate(), "date");
        QTEST(model->policyDeviceGroup(), "group");
        QTEST(model->policyProfileNames(), "profiles");
    }

    // A report after which the application information cannot be read must not leave the
    // old policy on the page: all four texts go empty, each with its signal.
    void unreadablePolicyEmptiesAllTexts() {
        m_connection->Ctl({"policy", "on", "1"});
        m_connection->Ctl({"policy-details", "Office", "1700000000", "Sales", "A"});
        auto model = MakeModel();
        QCOMPARE(model->policyName(), QStringLiteral("Office"));
        QSignalSpy name(model.get(), &SupportInfoModel::policyNameChanged);
        QSignalSpy date(model.get(), &SupportInfoModel::policyDateChanged);
        QSignalSpy group(model.get(), &SupportInfoModel::policyDeviceGroupChanged);
        QSignalSpy profiles(model.get(), &SupportInfoModel::policyProfileNamesChanged);
        m_connection->Ctl({"fail", "0x679B17DC", "3", "0x80000046"});
        m_connection->Ctl({"inject", "ApplicationSettingsChanged"});
        QVERIFY(WaitFor(profiles, 1));
        QCOMPARE(name.count(), 1);
        QCOMPARE(date.count(), 1);
        QCOMPARE(group.count(), 1);
        QVERIFY(model->policyName().isEmpty() && model->policyDate().isEmpty() &&
                model->policyDeviceGroup().isEmpty() && model->policyProfileNames().isEmpty());
        QCOMPARE(model->policyType(), SupportInfoModel::OrnaveldSecurityCenter);
        QCOMPARE(Count("cannot update policy extended info"), std::size_t(1));
    }

    void settingsRefusal_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("refused");  // the service refuses the role the settings read
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("accessible");
        QTest::addRow("user refused") << 2 << true << QString() << false;
        QTest::addRow("auditor refused") << 4 << true << QString() << false;
        QTest::addRow("administrator, read fails otherwise") << 1 << false << "0x80000046" << true;
    }
    // Only an access refusal hides the tracing link; a failed read shows no made-up settings.
    void settingsRefusal() {
        QFETCH(int, role);
        QFETCH(bool, refused);
        QFETCH(QString, failure);
        StartService("Detailed");
        m_connection->SetOwnRole(role);
        if (refused) m_connection->Ctl({"app-settings-read", std::to_string(role), "0x80000045"});
        if (!failure.isEmpty()) m_connection->Ctl({"fail", "IAppSettingsHandler", "3", failure.toStdString()});
        auto model = MakeModel();
        QTEST(model->appSettingsAreAccessible(), "accessible");
        QVERIFY(!model->productTracesTurnedOn());
        QVERIFY(model->tracingTraceFolder().isEmpty());
        QCOMPARE(model->traceMaxFileCount(), 0);
        QCOMPARE(model->traceMaxFileSize(), 0);
        QVERIFY(Count("cannot update product info") >= 1);
    }

    // The trace settings as the product holds them, when the product traces.
    void traceSettingsShown() {
        StartService("Detailed");
        auto model = MakeModel();
        QVERIFY(model->appSettingsAreAccessible());
        QVERIFY(model->productTracesTurnedOn());
        QCOMPARE(model->productTraceLevel(), SupportInfoModel::TraceLevelDetailed);
        QCOMPARE(model->traceMaxFileCount(), 10);
        QCOMPARE(model->traceMaxFileSize(), 500);
    }

    // Only the two handled reports do anything; another name is traced and answered 1.
    void unknownEventChangesNothing() {
        auto model = MakeModel();
        QSignalSpy any(model.get(), &SupportInfoModel::policyTypeChanged);
        qel::Event event;
        event.eventName = qel::types::EventName::BasesApplied + 1;
        QCOMPARE(model->OnEvent(event), ura::sFalse);
        QCOMPARE(Count("map::at"), std::size_t(1));
        QCoreApplication::processEvents();
        QCOMPARE(any.count(), 0);
    }

    // The Support page opens, and its tracing switch acts, while the service holds the call: the
    // GUI thread is back at once and the answer is published when it comes. Before, making the
    // page and the click returned only with the service's answer.
    void guiThreadNeverWaitsForAHeldCall_data() {
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<QString>("slot");
        QTest::newRow("opening the page (the settings read)") << false << QStringLiteral("3");
        QTest::newRow("turning tracing on (the settings change)") << true << QStringLiteral("4");
    }
    void guiThreadNeverWaitsForAHeldCall() {
        QFETCH(bool, toggle);
        QFETCH(QString, slot);
        std::unique_ptr<SupportInfoModel> model;
        if (toggle) {
            model = MakeModel();
            model->setProductTraceLevel(SupportInfoModel::TraceLevelNotDetailed);
        }
        vorn::test::HeldSlot heldCall(*m_connection, "IAppSettingsHandler", slot.toStdString());
        if (toggle) {
            model->toggleTraceLevel();
            QVERIFY(model->settingsChanging());
        } else {
            SupportInfoModel::Locators locators;
            locators.root = m_root.get();
            locators.remote = [] { return qel::gui::GetRemoteServiceLocator(); };
            model = std::make_unique<SupportInfoModel>(std::move(locators), nullptr);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(Held() == 1, "the GUI thread was not back while the service held the call", kWait);
        QVERIFY(!model->Settled());
        heldCall.Release();
        QVERIFY(Settle(*model));
        QVERIFY(!model->settingsChanging());
        QVERIFY(model->appSettingsAreAccessible());
        if (toggle) QCOMPARE(ServiceTraceLevel(), int(SupportInfoModel::TraceLevelNotDetailed));
    }

    // Closing the page while its first read or the switch's change waits on the service: the
    // destructor returns at once, and the work ends on its own holding what it touches while the
    // owner frees the root and the tracer right after the model (the sanitizer watches the rest).
    void closeWhileWorkHeld_data() { guiThreadNeverWaitsForAHeldCall_data(); }
    void closeWhileWorkHeld() {
        QFETCH(bool, toggle);
        QFETCH(QString, slot);
        auto [tracer, root] = vorn::test::MakeCountedRoot(&m_allocator);
        SupportInfoModel::Locators locators;
        locators.root = root.get();
        locators.remote = [] { return qel::gui::GetRemoteServiceLocator(); };
        auto model = std::make_unique<SupportInfoModel>(std::move(locators), nullptr);
        if (toggle) {
            QVERIFY(Settle(*model));
            model->setProductTraceLevel(SupportInfoModel::TraceLevelNotDetailed);
        }
        vorn::test::HeldSlot heldCall(*m_connection, "IAppSettingsHandler", slot.toStdString());
        if (toggle) model->toggleTraceLevel();
        QTRY_VERIFY2_WITH_TIMEOUT(Held() == 1, "the call never reached the service", kWait);
        model.reset();
        QVERIFY2(Held() == 1, "the destructor waited for the held call");
        tracer.reset();
        root.reset();
        heldCall.Release();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's work never ended");
        QCOMPARE(Held(), 0);
        // The click reached the service though the page had gone.
        if (toggle) QCOMPARE(ServiceTraceLevel(), int(SupportInfoModel::TraceLevelNotDetailed));
    }

    // Without a connection nothing raised reaches the page, and the switch is usable again.
    void noConnectionNeverRaises() {
        qel::gui::SetRemoteLocatorSource({});
        auto model = MakeModel();
        QVERIFY(model->avBasesDate().isEmpty());
        QVERIFY(!model->appSettingsAreAccessible());
        model->toggleTraceLevel();
        QVERIFY(Settle(*model));
        model->setSelectedTraceLevel(SupportInfoModel::TraceLevelDetailed);
        QVERIFY(Settle(*model));
        QVERIFY(!model->settingsChanging());
    }

    // A model whose event processor cannot be made keeps its initial values and says why.
    void noEventsProcessorKeepsInitialValues() {
        vorn::test::MapServiceLocator withoutAllocator;
        withoutAllocator.Add(ura::ITracer::iid, m_tracer.get());
        SupportInfoModel::Locators locators;
        locators.root = &withoutAllocator;
        locators.remote = [] { return qel::gui::GetRemoteServiceLocator(); };
        SupportInfoModel model(std::move(locators), nullptr);
        QVERIFY(model.osInfo().isEmpty());
        QVERIFY(model.avBasesDate().isEmpty());
        QCOMPARE(Count("SupportInfoModelCannot create EventsProcessor instance"), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(SupportModelTest)

#include "support_model_test.moc"
