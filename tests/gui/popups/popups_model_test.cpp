// The pop-up queue against a real stand-in service: events come through the live subscription
// or straight through the model's callback, and accepted events ask the service whether pop-ups
// are on once per tick. The publishing timer is stopped so that each test decides when a tick
// comes.

#include "gui/popups/popups_model.h"

#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "counted_root.h"
#include "counting_allocator.h"
#include "gui/common/detached_work.h"
#include "held_slot.h"
#include "loader/app_core/remoting.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "remote_client.h"
#include "standin_process.h"
#include "ura/trace/trace.h"

using qel::gui::PopupEventsModel;
namespace A = qel::types;

namespace {

constexpr int kWait = 20000;
constexpr ura::result_t kNotFound = static_cast<ura::result_t>(0x8000004C);
constexpr ura::result_t kOutOfRange = static_cast<ura::result_t>(0x8000005E);

qel::AdditionalField Field(A::AdditionalName::Type name, ura::types::variant_t value) {
    qel::AdditionalField field;
    field.name = name;
    field.data = std::move(value);
    return field;
}

ura::types::variant_t Text(const char16_t* text) {
    return ura::types::variant_t(ura::types::string16_t(text));
}

qel::Event MakeEvent(A::EventName::Type name, std::vector<qel::AdditionalField> fields) {
    static qel::Event::IdType nextId = 1;
    qel::Event event;
    event.id = nextId++;
    event.eventName = name;
    event.date = 1700000000;
    for (auto& field : fields) event.additionalFields.push_back(std::move(field));
    return event;
}

// Gives the texts that take a name a place for it, so that the name shows in the row.
class PlaceholderTranslator final : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override {
        const QString id = QString::fromUtf8(source);
        if (id.startsWith(QLatin1String("popup-Prevention")) || id.startsWith(QLatin1String("reports-Host isol")))
            return id + QStringLiteral(" [%1]");
        if (id == QLatin1String("Task failed reason (two)")) return id + QStringLiteral(" [%1] [%2]");
        return QString();
    }
};

// What the window reads for one row.
struct Row {
    int fieldFormat;
    QString fieldValue;
};

}  // namespace

class PopupsModelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vorn::test::StandinProcess> m_service;
    PlaceholderTranslator m_translator;
    vorn::test::CountingAllocator m_allocator;
    // Fresh for each test: its lines are what the tests count.
    std::unique_ptr<vorn::test::RecordingTracer> m_tracerOwner;
    std::unique_ptr<vorn::test::MapServiceLocator> m_localOwner;
    ura::objptr_t<IRemoteConnection> m_connection;
    ura::objptr_t<ura::IServiceLocator> m_remote;

    std::unique_ptr<PopupEventsModel> MakeModel() { return MakeModelOn(m_localOwner.get()); }
    // A model on that root, its timer running and its subscription under way.
    // The subscription is made on the model's worker: events reach it, and closing it sends an
    // unsubscription, once that is done. Without this wait, a loaded machine closed the model
    // before it had subscribed, and no unsubscription came.
    std::unique_ptr<PopupEventsModel> MakeModelOn(ura::IServiceLocator* root) {
        PopupEventsModel::Locators locators;
        locators.root = root;
        ura::objptr_t<ura::IServiceLocator> remote = m_remote;
        locators.remote = [remote] { return remote; };
        auto model = std::make_unique<PopupEventsModel>(std::move(locators), nullptr);
        for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
        if (!QTest::qWaitFor([&model] { return model->Settled(); }, kWait))
            qWarning("the model's subscription never came back");
        return model;
    }
    int Held() const { return std::stoi(m_service->Ctl({"held"})); }
    static void Tick(PopupEventsModel& model) { QMetaObject::invokeMethod(&model, "UpdatePopupEventsInfo"); }
    std::size_t Count(const std::string& text) const {
        const auto texts = m_tracerOwner->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    std::size_t Queued() const { return Count("AddNewEvent(const qel::gui::EventDescription&) queued"); }
    static std::vector<Row> Rows(const PopupEventsModel& model) {
        std::vector<Row> rows;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex index = model.index(r);
            rows.push_back({model.data(index, PopupEventsModel::fieldFormat).toInt(),
                            model.data(index, PopupEventsModel::fieldValue).toString()});
        }
        return rows;
    }
    // Events are handled one at a time in their order: once an event that fails before asking
    // the service anything has been handled, so has every event injected before it.
    // The fence lacks its one mandatory field, so its handler ends in an error line.
    void Fence() {
        const std::size_t before = Errors();
        Inject({"ContainerStopped"});
        QTRY_COMPARE_WITH_TIMEOUT(Errors(), before + 1, kWait);
    }
    std::size_t Errors() const {
        const auto lines = m_tracerOwner->Lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [](const auto& line) { return line.level == ura::kTraceError; }));
    }
    void Inject(const std::vector<std::string>& command) {
        std::vector<std::string> words{"inject"};
        words.insert(words.end(), command.begin(), command.end());
        m_service->Ctl(words);
    }

