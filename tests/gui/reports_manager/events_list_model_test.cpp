// The reports list against a real stand-in service with a seeded event store: paging, search,
// superseded loads, live events and their merge, the description cache, failed reads, the
// sources and the period bounds of the store query.

#include "gui/reports_manager/events_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

#include "call_timeout.h"
#include "counted_root.h"
#include "counting_allocator.h"
#include "gui/common/detached_work.h"
#include "held_slot.h"
#include "map_service_locator.h"
#include "pattern_translator.h"
#include "recording_tracer.h"
#include "standin_connection.h"
#include "trace_capture.h"
#include "ura/system/datetime/datetime.h"

using qel::gui::DetailedEventInfo;
using qel::gui::EventModel;
using qel::gui::EventsListModel;

namespace {

// The test's own read of the store, beside the model's: on a loaded machine one read of the
// whole store passed the default call timeout, which says nothing about the model, so it gets
// a long one and is asked again a few times before the test gives up.
template <class Query>
std::vector<qel::Event> ReadStore(Query& query, ura::IServiceLocator* remote) {
    // No test here waits for a call to time out.
    const vorn::test::CallTimeout timeout(60000);
    for (int attempt = 0; attempt < 5; ++attempt) {
        ura::types::vector_t<qel::Event> events;
        if (URA_SUCCEEDED(query.Query(remote, events))) return std::vector<qel::Event>(events.begin(), events.end());
    }
    throw std::runtime_error("store unreadable in five attempts");
}

constexpr int kWait = 20000;
// A failed page is read again on its own a moment later here, not seconds later: the tests wait
// for those reads again and again. The waits still double up to a bound.
constexpr EventsListModel::RetryWaits kShortRetries{200, 1600};
// No read on its own comes while a case looks at what the view's ask does, however slowly a
// loaded machine runs it.
constexpr EventsListModel::RetryWaits kNoRetryMeanwhile{600000, 600000};
// Long enough that a held answer is still held while the test looks, on a loaded machine; a
// test that has seen what it held a call for releases it rather than wait this out.
constexpr const char* kHeldMs = "4000";

std::int64_t FieldInt(const qel::Event& event, std::int32_t name) {
    for (const qel::AdditionalField& field : event.additionalFields) {
        if (field.name != name) continue;
        switch (field.data.tag()) {
            case ura::types::kVariantUInt64:
                return static_cast<std::int64_t>(field.data.as_uint64());
            case ura::types::kVariantInt64:
                return field.data.as_int64();
            case ura::types::kVariantInt32:
                return field.data.as_int32();
            case ura::types::kVariantUInt32:
                return field.data.as_uint32();
            default:
                return -1;
        }
    }
    return -1;
}

std::u16string FieldText(const qel::Event& event, std::int32_t name) {
    for (const qel::AdditionalField& field : event.additionalFields)
        if (field.name == name && field.data.tag() == ura::types::kVariantString16)
            return std::u16string(field.data.as_string16().data(), field.data.as_string16().size());
    return {};
}

bool IsAep(const qel::Event& event) {
    for (const qel::AdditionalField& field : event.additionalFields)
        if (field.name == 184) return field.data.tag() == ura::types::kVariantBool && field.data.as_bool();
    return false;
}

qel::Event LiveEvent(qel::Event::IdType id, std::int32_t kind, std::u16string taskType, std::uint64_t taskId) {
    qel::Event event;
    event.id = id;
    event.eventName = kind;
    event.dangerLevel = 4;
    event.date = std::time(nullptr);
    if (taskId != 0 || !taskType.empty()) {
        qel::AdditionalField& id8 = event.additionalFields.emplace_back();
        id8.name = 8;
        id8.data = ura::types::variant_t(taskId);
        qel::AdditionalField& type = event.additionalFields.emplace_back();
        type.name = 12;
        type.data = ura::types::variant_t(ura::types::string16_t(taskType.c_str()));
    }
    return event;
}

}  // namespace

using SourceMatch = std::function<bool(const qel::Event&)>;
Q_DECLARE_METATYPE(SourceMatch)

class EventsListModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void pagesUntilShortPage();
    void searchKeepsMatchesAndPagesOn();
    void supersededReplyIsIgnored();
    void queuedLiveEventsMergeInPagesOfHundred();
    void pendingQueueKeepsTheNewest();
    void floodKeepsTheNewestWindowOfTheStore();
    void burstIsPlacedPerTick();
    void pageForAMovedEndIsDropped();
    void liveEventMatch_data();
    void liveEventMatch();
    void leastRecentlyDescribedIsEvicted();
    void failedReadKeepsRowsAndStops();
    void failedLaterPageIsReadAgain_data();
    void failedLaterPageIsReadAgain();
    void failedPageIsReadAgainOnItsOwn_data();
    void failedPageIsReadAgainOnItsOwn();
    void retryWaitsGrowToABound();
    void withoutConnection();
    void unreadableEventFallsBack();
    void sources_data();
    void sources();
    void periodBoundsTheQuery_data();
    void periodBoundsTheQuery();
    void closeWhileQueryHeld();
    void openingNeverWaitsOnTheService_data();
    void openingNeverWaitsOnTheService();
    void closeWhileSubscriptionHeld();

private:
    // Answers the stand-in holds back under a latency.
    int Held() { return std::stoi(m_standin->Ctl({"held"})); }
    // Ends the latency of the slot and sends every answer held so far.
    void Release(const char* iface, const char* slot) {
        m_standin->Ctl({"latency", iface, slot, "0"});
        m_standin->Ctl({"release"});
    }
    // The service holds a subscription of the reports list.
    bool Subscribed() { return m_standin->Service().Subscribed("EventsListModel"); }
    // A model on the stand-in, period All unless told otherwise.
    // The tester checks every change against the whole model: left out where thousands of
    // rows are added one by one.
    std::unique_ptr<EventsListModel> MakeModel(bool all = true, bool tested = true);
    void WaitLoaded(EventsListModel& model);
    // The scan tasks' list read to its end: every stored event once, in the store's order.
    void ReadToTheEndInOrder(EventsListModel& model);
    std::vector<qel::Event> Rows(const EventsListModel& model);
    // Every stored event, newest first. Read again only once an event is stored after the last
    // read's newest: the sources' and the periods' rows compare with one store, and each whole
    // read took a second under the sanitizers.
    const std::vector<qel::Event>& Store();
    // The newest stored events of one task, newest first.
    std::vector<qel::Event> StoreOfTask(std::uint64_t taskId, std::uint32_t limit);
    // The newest stored events of the scan tasks (source 13), newest first.
    std::vector<qel::Event> StoreOfScanTasks(std::uint32_t limit = 0xFFFFFFFF);

    std::unique_ptr<vorn::test::StandinConnection> m_standin;
    std::optional<std::vector<qel::Event>> m_store;
    vorn::test::CountingAllocator m_allocator;
    vorn::test::RecordingTracer m_tracer;
    vorn::test::MapServiceLocator m_root;
    vorn::test::PatternTranslator m_translator;
    static constexpr int kSeeded = 18 * 250;
};