private Q_SLOTS:
    void initTestCase() {
        QCoreApplication::installTranslator(&m_translator);
        m_service = std::make_unique<vorn::test::StandinProcess>();
        ura::objptr_t<IRemoteConnectionFactory> factory;
        QVERIFY(app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref())) >= 0);
        ura::remoting::ConnectionSettings settings;
        settings.endpoint = m_service->SocketPath().c_str();
        QVERIFY(factory->CreateRemoteRpc(utils::MakeAnyptr(settings), m_connection.Ref()) >= 0);
        QVERIFY(m_connection->GetServiceLocator(m_remote.Ref()) >= 0);
    }
    void cleanupTestCase() {
        if (m_connection) m_connection->Close();
        m_remote.reset();
        m_connection.reset();
        m_service.reset();
    }
    void init() {
        m_localOwner.reset();  // it holds the old tracer
        m_tracerOwner = std::make_unique<vorn::test::RecordingTracer>();
        m_localOwner = std::make_unique<vorn::test::MapServiceLocator>();
        m_localOwner->Add(ura::IAllocator::iid, &m_allocator);
        m_localOwner->Add(ura::ITracer::iid, m_tracerOwner.get());
        m_service->Ctl({"popups", "on"});
        m_service->Ctl({"statistic-type", "right"});
        m_service->Ctl({"task-state", "29", "Started"});
    }
    // A closed model's subscription ends off the GUI thread with the test's tracer: it ends
    // before the tracer goes.
    void cleanup() {
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed model's work never ended");
    }

    // deviation: closing the pop-up window (the program's end) never waits for a handler's
    // call; the handler ends on its own and drops what it read. The stand-in still holds the
    // call once the model is gone, and the late answer touches nothing of it.
    void closeWhileHandlerHeld() {
        auto model = MakeModel();
        vorn::test::HeldSlot heldCall(*m_service, "IQelTaskManager", "3");
        m_service->Ctl({"task-state", "12", "6"});
        QTRY_VERIFY_WITH_TIMEOUT(std::stoi(m_service->Ctl({"held"})) > 0, kWait);
        model.reset();
        QVERIFY2(std::stoi(m_service->Ctl({"held"})) > 0, "the model waited for the service's answer");
        heldCall.Release();
        QTRY_COMPARE_WITH_TIMEOUT(std::stoi(m_service->Ctl({"held"})), 0, kWait);
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)),
                 "the closed model's work never ended");
    }

    // The subscription of a closed pop-up window ends on a thread of its own, which traces as it
    // goes: it holds the tracer and the root it took them from. The owner here frees both (by
    // their last release, as the program's are) right after the model, while the service holds
    // the unsubscription (the sanitizer watches the rest of it).
    void ownerFreesRootAndTracerWhileUnsubscribeHeld() {
        auto [tracer, root] = vorn::test::MakeCountedRoot(&m_allocator);
        auto model = MakeModelOn(root.get());
        const auto held = [this] { return std::stoi(m_service->Ctl({"held"})); };
        vorn::test::HeldSlot heldCall(*m_service, "IEventSubscriber", "4");
        model.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(held() > 0, "the closed window's unsubscription never reached the service", kWait);
        tracer.reset();
        root.reset();
        heldCall.Release();
        QTRY_COMPARE_WITH_TIMEOUT(held(), 0, kWait);
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)),
                 "the closed model's work never ended");
    }

    // The navigation reset renews the subscription whenever the main page comes back. With the
    // service holding the unsubscription, the slot returns at once and the renewal ends on the
    // model's worker; events reach the model again once it is done. Before, the slot returned
    // only with the service's answer (a role-only service froze the window 5 s each time).
    void resubscribeNeverHoldsTheGuiThread() {
        auto model = MakeModel();
        vorn::test::HeldSlot heldCall(*m_service, "IEventSubscriber", "4");
        model->ResubscribeToProduct();
        QTRY_VERIFY2_WITH_TIMEOUT(Held() == 1, "the GUI thread was not back while the service held the call", kWait);
        QVERIFY(!model->Settled());
        heldCall.Release();
        QTRY_VERIFY_WITH_TIMEOUT(model->Settled(), kWait);
        Inject({"ContainerStopped", "ContainerId=s16:after the renewal"});
        QTRY_COMPARE_WITH_TIMEOUT(Queued(), std::size_t(1), kWait);
        Tick(*model);
        QCOMPARE(Rows(*model).at(0).fieldValue, QStringLiteral("after the renewal"));
    }

    // Closing the window while its renewal waits on the service: the destructor returns at
    // once, the worker's job and the unsubscription after it end on their own, holding what
    // they touch; the owner frees the root and the tracer right after the model (the sanitizer
    // watches the rest).
    void closeWhileResubscriptionHeld() {
        auto [tracer, root] = vorn::test::MakeCountedRoot(&m_allocator);
        auto model = MakeModelOn(root.get());
        vorn::test::HeldSlot heldCall(*m_service, "IEventSubscriber", "3");
        model->ResubscribeToProduct();
        QTRY_VERIFY2_WITH_TIMEOUT(Held() == 1, "the renewal never reached the service", kWait);
        model.reset();
        QVERIFY2(Held() == 1, "the destructor waited for the held renewal");
        tracer.reset();
        root.reset();
        heldCall.Release();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)),
                 "the closed model's work never ended");
        QCOMPARE(Held(), 0);
    }

    // The window opens on the count: the first event's title must already be there, and three
    // events in one tick read 1/3.
    void threeEventsPublishTitleBeforeCount() {
        auto model = MakeModel();
        QString titleAtCount;
        connect(model.get(), &PopupEventsModel::totalNumberOfEventsChanged,
                [&] { titleAtCount = model->popupEventName(); });
        QSignalSpy index(model.get(), &PopupEventsModel::currentEventIdxChanged);
        for (int i = 0; i < 3; ++i) Inject({"ThreatDetected", "DetectType=i32:1", "DetectName=s16:EICAR-Test"});
        QTRY_COMPARE_WITH_TIMEOUT(Queued(), std::size_t(3), kWait);
        Tick(*model);
        QCOMPARE(model->totalNumberOfEvents(), 3);
        QCOMPARE(model->currentEventIdx(), 0);
        QVERIFY(!titleAtCount.isEmpty());
        QCOMPARE(titleAtCount, model->popupEventName());
        QCOMPARE(index.count(), 1);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->link(), QStringLiteral("popup-Open reports"));
    }

    // Switched off in the service, accepted events are dropped; the marker after switching on
    // is then the only one queued.
    void popupsOffQueueNothing() {
        auto model = MakeModel();
        m_service->Ctl({"popups", "off"});
        Inject({"ThreatDetected", "DetectType=i32:1", "DetectName=s16:EICAR-Test"});
        Inject({"ContainerStopped", "ContainerId=s16:first"});
        Fence();
        m_service->Ctl({"popups", "on"});
        Inject({"ContainerStopped", "ContainerId=s16:marker"});
        QTRY_COMPARE_WITH_TIMEOUT(Queued(), std::size_t(1), kWait);
        Tick(*model);
        QCOMPARE(model->totalNumberOfEvents(), 1);
        QCOMPARE(Rows(*model).at(0).fieldValue, QStringLiteral("marker"));
    }

    // deviation: the service's pop-up switch is read once per tick and again after a settings
    // change, not for every event, so a flood never waits on the service. Switching pop-ups
    // off still holds back the very next event, as the service announces the change.
    void switchReadOncePerTickAndAfterSettingsChange() {
        auto model = MakeModel();
        const auto reads = [&] { return Count("IsShowPopUpNotificationsEnabled"); };
        for (int i = 0; i < 5; ++i) Inject({"ContainerStopped", "ContainerId=s16:before"});
        QTRY_COMPARE_WITH_TIMEOUT(Queued(), std::size_t(5), kWait);
        QCOMPARE(reads(), std::size_t(1));
        Tick(*model);
        Inject({"ContainerStopped", "ContainerId=s16:after the tick"});
        QTRY_COMPARE_WITH_TIMEOUT(Queued(), std::size_t(6), kWait);
        QCOMPARE(reads(), std::size_t(2));
        m_service->Ctl({"popups", "off"});
        Inject({"ContainerStopped", "ContainerId=s16:switched off"});
        Fence();
        QCOMPARE(Queued(), std::size_t(6));
        QCOMPARE(reads(), std::size_t(3));
    }

    // Closing the window empties what is shown inside a model reset, so views drop their rows;
    // events accepted meanwhile come with the next tick.
    void cleanThenTickPublishesPending() {
        auto model = MakeModel();
        model->OnEvent(MakeEvent(A::EventName::ContainerStopped, {Field(A::AdditionalName::ContainerId, Text(u"a"))}));
        Tick(*model);
        QCOMPARE(model->totalNumberOfEvents(), 1);
        model->OnEvent(MakeEvent(A::EventName::ContainerStopped, {Field(A::AdditionalName::ContainerId, Text(u"b"))}));
        model->OnEvent(MakeEvent(A::EventName::ContainerStopped, {Field(A::AdditionalName::ContainerId, Text(u"c"))}));
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        model->CleanPopupModel();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model->totalNumberOfEvents(), 0);
        QCOMPARE(model->rowCount(), 0);
        Tick(*model);
        QCOMPARE(model->totalNumberOfEvents(), 2);
        QCOMPARE(model->currentEventIdx(), 0);
        QCOMPARE(Rows(*model).at(0).fieldValue, QStringLiteral("b"));
    }

    // Each handler's rows, in order and with their formats; events that give no pop-up queue
    // nothing and say why in their result.
    void handlerRows_data() {
        QTest::addColumn<qel::Event>("event");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<int>>("formats");
        QTest::addColumn<QStringList>("values");  // a row's value must contain its entry
        QTest::addColumn<QString>("title");       // checked when not empty
        using N = A::AdditionalName;
        using E = A::EventName;
        const auto threat = [](std::vector<qel::AdditionalField> more) {
            std::vector<qel::AdditionalField> fields{Field(N::DetectType, ura::types::variant_t(std::int32_t(1))),
                                                     Field(N::DetectName, Text(u"EICAR"))};
            fields.insert(fields.end(), more.begin(), more.end());
            return MakeEvent(E::ThreatDetected, fields);
        };
        QTest::newRow("threat rows in order, without url and image")
            << threat({Field(N::FileName, Text(u"/tmp/eicar.com")), Field(N::ContainerId, Text(u"c1"))}) << 0
            << QList<int>{1, 2, 4, 4} << QStringList{"", "EICAR", "eicar.com", "c1"} << QString();
        QTest::newRow("threat without its name gives no pop-up")
            << MakeEvent(E::ThreatDetected, {Field(N::DetectType, ura::types::variant_t(std::int32_t(1)))})
            << int(kNotFound) << QList<int>{} << QStringList{} << QString();
        {
            std::vector<qel::AdditionalField> fields{Field(N::DetectSource, ura::types::variant_t(std::int32_t(3))),
                                                     Field(N::DetectType, ura::types::variant_t(std::int32_t(1))),
                                                     Field(N::DetectName, Text(u"EICAR"))};
            QTest::newRow("threat found in the sandbox has its own title")
                << MakeEvent(E::ThreatDetected, fields) << 0 << QList<int>{1, 2} << QStringList{"", "EICAR"}
                << QStringLiteral("reports-Threat detected in sandbox");
        }
        QTest::newRow("a line break in a file name is escaped")
            << threat({Field(N::FileName, Text(u"/tmp/a\nb.txt"))}) << 0 << QList<int>{1, 2, 4}
            << QStringList{"", "EICAR", "a\\nb.txt"} << QString();
        QTest::newRow("object deleted with an image id shows it last")
            << MakeEvent(E::ObjectDeleted, {Field(N::ImageId, Text(u"img")), Field(N::FileName, Text(u"/x/y"))}) << 0
            << QList<int>{4, 0} << QStringList{"y", "img"} << QString();
        QTest::newRow("local prevention shows the file name part and the date")
            << MakeEvent(E::PreventionAppStartupBlocked, {Field(N::ApplicationPath, Text(u"/usr/bin/evil")),
                                                          Field(N::DetectIsLocal, ura::types::variant_t(true))})
            << 0 << QList<int>{0, 0} << QStringList{"evil", ""} << QString();
        QTest::newRow("prevention elsewhere gives no pop-up")
            << MakeEvent(E::PreventionAppStartupBlocked, {Field(N::ApplicationPath, Text(u"/usr/bin/evil")),
                                                          Field(N::DetectIsLocal, ura::types::variant_t(false))})
            << 0 << QList<int>{} << QStringList{} << QString();
        QTest::newRow("prevention with a number for the local flag gives no pop-up")
            << MakeEvent(E::PreventionDocOpeningBlocked,
                         {Field(N::FileName, Text(u"/d/doc.odt")),
                          Field(N::DetectIsLocal, ura::types::variant_t(std::int32_t(1)))})
            << 0 << QList<int>{} << QStringList{} << QString();
        QTest::newRow("prevention without the local flag fails")
            << MakeEvent(E::PreventionScriptStartupBlocked, {Field(N::FileName, Text(u"/s/run.sh"))}) << int(kNotFound)
            << QList<int>{} << QStringList{} << QString();
        char host[65] = {};
        ::gethostname(host, sizeof host - 1);
        QTest::newRow("host isolated without a host name names this machine")
            << MakeEvent(E::HostIsolated, {}) << 0 << QList<int>{1} << QStringList{QString::fromLocal8Bit(host)}
            << QString();
        QTest::newRow("sandbox submission failed without a file has its text only")
            << MakeEvent(E::SandboxTaskSubmitFailed, {}) << 0 << QList<int>{0}
            << QStringList{"reports-SB submit failed body"} << QString();
        QTest::newRow("application startup blocked adds the date row")
            << MakeEvent(E::ApplicationStartupBlocked, {Field(N::FileName, Text(u"/bin/x"))}) << 0 << QList<int>{4, 0}
            << QStringList{"x", ""} << QString();
        const auto failure = [](const char16_t* type, std::int32_t reason) {
            return MakeEvent(E::TaskFailed, {Field(N::TaskType, Text(type)), Field(N::TaskName, Text(u"My\ntask")),
                                             Field(N::TaskFailedReason, ura::types::variant_t(reason)),
                                             Field(N::TaskId, ura::types::variant_t(std::uint64_t(1000)))});
        };
        QTest::newRow("firewall failing for lack of network services names the reason")
            << failure(u"Firewall", 2) << 0 << QList<int>{0}
            << QStringList{"[My\\ntask] [appInfo-network services error]"}
            << QStringLiteral("popup-Failed to perform task");
        QTest::newRow("a reason without its own text reads as an internal issue")
            << failure(u"Prevention", 16) << 0 << QList<int>{0} << QStringList{"appInfo-internal issue"} << QString();
        QTest::newRow("a scan task failing gives no pop-up")
            << failure(u"ODS", 2) << 0 << QList<int>{} << QStringList{} << QString();
        const auto cloud = [](std::vector<qel::AdditionalField> acceptance) {
            std::vector<qel::AdditionalField> fields{
                Field(N::QrbState, ura::types::variant_t(std::int32_t(1))),
                Field(N::QrbInfrastructure, ura::types::variant_t(std::int32_t(0)))};
            fields.insert(fields.end(), acceptance.begin(), acceptance.end());
            return MakeEvent(E::QrbStateChanged, fields);
        };
        QTest::newRow("cloud network not accepted has no statement link")
            << cloud({Field(N::QrbAcceptance, ura::types::variant_t(std::uint32_t(1)))}) << 0 << QList<int>{0, 0}
            << QStringList{"", ""} << QString();
        QTest::newRow("cloud network accepted links the statement in the interface language")
            << cloud({Field(N::QrbAcceptance, ura::types::variant_t(std::uint32_t(0)))}) << 0 << QList<int>{0, 0, 3}
            << QStringList{"", "", "/vorn/doc/qrb_license.en"} << QString();
        QTest::newRow("cloud network acceptance as a word counts as accepted")
            << cloud({Field(N::QrbAcceptance, Text(u"yes"))}) << 0 << QList<int>{0, 0, 3}
            << QStringList{"", "", "qrb_license.en"} << QString();
        QTest::newRow("cloud network acceptance as text is read as a number")
            << cloud({Field(N::QrbAcceptance, Text(u"1"))}) << 0 << QList<int>{0, 0} << QStringList{"", ""}
            << QString();
        QTest::newRow("cloud network event without its state gives no pop-up")
            << MakeEvent(E::QrbStateChanged, {}) << int(kNotFound) << QList<int>{} << QStringList{} << QString();
        QTest::newRow("an event without a handler changes nothing")
            << MakeEvent(E::UpdateMessage, {}) << int(kOutOfRange) << QList<int>{} << QStringList{} << QString();
    }
    void handlerRows() {
        QFETCH(qel::Event, event);
        QFETCH(int, result);
        QFETCH(QList<int>, formats);
        QFETCH(QStringList, values);
        QFETCH(QString, title);
        auto model = MakeModel();
        QCOMPARE(int(model->OnEvent(event)), result);
        Tick(*model);
        QCOMPARE(model->totalNumberOfEvents(), formats.isEmpty() ? 0 : 1);
        const std::vector<Row> rows = Rows(*model);
        QCOMPARE(int(rows.size()), formats.size());
        for (int i = 0; i < formats.size(); ++i) {
            QCOMPARE(rows[std::size_t(i)].fieldFormat, formats[i]);
            QVERIFY2(rows[std::size_t(i)].fieldValue.contains(values[i]), qPrintable(rows[std::size_t(i)].fieldValue));
            QVERIFY(!rows[std::size_t(i)].fieldValue.contains(QLatin1Char('\n')));
        }
        if (!title.isEmpty()) QCOMPARE(model->popupEventName(), title);
    }

    // Erasing keeps the place in the middle, steps back at the end, and leaves an empty model
    // after the last one; a written index outside the queue leaves no rows and no signal.
    void eraseAndIndexWrites() {
        auto model = MakeModel();
        for (const char16_t* id : {u"a", u"b", u"c"})
            model->OnEvent(
                MakeEvent(A::EventName::ContainerStopped, {Field(A::AdditionalName::ContainerId, Text(id))}));
        Tick(*model);
        QSignalSpy title(model.get(), &PopupEventsModel::popupEventNameChanged);
        model->SetCurrentEventInfo(5);
        QCOMPARE(model->currentEventIdx(), 5);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(title.count(), 0);
        QVERIFY(!model->data(model->index(0), PopupEventsModel::fieldValue).isValid());

        model->SetCurrentEventInfo(1);
        model->EraseCurrentPopup();
        QCOMPARE(model->currentEventIdx(), 1);
        QCOMPARE(model->totalNumberOfEvents(), 2);
        QCOMPARE(Rows(*model).at(0).fieldValue, QStringLiteral("c"));
        model->EraseCurrentPopup();
        QCOMPARE(model->currentEventIdx(), 0);
        QCOMPARE(Rows(*model).at(0).fieldValue, QStringLiteral("a"));
        model->EraseCurrentPopup();
        QCOMPARE(model->totalNumberOfEvents(), 0);
        QCOMPARE(model->currentEventIdx(), -1);
        QCOMPARE(model->rowCount(), 0);
    }

    // A custom scan's end through the live subscription: the count of threats, a failed sandbox
    // submission while the sandbox task is down, and never "no threats" when the statistics
    // cannot be read.
    void customScanEnd_data() {
        QTest::addColumn<bool>("sandbox");
        QTest::addColumn<bool>("sandboxRunning");
        QTest::addColumn<int>("threats");  // -1: the service answers with a record of another type
        QTest::addColumn<int>("format");   // -1: no pop-up
        QTest::addColumn<QString>("value");
        QTest::newRow("three threats read red") << false << true << 3 << 2 << "popup-n threats found";
        QTest::newRow("no threats") << false << true << 0 << 0 << "popup-No threats found.";
        QTest::newRow("unreadable statistics never read as clean")
            << false << true << -1 << 0 << "tasklist-The previous start info is unavailable.";
        QTest::newRow("sandbox submission while the sandbox task is down failed") << true << false << 0 << -2 << "";
        QTest::newRow("sandbox submission while the sandbox task runs is quiet") << true << true << 0 << -1 << "";
    }
    void customScanEnd() {
        QFETCH(bool, sandbox);
        QFETCH(bool, sandboxRunning);
        QFETCH(int, threats);
        QFETCH(int, format);
        QFETCH(QString, value);
        auto model = MakeModel();
        m_service->Ctl({"clock", "stepped"});
        if (!sandboxRunning) m_service->Ctl({"task-state", "29", "Stopped"});
        if (threats < 0) m_service->Ctl({"statistic-type", "wrong"});
        std::string id = m_service->Ctl({"temp-scan", std::to_string(::getuid()) + ":tester",
                                         std::string("sandbox=") + (sandbox ? "true" : "false")});
        id.erase(id.find_last_not_of("\n") + 1);
        if (threats >= 0) m_service->Ctl({"counter", id, "1", std::to_string(threats)});
        m_service->Ctl({"task-state", id, "Stopped"});
        Fence();
        Tick(*model);
        const int shown = format == -1 ? 0 : 1;
        QCOMPARE(model->totalNumberOfEvents(), shown);
        if (shown) {
            const std::vector<Row> rows = Rows(*model);
            if (format == -2) {
                QCOMPARE(int(rows.size()), 0);
                QCOMPARE(model->popupEventName(),
                         PopupEventsModel::GetPopupName(A::EventName::SandboxTaskSubmitFailed));
            } else {
                QCOMPARE(int(rows.size()), 1);
                QCOMPARE(rows[0].fieldFormat, format);
                QCOMPARE(rows[0].fieldValue, value);
                QCOMPARE(model->tabId(), 13u);
                QCOMPARE(model->popupEventType(), PopupEventsModel::ScanResultEvent);
                QCOMPARE(model->popupEventName(), QStringLiteral("popup-Custom scan completed"));
            }
        }
    }

    // A cloud-network service change is a pop-up of its own kind without rows.
    void serviceChangeHasNoFields() {
        auto model = MakeModel();
        QCOMPARE(int(model->OnEvent(MakeEvent(A::EventName::QrbServiceChanged, {}))), 0);
        Tick(*model);
        QCOMPARE(model->totalNumberOfEvents(), 1);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->popupEventType(), PopupEventsModel::NoFieldsEvent);
    }

    // A flood must not grow either queue without end, and the page being read stays current
    // while older pages make room.
    void queuesStayBounded() {
        auto model = MakeModel();
        const auto event = [](int i) {
            return MakeEvent(
                A::EventName::ContainerStopped,
                {Field(A::AdditionalName::ContainerId,
                       ura::types::variant_t(ura::types::string16_t(QString::number(i).toStdU16String().c_str())))});
        };
        for (int i = 0; i < 5000; ++i) model->OnEvent(event(i));
        Tick(*model);
        QCOMPARE(model->totalNumberOfEvents(), PopupEventsModel::kQueueBound);
        QCOMPARE(Rows(*model).at(0).fieldValue, QStringLiteral("4000"));  // the oldest pending went first
        model->SetCurrentEventInfo(600);
        const QString reading = Rows(*model).at(0).fieldValue;
        QSignalSpy index(model.get(), &PopupEventsModel::currentEventIdxChanged);
        for (int i = 0; i < 500; ++i) model->OnEvent(event(10000 + i));
        Tick(*model);
        QCOMPARE(model->totalNumberOfEvents(), PopupEventsModel::kQueueBound);
        QCOMPARE(model->currentEventIdx(), 100);
        QVERIFY(index.count() >= 1);
        QCOMPARE(Rows(*model).at(0).fieldValue, reading);
        QVERIFY(Count("the pending queue is full") > 0);
    }
};

QTEST_MAIN(PopupsModelTest)
#include "popups_model_test.moc"