void EventsListModelTest::initTestCase() {
    QCoreApplication::installTranslator(&m_translator);
    m_root.Add(ura::IAllocator::iid, &m_allocator);
    m_root.Add(ura::ITracer::iid, &m_tracer);
    m_standin = std::make_unique<vorn::test::StandinConnection>("empty");
    // 250 events of each of the 18 sources.
    m_standin->Ctl({"seed", std::to_string(kSeeded)});
}

void EventsListModelTest::cleanupTestCase() {
    // A closed model's work holds the test's root: it ends before the root goes.
    QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed model's work never ended");
    m_standin.reset();
}

void EventsListModelTest::cleanup() {
    // A case that failed half way leaves no fault to the next one; a held answer goes at once.
    m_standin->Ctl({"fail", "clear"});
    Release("IEventStorer", "4");
}

std::unique_ptr<EventsListModel> EventsListModelTest::MakeModel(bool all, bool tested) {
    auto model = std::make_unique<EventsListModel>(
        EventsListModel::Locators{&m_root, [] { return qel::gui::GetRemoteServiceLocator(); }}, nullptr, nullptr,
        nullptr);
    if (tested)
        new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest, model.get());
    if (all) model->changePeriod(0, EventsListModel::All);
    return model;
}

void EventsListModelTest::WaitLoaded(EventsListModel& model) {
    QTRY_VERIFY_WITH_TIMEOUT(!model.isDataLoading(), kWait);
}

void EventsListModelTest::ReadToTheEndInOrder(EventsListModel& model) {
    for (int page = 0; page < 100 && model.hasMoreData(); ++page) {
        WaitLoaded(model);
        model.needMoreData();
    }
    WaitLoaded(model);
    QVERIFY(!model.loadFailed());
    std::vector<qel::Event::IdType> shown;
    for (const qel::Event& event : Rows(model)) shown.push_back(event.id);
    std::vector<qel::Event::IdType> stored;
    for (const qel::Event& event : StoreOfScanTasks()) stored.push_back(event.id);
    QCOMPARE(shown, stored);
}

std::vector<qel::Event> EventsListModelTest::Rows(const EventsListModel& model) {
    std::vector<qel::Event> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        EventModel::EventDescriptionType pair;
        if (!model.GetEventByIdx(row, pair)) throw std::runtime_error("row lookup failed");
        rows.push_back(pair.first);
    }
    return rows;
}

const std::vector<qel::Event>& EventsListModelTest::Store() {
    qel::gui::ReportsActions newest;
    newest.SetLimit(1);
    const std::vector<qel::Event> top = ReadStore(newest, m_standin->Remote());
    // Events are only ever added, each with a larger id.
    if (!m_store || (m_store->empty() ? !top.empty() : top.empty() || top.front().id != m_store->front().id)) {
        qel::gui::ReportsActions all;
        m_store = ReadStore(all, m_standin->Remote());
    }
    return *m_store;
}

std::vector<qel::Event> EventsListModelTest::StoreOfTask(std::uint64_t taskId, std::uint32_t limit) {
    qel::gui::ReportsActions query;
    query.AddTaskIDFilter(taskId);
    query.SetLimit(limit);
    return ReadStore(query, m_standin->Remote());
}

std::vector<qel::Event> EventsListModelTest::StoreOfScanTasks(std::uint32_t limit) {
    qel::gui::ReportsActions query;
    query.AddTaskTypeFilter(u"ODS");
    query.AddTaskTypeFilter(u"ContainerScan");
    query.SetLimit(limit);
    return ReadStore(query, m_standin->Remote());
}

// Guards paging by the last id: 250 scan events come as 100 + 100 + 50, without repeats, and
// a short page ends the loading.
void EventsListModelTest::pagesUntilShortPage() {
    auto model = MakeModel();
    model->setEventSource(13);
    QVERIFY(model->isDataLoading());
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), 100);
    QVERIFY(model->hasMoreData());
    model->needMoreData();
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), 200);
    model->needMoreData();
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), 250);
    QVERIFY(!model->hasMoreData());
    QVERIFY(!model->loadFailed());
    model->needMoreData();
    QVERIFY(!model->isDataLoading());

    const std::vector<qel::Event> rows = Rows(*model);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(FieldText(rows[i], 12), std::u16string(u"ODS"));
        if (i > 0) QVERIFY2(rows[i].id < rows[i - 1].id, "rows must be newest first without repeats");
    }
}

// Guards the search applied to each raw page: only matches are added, the cache holds them,
// and paging goes on by the raw page.
void EventsListModelTest::searchKeepsMatchesAndPagesOn() {
    auto model = MakeModel();
    model->setEventSource(13);
    WaitLoaded(*model);
    const std::vector<qel::Event> firstPage = Rows(*model);
    QSignalSpy searched(model.get(), &EventsListModel::searchStringChanged);
    model->setSearchString(QStringLiteral("EICAR-Test"));
    QCOMPARE(model->searchString(), QStringLiteral("eicar-test"));
    model->setSearchString(QStringLiteral("eicar-TEST"));
    QCOMPARE(searched.count(), 1);
    WaitLoaded(*model);
    int detections = 0;
    for (const qel::Event& event : firstPage) detections += event.eventName == 6 ? 1 : 0;
    QVERIFY(detections > 0 && detections < 100);
    QCOMPARE(model->rowCount(), detections);
    QVERIFY(model->hasMoreData());
    for (const qel::Event& event : Rows(*model)) QCOMPARE(event.eventName, 6);
    model->needMoreData();
    WaitLoaded(*model);
    QVERIFY(model->rowCount() > detections);
}

// Guards the generation check: a reply to a superseded load neither shows its rows nor ends
// the loading of the current one.
void EventsListModelTest::supersededReplyIsIgnored() {
    auto model = MakeModel();
    QSignalSpy loading(model.get(), &EventsListModel::isDataLoadingChanged);
    // Hold the first answer so the second request is surely sent before it comes.
    m_standin->Ctl({"latency", "IEventStorer", "4", "300"});
    model->setEventSource(13);
    model->setEventSource(14);
    WaitLoaded(*model);
    m_standin->Ctl({"latency", "IEventStorer", "4", "0"});
    QCOMPARE(loading.count(), 2);
    QCOMPARE(loading.at(0).at(0).toBool(), true);
    QCOMPARE(loading.at(1).at(0).toBool(), false);
    QVERIFY(model->rowCount() > 0);
    for (const qel::Event& event : Rows(*model)) {
        const std::u16string type = FieldText(event, 12);
        QVERIFY(type == u"Update" || type == u"Rollback");
    }
}

// Guards the row lookup after a merge of more than 100 queued events: every middle page must
// hold exactly 100, and a live event already shown must not appear twice. A deviation: the list
// keeps the first page and one page of live rows, and lets the older rows go.
void EventsListModelTest::queuedLiveEventsMergeInPagesOfHundred() {
    auto model = MakeModel();
    model->setEventSource(13);
    // Queued until the first page comes, as during a reload; newest arrives last.
    for (qel::Event::IdType id = 100001; id <= 100150; ++id) model->processReceivedEvent(LiveEvent(id, 1, u"ODS", 2));
    QCOMPARE(model->rowCount(), 0);
    WaitLoaded(*model);
    const auto newestShown = [&] {
        EventModel::EventDescriptionType top;
        return model->GetEventByIdx(0, top) ? top.first.id : 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(newestShown() == 100150, "the queued events on top", kWait);
    // The first page and the live window.
    const int window = EventsListModel::kPageSize + EventsListModel::kLiveWindow;
    QCOMPARE(model->rowCount(), window);
    model->processReceivedEvent(LiveEvent(100151, 1, u"ContainerScan", 2));
    model->processReceivedEvent(LiveEvent(100151, 1, u"ContainerScan", 2));
    model->processReceivedEvent(LiveEvent(100010, 1, u"ODS", 2));
    // Placed after the ones before it: once it is on top, they have been handled.
    model->processReceivedEvent(LiveEvent(100152, 1, u"ODS", 2));
    QTRY_VERIFY2_WITH_TIMEOUT(newestShown() == 100152, "the last live event on top", kWait);
    QCOMPARE(model->rowCount(), window);
    const std::vector<qel::Event> rows = Rows(*model);
    for (int i = 0; i <= 151; ++i) QCOMPARE(rows[static_cast<std::size_t>(i)].id, qel::Event::IdType(100152 - i));
    for (std::size_t i = 1; i < rows.size(); ++i) QVERIFY(rows[i].id < rows[i - 1].id);
}

// Guards the bound of the queue of live events held during a load: a source that never gets
// its first page must not grow it without end, the newest events are the ones kept, and the
// first page, older than the events dropped from the queue, is not shown below them with a gap.
// A deviation: the list then holds one page and one page of live rows, not every live event.
void EventsListModelTest::pendingQueueKeepsTheNewest() {
    auto model = MakeModel(true, false);
    model->setEventSource(13);
    const qel::Event::IdType first = 300001;
    const qel::Event::IdType last = first + 8192 + 99;
    for (qel::Event::IdType id = first; id <= last; ++id) model->processReceivedEvent(LiveEvent(id, 1, u"ODS", 2));
    WaitLoaded(*model);
    const auto newestShown = [&] {
        EventModel::EventDescriptionType top;
        return model->GetEventByIdx(0, top) ? top.first.id : 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(newestShown() == last, "the newest queued event on top", kWait);
    const std::vector<qel::Event> rows = Rows(*model);
    QCOMPARE(rows.size(), static_cast<std::size_t>(EventsListModel::kPageSize + EventsListModel::kLiveWindow));
    for (std::size_t i = 0; i < rows.size(); ++i) QCOMPARE(rows[i].id, last - i);
    QVERIFY2(model->hasMoreData(), "the events below the kept ones are paged in from the store");
}

// Guards the bound of live rows: a flood on the shown source kept every event it brought (about
// 1.15 kB each, 150,000 of them held 164 MB). A deviation: the list keeps what the paging holds
// plus one page of live rows, the newest, as the store has them, lets the oldest rows go, and
// pages on below them without a gap.
void EventsListModelTest::floodKeepsTheNewestWindowOfTheStore() {
    auto model = MakeModel();
    model->setEventSource(11);
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), EventsListModel::kPageSize);
    const qel::Event::IdType before = Store().front().id;
    // Fewer than any queue on the way holds, so none is dropped: every one reaches the list.
    const int flood = 3000;
    m_standin->Ctl({"flood", "ThreatDetected", std::to_string(flood), "1", "TaskId=u64:1", "TaskType=s16:OAS",
                    "DetectName=s16:EICAR-Test-File"});
    const auto newestShown = [&] {
        EventModel::EventDescriptionType top;
        return model->GetEventByIdx(0, top) ? top.first.id : 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(newestShown() == before + flood, "the flood's last event at the top", kWait);
    const int window = EventsListModel::kPageSize + EventsListModel::kLiveWindow;
    QCOMPARE(model->rowCount(), window);
    QVERIFY(model->hasMoreData());
    const auto sameIds = [](const std::vector<qel::Event>& rows, const std::vector<qel::Event>& stored) {
        if (rows.size() != stored.size()) return false;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id != stored[i].id) return false;
        return true;
    };
    QVERIFY(sameIds(Rows(*model), StoreOfTask(1, window)));
    model->needMoreData();
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), window + EventsListModel::kPageSize);
    QVERIFY2(sameIds(Rows(*model), StoreOfTask(1, window + EventsListModel::kPageSize)),
             "the next page continues right below the kept rows");
}

// Guards the insertion per live event: each one inserted a row of its own, and the view made and
// moved its delegates that many times. A burst is placed at once for its first event and then
// once per tick. A deviation: of the burst, the list keeps one page of live rows above its first
// page.
void EventsListModelTest::burstIsPlacedPerTick() {
    auto model = MakeModel();
    model->setEventSource(13);
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), EventsListModel::kPageSize);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    const qel::Event::IdType first = 500001;
    const qel::Event::IdType last = 500150;
    for (qel::Event::IdType id = first; id <= last; ++id) model->processReceivedEvent(LiveEvent(id, 1, u"ODS", 2));
    const auto newestShown = [&] {
        EventModel::EventDescriptionType top;
        return model->GetEventByIdx(0, top) ? top.first.id : 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(newestShown() == last, "the burst's last event at the top", kWait);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 0);
    QCOMPARE(inserted.at(1).at(1).toInt(), 0);
    QCOMPARE(inserted.at(1).at(2).toInt(), static_cast<int>(last - first) - 1);
    const std::vector<qel::Event> rows = Rows(*model);
    QCOMPARE(rows.size(), static_cast<std::size_t>(EventsListModel::kPageSize + EventsListModel::kLiveWindow));
    for (qel::Event::IdType id = last; id >= first; --id) QCOMPARE(rows[static_cast<std::size_t>(last - id)].id, id);
    for (std::size_t i = 1; i < rows.size(); ++i) QVERIFY(rows[i].id < rows[i - 1].id);
}

// Guards a page asked for before live rows pushed the list's end up: shown below the rows kept,
// it would leave out the events between. Whichever comes first, the page or the live rows, the
// rows below the live ones continue the store without a gap.
void EventsListModelTest::pageForAMovedEndIsDropped() {
    auto model = MakeModel();
    model->setEventSource(13);
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), EventsListModel::kPageSize);
    const int live = 150;
    const auto belowLiveRowsContinueTheStore = [&] {
        const std::vector<qel::Event> rows = Rows(*model);
        const std::vector<qel::Event> stored = StoreOfScanTasks(static_cast<std::uint32_t>(rows.size()));
        for (std::size_t i = live; i < rows.size(); ++i)
            if (rows[i].id != stored[i - live].id) return false;
        return true;
    };
    // The page is held until the live rows have come.
    std::optional<vorn::test::HeldSlot> heldPage(std::in_place, *m_standin, "IEventStorer", "4");
    model->needMoreData();
    QVERIFY(model->isDataLoading());
    const qel::Event::IdType first = 600001;
    const qel::Event::IdType last = first + live - 1;
    for (qel::Event::IdType id = first; id <= last; ++id) model->processReceivedEvent(LiveEvent(id, 1, u"ODS", 2));
    const auto newestShown = [&] {
        EventModel::EventDescriptionType top;
        return model->GetEventByIdx(0, top) ? top.first.id : 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(newestShown() == last, "the live events on top", kWait);
    heldPage.reset();
    WaitLoaded(*model);
    QVERIFY(belowLiveRowsContinueTheStore());
    QVERIFY(model->hasMoreData());
    const int before = model->rowCount();
    model->needMoreData();
    WaitLoaded(*model);
    QVERIFY(model->rowCount() > before);
    QVERIFY2(belowLiveRowsContinueTheStore(), "the next page continues right below the kept rows");
}

void EventsListModelTest::liveEventMatch_data() {
    QTest::addColumn<qulonglong>("source");
    QTest::addColumn<QString>("taskType");
    QTest::addColumn<qulonglong>("taskId");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("pastDay");
    QTest::addColumn<bool>("shown");
    QTest::newRow("scan tasks: a scan event") << 13ULL << "ContainerScan" << 2ULL << 1 << false << true;
    QTest::newRow("scan tasks: task id 0 of another type") << 13ULL << "Update" << 0ULL << 1 << false << false;
    QTest::newRow("system audit: task id 0 of another kind") << 0ULL << "Update" << 0ULL << 6 << false << false;
    QTest::newRow("system audit: its own kind") << 0ULL << "" << 0ULL << 22 << false << true;
    QTest::newRow("file anti-malware: its task id") << 11ULL << "OAS" << 1ULL << 6 << false << true;
    QTest::newRow("file anti-malware: another task") << 11ULL << "WTP" << 14ULL << 6 << false << false;
    QTest::newRow("file anti-malware: yesterday shown") << 11ULL << "OAS" << 1ULL << 6 << true << false;
}

// Guards the live filter: the task id test applies only to a source chosen by task id, and a
// past period takes no live events.
void EventsListModelTest::liveEventMatch() {
    QFETCH(qulonglong, source);
    QFETCH(QString, taskType);
    QFETCH(qulonglong, taskId);
    QFETCH(int, kind);
    QFETCH(bool, pastDay);
    QFETCH(bool, shown);
    auto model = MakeModel(!pastDay);
    if (pastDay) model->changePeriod(-1, EventsListModel::Day);
    model->setEventSource(source);
    WaitLoaded(*model);
    const int before = model->rowCount();
    model->processReceivedEvent(LiveEvent(900000, kind, taskType.toStdU16String(), taskId));
    QCOMPARE(model->rowCount(), before + (shown ? 1 : 0));
}

// Guards the bound of the description cache: the 8193rd described event evicts the least
// recently described one and no other; an entry erased makes room of its own.
void EventsListModelTest::leastRecentlyDescribedIsEvicted() {
    qel::gui::EventDescriptionCache cache(EventsListModel::kCacheSize);
    const auto pair = [](qel::Event::IdType id) {
        EventModel::EventDescriptionType described;
        described.first.id = id;
        described.second.eventId = id;
        return described;
    };
    const qel::Event::IdType total = EventsListModel::kCacheSize + 1;
    for (qel::Event::IdType id = 1; id < total; ++id) cache.Put(pair(id));
    // Used again, so the second is now the least recently used.
    QVERIFY(cache.Find(1));
    cache.Put(pair(total));
    QCOMPARE(cache.Size(), EventsListModel::kCacheSize);
    QVERIFY(cache.Find(1));
    QVERIFY(!cache.Find(2));
    QVERIFY(cache.Find(3));
    QVERIFY(cache.Find(total));
    cache.Erase(total);
    QVERIFY(!cache.Find(total));
    QCOMPARE(cache.Size(), EventsListModel::kCacheSize - 1);
    cache.Put(pair(total + 1));
    QVERIFY2(cache.Find(3), "an erased entry makes room of its own");
}

// Guards a failed page read: the rows stay, the page's load-more check gets no retry loop, and
// the failure is told apart from an end of the data until the next reload.
void EventsListModelTest::failedReadKeepsRowsAndStops() {
    auto model = MakeModel();
    model->setEventSource(13);
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), 100);
    m_standin->Ctl({"fail", "IEventStorer", "4", "0x80000045"});
    model->needMoreData();
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), 100);
    QVERIFY(!model->hasMoreData());
    QVERIFY(model->loadFailed());
    m_standin->Ctl({"fail", "clear"});
    model->setSearchString(QStringLiteral("x"));
    QVERIFY(!model->loadFailed());
    WaitLoaded(*model);
    QVERIFY(!model->loadFailed());
}

void EventsListModelTest::failedLaterPageIsReadAgain_data() {
    QTest::addColumn<bool>("timeout");
    QTest::addColumn<int>("failedPage");
    // How the failed page is read again: "view" (the view asks at the list's end), "timer" (a
    // moment later, unasked), "timer fails" (the fault holds then; the view asks later), "none".
    QTest::addColumn<QString>("retry");
    // What happens while reading is stopped: "nothing", "live event", "period change".
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("failure on the second page, read again by the view") << false << 2 << "view"
                                                                        << "nothing";
    QTest::newRow("failure on the second page, read again a moment later") << false << 2 << "timer"
                                                                           << "nothing";
    QTest::newRow("timeout on the second page, read again by the view") << true << 2 << "view"
                                                                        << "nothing";
    QTest::newRow("timeout on the second page, read again a moment later") << true << 2 << "timer"
                                                                           << "nothing";
    QTest::newRow("failure on the third page, read again a moment later") << false << 3 << "timer"
                                                                          << "nothing";
    QTest::newRow("timeout on the third page, read again by the view") << true << 3 << "view"
                                                                       << "nothing";
    QTest::newRow("the read a moment later fails too, the view reads it") << false << 2 << "timer fails"
                                                                          << "nothing";
    QTest::newRow("a live event while reading is stopped") << false << 2 << "view"
                                                           << "live event";
    QTest::newRow("a period change while reading is stopped") << false << 2 << "none"
                                                              << "period change";
}

// Guards a later page that could not be read (a failure or a timeout): the list ended at its
// last row read as if that were the whole period, and no page was asked for again until another
// period or source. The rows read stay, the model says reading stopped (the list's end shows
// it), and the page is read again, a moment later or when the view asks first; then the
// rows go on in order, none twice, to the store's last one. A live event meanwhile enters at the
// top and the page is still read below the same row; a period change ends the failure with the
// list it belonged to.
// deviation: a failed page is read again; it ended the paging until the next reload.
void EventsListModelTest::failedLaterPageIsReadAgain() {
    QFETCH(bool, timeout);
    QFETCH(int, failedPage);
    QFETCH(QString, retry);
    QFETCH(QString, meanwhile);
    auto model = MakeModel();
    model->SetRetryWaits(retry.startsWith(QLatin1String("timer")) ? kShortRetries : kNoRetryMeanwhile);
    model->setEventSource(13);
    WaitLoaded(*model);
    for (int page = 2; page < failedPage; ++page) {
        model->needMoreData();
        WaitLoaded(*model);
    }
    int rows = model->rowCount();
    QCOMPARE(rows, EventsListModel::kPageSize * (failedPage - 1));
    QVERIFY(model->hasMoreData());
    QSignalSpy failed(model.get(), &EventsListModel::loadFailedChanged);
    QSignalSpy loading(model.get(), &EventsListModel::isDataLoadingChanged);
    if (timeout)
        m_standin->Ctl({"latency", "IEventStorer", "4", kHeldMs});
    else
        m_standin->Ctl({"fail", "IEventStorer", "4", "0x80000040"});
    {
        // Calls give up long before the service answers.
        std::optional<vorn::test::CallTimeout> shortCalls;
        if (timeout) shortCalls.emplace(1000);
        model->needMoreData();
        QVERIFY(model->isDataLoading());
        QTRY_VERIFY2_WITH_TIMEOUT(!model->isDataLoading(), "the failed page's read never ended", kWait);
    }
    // Nothing has run on this thread since the failure came: the read a moment later is still to
    // come.
    if (retry != "timer fails") cleanup();
    QVERIFY(model->loadFailed());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(model->rowCount(), rows);
    QVERIFY2(!model->hasMoreData(), "the view's own check for more would ask again and again");

    if (meanwhile == "live event") {
        const qel::Event::IdType newest = Rows(*model).front().id;
        m_standin->Ctl({"inject", "1", "TaskId=u64:2", "TaskType=s16:ODS"});
        const auto newestShown = [&] {
            EventModel::EventDescriptionType top;
            return model->GetEventByIdx(0, top) ? top.first.id : 0;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(newestShown() > newest, "the live event on top", kWait);
        ++rows;
        QCOMPARE(model->rowCount(), rows);
        QVERIFY2(model->loadFailed(), "a live event on top ended the failure at the list's end");
    } else if (meanwhile == "period change") {
        // As the page's view does, the end of the list in view as the rows go: the first page of
        // the new period was asked for a second time, and the view's ask for more, once the first
        // came, took the second as the next page (the answers far apart show it every time).
        m_standin->Ctl({"latency", "IEventStorer", "4", "1500"});
        const QMetaObject::Connection asks =
            connect(model.get(), &QAbstractItemModel::modelReset, model.get(), [&] { model->needMoreData(); });
        model->changePeriod(0, EventsListModel::All);
        disconnect(asks);
        QVERIFY2(!model->loadFailed(), "the new list said reading had stopped");
        QCOMPARE(failed.count(), 2);
        WaitLoaded(*model);
        QCOMPARE(model->rowCount(), EventsListModel::kPageSize);
        model->needMoreData();
        Release("IEventStorer", "4");
        rows = model->rowCount();
    }

    if (retry == "view") {
        model->needMoreData();
        QVERIFY2(model->isDataLoading(), "the view's ask read nothing");
    } else if (retry == "timer fails") {
        QTRY_VERIFY2_WITH_TIMEOUT(loading.count() == 4, "the page was not read again a moment later", kWait);
        QVERIFY(model->loadFailed());
        QCOMPARE(model->rowCount(), rows);
        cleanup();
        model->needMoreData();
        QVERIFY2(model->isDataLoading(), "after the read a moment later failed, the view's ask read nothing");
    }
    if (retry != "none") {
        QTRY_VERIFY2_WITH_TIMEOUT(model->rowCount() > rows, "the failed page never came", kWait);
        QVERIFY(!model->loadFailed());
        QCOMPARE(failed.count(), 2);
    }
    ReadToTheEndInOrder(*model);
}

void EventsListModelTest::failedPageIsReadAgainOnItsOwn_data() {
    QTest::addColumn<bool>("firstPage");
    QTest::addColumn<bool>("timeout");
    // A live event comes while the page cannot be read.
    QTest::addColumn<bool>("liveEvent");
    QTest::newRow("failure on a later page") << false << false << false;
    QTest::newRow("timeout on a later page") << false << true << false;
    QTest::newRow("failure on the first page") << true << false << false;
    QTest::newRow("timeout on the first page") << true << true << false;
    QTest::newRow("failure on the first page, a live event meanwhile") << true << false << true;
}

// Guards a page that cannot be read for longer than its first read again: a later page was
// asked for again once, a moment after its failure, and a first page never; after that only a
// view that came to the list's end anew asked, and a list whose first page failed stayed empty
// for good. Now the page is read again on its own, again and again while the fault holds, and
// once the service is well the page comes unasked and the rows go on in order, none twice, to
// the store's last one. A live event while the first page cannot be read waits for it: placed
// above the empty list, it came again with the page.
// deviation: a failed page is read again on its own until it is read.
void EventsListModelTest::failedPageIsReadAgainOnItsOwn() {
    QFETCH(bool, firstPage);
    QFETCH(bool, timeout);
    QFETCH(bool, liveEvent);
    const qel::Event newest = StoreOfScanTasks(1).front();
    auto model = MakeModel();
    model->SetRetryWaits(kShortRetries);
    if (!firstPage) {
        model->setEventSource(13);
        WaitLoaded(*model);
    }
    const int rows = model->rowCount();
    QCOMPARE(rows, firstPage ? 0 : EventsListModel::kPageSize);
    QSignalSpy failed(model.get(), &EventsListModel::loadFailedChanged);
    QSignalSpy loading(model.get(), &EventsListModel::isDataLoadingChanged);
    // Held until the test lets it go: the call's timeout ends each read.
    if (timeout)
        m_standin->Ctl({"latency", "IEventStorer", "4", "60000"});
    else
        m_standin->Ctl({"fail", "IEventStorer", "4", "0x80000040"});
    {
        std::optional<vorn::test::CallTimeout> shortCalls;
        if (timeout) shortCalls.emplace(1000);
        if (firstPage)
            model->setEventSource(13);
        else
            model->needMoreData();
        QVERIFY(model->isDataLoading());
        QTRY_VERIFY2_WITH_TIMEOUT(!model->isDataLoading(), "the page's read never ended", kWait);
        QVERIFY(model->loadFailed());
        if (liveEvent) model->processReceivedEvent(newest);
        const int reads = loading.count();
        QTRY_VERIFY2_WITH_TIMEOUT(loading.count() >= reads + 2 && !model->isDataLoading(),
                                  "the page was not read again on its own while the fault held", kWait);
        QVERIFY(model->loadFailed());
        QCOMPARE(model->rowCount(), rows);
    }
    cleanup();
    QTRY_VERIFY2_WITH_TIMEOUT(model->rowCount() > rows, "the page never came on its own once the service was well",
                              kWait);
    QVERIFY(!model->loadFailed());
    QCOMPARE(failed.count(), 2);
    ReadToTheEndInOrder(*model);
}

// Guards the waits before the list reads a failed page again on its own: a few seconds after
// the failure, and each of its own reads that fails too doubles the wait, to about half a minute
// at most however long the fault holds. The view's asks, however many fail, leave the wait as it
// was: a user turning the wheel at the end while the fault held would have had the next read on
// its own at its longest at once. A page read, or another period, starts the next failure from
// the first wait again.
void EventsListModelTest::retryWaitsGrowToABound() {
    const EventsListModel::RetryWaits& program = EventsListModel::kRetryWaits;
    QVERIFY2(program.After(0) >= 1000 && program.After(0) <= 5000, "the first wait a few seconds");
    QVERIFY2(program.After(1) > program.After(0), "the waits grow");
    int longest = program.After(0);
    for (int reads = 1; reads <= 1000; ++reads) {
        QVERIFY2(program.After(reads) >= program.After(reads - 1), "a wait shrank");
        longest = std::max(longest, program.After(reads));
    }
    QVERIFY2(longest >= 20000 && longest <= 40000, "the longest wait about half a minute");
    QCOMPARE(program.After(1000), longest);
    QCOMPARE(program.After(std::numeric_limits<int>::max()), longest);

    // The waits the list traces after each failure, with the reads on its own before each since
    // the trace's line from.
    vorn::test::TraceCapture capture(ura::kTraceInfo);
    const auto waits = [&capture](std::size_t from) {
        static const std::string kWait = " is read again in ";
        std::vector<std::pair<int, int>> found;
        int own = 0;
        const std::vector<std::string> lines = capture.At(ura::kTraceInfo);
        for (std::size_t line = from; line < lines.size(); ++line) {
            if (lines[line].find(", on its own") != std::string::npos) ++own;
            const std::size_t at = lines[line].find(kWait);
            if (at != std::string::npos) found.emplace_back(own, std::stoi(lines[line].substr(at + kWait.size())));
        }
        return found;
    };
    const auto verifyWaits = [&](std::size_t from, const char* what) {
        for (const auto& [own, wait] : waits(from)) {
            if (wait != kShortRetries.After(own))
                QFAIL(qPrintable(QStringLiteral("%1: a wait of %2 ms after %3 reads on its own")
                                     .arg(QString::fromUtf8(what))
                                     .arg(wait)
                                     .arg(own)));
        }
    };
    const auto mark = [&capture] { return capture.At(ura::kTraceInfo).size(); };
    const int first = kShortRetries.After(0);
    auto model = MakeModel();
    model->SetRetryWaits(kShortRetries);
    model->setEventSource(13);
    WaitLoaded(*model);
    m_standin->Ctl({"fail", "IEventStorer", "4", "0x80000040"});
    std::size_t from = mark();
    for (int read = 0; read < 6; ++read) {
        model->needMoreData();
        WaitLoaded(*model);
        QVERIFY(model->loadFailed());
    }
    QVERIFY2(waits(from).size() >= 6, "a wait after each failed read");
    verifyWaits(from, "the view's asks");
    // Its own reads, each after a longer wait, and the view's ask between them.
    QSignalSpy loading(model.get(), &EventsListModel::isDataLoadingChanged);
    QTRY_VERIFY2_WITH_TIMEOUT(loading.count() >= 2 && !model->isDataLoading(), "a read on its own", kWait);
    model->needMoreData();
    WaitLoaded(*model);
    QVERIFY(model->loadFailed());
    const int asked = loading.count();
    QTRY_VERIFY2_WITH_TIMEOUT(loading.count() >= asked + 2 && !model->isDataLoading(), "a second read on its own",
                              kWait);
    QVERIFY(model->loadFailed());
    QVERIFY2(waits(from).back().first >= 2, "two reads on their own");
    verifyWaits(from, "the reads on its own and the view's");

    // A page read ends the run of failures.
    cleanup();
    model->needMoreData();
    WaitLoaded(*model);
    QVERIFY(!model->loadFailed());
    QCOMPARE(model->rowCount(), 2 * EventsListModel::kPageSize);
    m_standin->Ctl({"fail", "IEventStorer", "4", "0x80000040"});
    from = mark();
    model->needMoreData();
    WaitLoaded(*model);
    QVERIFY(model->loadFailed());
    QCOMPARE(waits(from).back().second, first);

    // So does another list: its first page's failure waits the first wait again.
    const int before = loading.count();
    QTRY_VERIFY2_WITH_TIMEOUT(loading.count() >= before + 2 && !model->isDataLoading(), "a read on its own", kWait);
    model->changePeriod(0, EventsListModel::All);
    from = mark();
    WaitLoaded(*model);
    QVERIFY(model->loadFailed());
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(waits(from).back().second, first);
}
// Guards construction without a product connection: the model is complete and a load ends as
// a failed one, not as an endless spinner.
void EventsListModelTest::withoutConnection() {
    EventsListModel model(EventsListModel::Locators{&m_root,
                                                    []() -> ura::objptr_t<ura::IServiceLocator> {
                                                        throw std::runtime_error("No connection to product");
                                                    }},
                          nullptr, nullptr, nullptr);
    QVERIFY(model.eventModel());
    QVERIFY(model.columns());
    QCOMPARE(model.columns()->rowCount(), 6);
    QVERIFY(!model.period().isEmpty());
    model.changePeriod(0, EventsListModel::All);
    model.setEventSource(13);
    WaitLoaded(model);
    QVERIFY(model.loadFailed());
    QCOMPARE(model.rowCount(), 0);
}

// Guards an event whose texts cannot be made: the row still shows what is certain and never
// matches a search.
void EventsListModelTest::unreadableEventFallsBack() {
    auto model = MakeModel();
    model->setEventSource(0);
    WaitLoaded(*model);
    const int before = model->rowCount();
    qel::Event odd = LiveEvent(700000, 22, u"", 0);
    odd.eventName = 22;
    odd.dangerLevel = 2;
    qel::AdditionalField& unknown = odd.additionalFields.emplace_back();
    unknown.name = 99999;
    unknown.data = ura::types::variant_t(std::int32_t{1});
    model->processReceivedEvent(odd);
    QCOMPARE(model->rowCount(), before + 1);
    const DetailedEventInfo info = model->data(model->index(0), EventsListModel::event).value<DetailedEventInfo>();
    QCOMPARE(info.eventId, 700000ULL);
    QCOMPARE(info.dangerLevel, 2);
    QCOMPARE(info.name, QStringLiteral("22"));
    QVERIFY(info.date.isEmpty());
    model->setSearchString(QStringLiteral("2"));
    WaitLoaded(*model);
    for (const qel::Event& event : Rows(*model)) QVERIFY(event.id != 700000);
}

void EventsListModelTest::sources_data() {
    using Match = SourceMatch;
    QTest::addColumn<qulonglong>("component");
    QTest::addColumn<QString>("title");
    QTest::addColumn<Match>("belongs");
    const auto task = [](std::int64_t id) { return Match([id](const qel::Event& e) { return FieldInt(e, 8) == id; }); };
    const auto types = [](std::u16string a, std::u16string b) {
        return Match([a, b](const qel::Event& e) {
            const std::u16string t = FieldText(e, 12);
            return t == a || (!b.empty() && t == b);
        });
    };
    const std::set<int> audit = {0,  1,  2,  3,  4,   5,   21,  22,  23,  24,  25,  29, 30,  33,
                                 34, 43, 49, 50, 51,  52,  59,  60,  64,  65,  182, 79, 80,  81,
                                 82, 83, 84, 85, 108, 109, 116, 124, 125, 126, 127, 89, 172, 173};
    QTest::newRow("0 system audit") << 0ULL << "reports-System audit"
                                    << Match([audit](const qel::Event& e) { return audit.count(e.eventName) > 0; });
    QTest::newRow("1 anti-cryptor") << 1ULL << "reports-Anti-Cryptor" << task(13);
    QTest::newRow("2 integrity monitoring") << 2ULL << "reports-File Integrity Monitoring" << task(11);
    QTest::newRow("3 firewall") << 3ULL << "reports-Firewall Management" << task(12);
    QTest::newRow("4 web threats") << 4ULL << "reports-Web Threat Protection" << task(14);
    QTest::newRow("5 application control") << 5ULL << "reports-Application Control" << task(21);
    QTest::newRow("6 device control") << 6ULL << "reports-Device Control" << task(15);
    QTest::newRow("7 removable drives") << 7ULL << "reports-Removable drives scan" << task(16);
    QTest::newRow("8 network threats") << 8ULL << "reports-Network Threat Protection" << task(17);
    QTest::newRow("9 behavior detection") << 9ULL << "reports-Behavior Detection" << task(20);
    QTest::newRow("10 AEP") << 10ULL << "reports-AEP" << Match(&IsAep);
    QTest::newRow("11 file anti-malware") << 11ULL << "reports-File Anti-Malware" << task(1);
    QTest::newRow("12 web control") << 12ULL << "reports-Web-Control" << task(26);
    QTest::newRow("13 scan tasks") << 13ULL << "reports-Scan tasks" << types(u"ODS", u"ContainerScan");
    QTest::newRow("14 update") << 14ULL << "reports-Update" << types(u"Update", u"Rollback");
    QTest::newRow("15 integrity check") << 15ULL << "reports-Integrity check" << types(u"ODFIM", u"");
    QTest::newRow("16 EDR") << 16ULL << "task-name-EdrbPrevention" << task(32);
    QTest::newRow("17 MOVA EDR") << 17ULL << "task-name-MovaPrevention" << task(30);
    QTest::newRow("18 changes nothing") << 18ULL << "reports-Update" << types(u"Update", u"Rollback");
}

// Guards the source table: each component shows exactly its stored events, the AEP one by
// paging the store without conditions and keeping its detections.
void EventsListModelTest::sources() {
    using Match = SourceMatch;
    QFETCH(qulonglong, component);
    QFETCH(QString, title);
    QFETCH(Match, belongs);
    auto model = MakeModel();
    if (component == 18) model->setEventSource(14);
    WaitLoaded(*model);
    model->setEventSource(component);
    WaitLoaded(*model);
    for (int i = 0; i < 100 && model->hasMoreData(); ++i) {
        model->needMoreData();
        WaitLoaded(*model);
    }
    QVERIFY(!model->hasMoreData());
    QCOMPARE(model->title(), title);
    std::vector<qel::Event::IdType> expected;
    for (const qel::Event& event : Store())
        if (belongs(event)) expected.push_back(event.id);
    std::vector<qel::Event::IdType> shown;
    for (const qel::Event& event : Rows(*model)) shown.push_back(event.id);
    QVERIFY(!expected.empty());
    QCOMPARE(shown, expected);
}

void EventsListModelTest::periodBoundsTheQuery_data() {
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("canIncrease");
    QTest::newRow("today") << int(EventsListModel::Day) << 0 << false;
    QTest::newRow("yesterday") << int(EventsListModel::Day) << -1 << true;
    QTest::newRow("last week") << int(EventsListModel::Week) << -1 << true;
    QTest::newRow("this month") << int(EventsListModel::Month) << 0 << false;
    QTest::newRow("last year") << int(EventsListModel::Year) << -1 << true;
}

// Guards the period's range reaching the store query in seconds: only the period's events are
// listed, and a past period can be stepped forward.
void EventsListModelTest::periodBoundsTheQuery() {
    QFETCH(int, period);
    QFETCH(int, steps);
    QFETCH(bool, canIncrease);
    // Monday starts the week; the clock is the system's, as the store's dates are.
    EventsListModel model(
        EventsListModel::Locators{&m_root, [] { return qel::gui::GetRemoteServiceLocator(); }}, nullptr,
        [] { return 1; }, nullptr);
    model.changePeriod(0, EventsListModel::EventPeriod(period));
    if (steps < 0) model.changePeriod(-1, EventsListModel::EventPeriod(period));
    model.setEventSource(0);
    WaitLoaded(model);
    for (int i = 0; i < 100 && model.hasMoreData(); ++i) {
        model.needMoreData();
        WaitLoaded(model);
    }
    QCOMPARE(model.canBePeriodIncreased(), canIncrease);
    // The seeded store reaches five years back.
    QVERIFY(model.canBePeriodDecreased());

    // The range computed here from the local calendar.
    const std::time_t now = std::time(nullptr);
    std::tm from{};
    localtime_r(&now, &from);
    from.tm_hour = from.tm_min = from.tm_sec = 0;
    from.tm_isdst = -1;
    std::tm to = from;
    switch (period) {
        case EventsListModel::Day:
            from.tm_mday += steps;
            to = from;
            to.tm_mday += 1;
            break;
        case EventsListModel::Week:
            from.tm_mday -= (from.tm_wday + 6) % 7 - 7 * steps;
            to = from;
            to.tm_mday += 7;
            break;
        case EventsListModel::Month:
            from.tm_mday = 1;
            to = from;
            to.tm_mon += 1;
            break;
        default:
            from.tm_mday = 1;
            from.tm_mon = 0;
            from.tm_year += steps;
            to = from;
            to.tm_year += 1;
            break;
    }
    const std::time_t begin = std::mktime(&from);
    const std::time_t end = std::mktime(&to);
    std::size_t expected = 0;
    const std::set<int> auditKinds = {22,  23,  21,  24, 25, 29, 30,  33,  34,  43,  49,  59, 60,  79,
                                      80,  108, 109, 1,  0,  2,  3,   4,   5,   50,  51,  52, 64,  65,
                                      182, 81,  82,  83, 84, 85, 116, 124, 125, 126, 127, 89, 172, 173};
    for (const qel::Event& event : Store())
        if (event.date >= begin && event.date < end && auditKinds.count(event.eventName)) ++expected;
    QCOMPARE(static_cast<std::size_t>(model.rowCount()), expected);
    for (const qel::Event& event : Rows(model)) QVERIFY(event.date >= begin && event.date < end);
}

// deviation: closing the page never waits for the store query under way; the query ends on
// its own and its reply is dropped. The stand-in still holds the query once the model is gone,
// and the late reply touches nothing of it (the sanitizers watch).
void EventsListModelTest::closeWhileQueryHeld() {
    vorn::test::HeldSlot heldQuery(*m_standin, "IEventStorer", "4");
    auto model = MakeModel();
    model->setEventSource(13);
    QTRY_VERIFY2_WITH_TIMEOUT(Held() > 0, "the query never reached the service", kWait);
    model.reset();
    QVERIFY2(Held() > 0, "the model waited for the service's answer");
    heldQuery.Release();
    QTRY_COMPARE_WITH_TIMEOUT(Held(), 0, kWait);
    QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's query never ended");
}

void EventsListModelTest::openingNeverWaitsOnTheService_data() {
    QTest::addColumn<QString>("iface");
    QTest::addColumn<QString>("slot");
    QTest::newRow("subscription") << "IEventSubscriber"
                                  << "3";
    QTest::newRow("oldest stored time") << "IEventStorer"
                                        << "4";
}

// The page's model is made while the service holds one of its first calls (the subscription, the
// read of the oldest stored time): the constructor is back while the call is still held. Before,
// the constructor made both on the GUI thread and waited for each answer (the page came 1.1 s
// late with 1 s of latency, 5 s late with 4.9 s). Once the answer comes, the list reads its
// first page after the subscription, and a live event reaches it.
// deviation: the oldest stored time is read on the page's worker, not on the GUI thread.
void EventsListModelTest::openingNeverWaitsOnTheService() {
    QFETCH(QString, iface);
    QFETCH(QString, slot);
    const std::string held = iface.toStdString();
    const std::string heldSlot = slot.toStdString();
    QCOMPARE(Held(), 0);
    m_standin->Ctl({"latency", held, heldSlot, kHeldMs});
    auto model = MakeModel();
    QTRY_VERIFY2_WITH_TIMEOUT(Held() == 1, "the constructor came back only once the service had answered", kWait);
    model->setEventSource(13);
    QVERIFY(model->isDataLoading());
    Release(held.c_str(), heldSlot.c_str());
    WaitLoaded(*model);
    QCOMPARE(model->rowCount(), EventsListModel::kPageSize);
    QVERIFY(!model->loadFailed());
    const qel::Event::IdType newest = Rows(*model).front().id;
    m_standin->Ctl({"inject", "1", "TaskId=u64:2", "TaskType=s16:ODS"});
    const auto newestShown = [&] {
        EventModel::EventDescriptionType top;
        return model->GetEventByIdx(0, top) ? top.first.id : 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(newestShown() > newest, "the live event on top", kWait);
    QCOMPARE(model->rowCount(), EventsListModel::kPageSize + 1);
}

// Closing the page while the service holds its subscription: the destructor is back at once,
// and the unsubscription follows the held call on the worker, so the closed page leaves no
// subscription behind. The work holds what it touches: the owner frees its root and tracer (by
// their last release, as the program's are) right after the model (the sanitizers watch the
// rest).
void EventsListModelTest::closeWhileSubscriptionHeld() {
    // The models of the tests before unsubscribe on their workers, after their destructors.
    QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed model's work never ended");
    QVERIFY2(!Subscribed(), "a closed model of an earlier test is still subscribed");
    auto [tracer, root] = vorn::test::MakeCountedRoot(&m_allocator);
    vorn::test::HeldSlot heldCall(*m_standin, "IEventSubscriber", "3");
    auto model = std::make_unique<EventsListModel>(
        EventsListModel::Locators{root.get(), [] { return qel::gui::GetRemoteServiceLocator(); }}, nullptr, nullptr,
        nullptr);
    QTRY_VERIFY2_WITH_TIMEOUT(Held() == 1, "the subscription never reached the service", kWait);
    model.reset();
    QVERIFY2(Held() == 1, "the destructor waited for the held subscription");
    tracer.reset();
    root.reset();
    heldCall.Release();
    QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's work never ended");
    QCOMPARE(Held(), 0);
    QVERIFY2(!Subscribed(), "the closed page is still subscribed");
}

QTEST_GUILESS_MAIN(EventsListModelTest)
#include "events_list_model_test.moc"
