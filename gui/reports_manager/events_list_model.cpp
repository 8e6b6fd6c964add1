#include "gui/reports_manager/events_list_model.h"

#include <QMetaEnum>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <iterator>
#include <stdexcept>

#include "gui/common/detached_work.h"
#include "gui/common/events_processor.h"
#include "qel_common/records/event_filter.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

EventsListModel::Locators& DefaultLocators() {
    static EventsListModel::Locators locators;
    return locators;
}

// The kinds too frequent or too internal for a report.
constexpr std::int32_t kExcludedEvents[] = {42, 47, 14, 66, 38, 115, 159, 160, 180, 201, 202, 203, 204, 252};

// The system audit: application, task, bases, policy, update and role events.
const std::vector<std::int32_t> kSystemAuditEvents = {0,  1,  2,  3,  4,   5,   21,  22,  23,  24,  25,  29, 30,  33,
                                                      34, 43, 49, 50, 51,  52,  59,  60,  64,  65,  182, 79, 80,  81,
                                                      82, 83, 84, 85, 108, 109, 116, 124, 125, 126, 127, 89, 172, 173};

constexpr std::int32_t kTaskIdField = 8;
constexpr std::int32_t kTaskTypeField = 12;
constexpr std::int32_t kIsAEPDetectField = 184;

}  // namespace

// A query under way when the page closes ends on its own and its reply, like an event that comes
// late, is dropped: the worker and the event thread hold this, never the model.
struct EventsListModel::Shared {
    explicit Shared(EventsListModel* model) : link(model) {
        // Used from the worker only; no thread's event loop owns it.
        loader.moveToThread(nullptr);
        QObject::connect(&loader, &BackgroundEventLoader::finished, [this](const QVariant& eventList) {
            link.Post([eventList](EventsListModel& list) { list.batchLoaded(eventList); });
        });
    }
    ModelLink<EventsListModel> link;
    // From the event thread to the GUI thread.
    BoundedEventQueue incoming;
    BackgroundEventLoader loader;
    SerialWorker worker;
};

void EventsListModel::SetDefaultLocators(Locators locators) {
    DefaultLocators() = std::move(locators);
}

EventsListModel::EventsListModel(QObject* parent) : EventsListModel(DefaultLocators(), {}, {}, parent) {}

EventsListModel::EventsListModel(Locators locators, ReportPeriods::Clock now, ReportPeriods::FirstWeekday firstWeekday,
                                 QObject* parent)
    : QAbstractListModel(parent), m_locators(std::move(locators)), m_periods(std::move(now), std::move(firstWeekday)) {
    URA_TRACE(ura::kTraceDebug, "qel::gui::EventsListModel::EventsListModel(QObject*)");
    qRegisterMetaType<QReportsActions>("qel::gui::QReportsActions");
    qRegisterMetaType<QEventList>("qel::gui::QEventList");
    qRegisterMetaType<DetailedEventInfo>("qel::gui::DetailedEventInfo");
    RegisterEventMetaType();
    m_shared = std::make_shared<Shared>(this);
    // Without a connection the list still works on what the store gives later; only live
    // events are missing.
    try {
        Subscribe();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "Subscribe");
    }
    m_eventModel = new EventModel(this);
    m_eventModel->SetEventSource(
        [this](int row, EventModel::EventDescriptionType& out) { return GetEventByIdx(row, out); });
    Q_EMIT eventModelChanged(m_eventModel);
    m_columns = new QStringListModel(this);
    m_columns->setStringList({QString(), qtTrId("reports-Date"), qtTrId("reports-Type"), qtTrId("reports-Initiator"),
                              qtTrId("reports-Details"), qtTrId("reports-Description")});
    Q_EMIT columnsChanged(m_columns);
    try {
        changePeriod(0, Day);
        ReadOldestEventTime();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "EventsListModel");
    }
    connect(this, &EventsListModel::loadBatch, this, [shared = m_shared](const QVariant& actions) {
        shared->worker.Post([shared, actions] { shared->loader.loadBatch(actions); });
    });
    m_liveTick.setSingleShot(true);
    m_liveTick.setInterval(kLiveTickMs);
    connect(&m_liveTick, &QTimer::timeout, this, &EventsListModel::OnLiveTick);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        try {
            ++m_readsOnItsOwn;
            RetryFailedPage(false);
        } catch (...) {
            ura::ReportCurrentException(::GetTracer(), "RetryFailedPage");
        }
    });
}

EventsListModel::~EventsListModel() {
    URA_TRACE(ura::kTraceDebug, "virtual qel::gui::EventsListModel::~EventsListModel()");
    // deviation: the page goes at once; a query in progress finishes alone and its reply is
    // dropped, requests still queued go unsent, and the subscription ends off this thread.
    m_shared->link.Cut();
    Unsubscribe();
    QStringListModel* columns = m_columns;
    m_columns = nullptr;
    Q_EMIT columnsChanged(nullptr);
    delete columns;
    EventModel* eventModel = m_eventModel;
    m_eventModel = nullptr;
    Q_EMIT eventModelChanged(nullptr);
    delete eventModel;
}

ura::objptr_t<ura::IServiceLocator> EventsListModel::RemoteOrNull() const {
    if (!m_locators.remote) return {};
    try {
        return m_locators.remote();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer());
        return {};
    }
}

void EventsListModel::ReadOldestEventTime() {
    // deviation: read on the worker, not here: a slow store held the page as it opened. After
    // the subscription and before any page, as the constructor made them. The job holds the
    // remote source and the shared part; the answer reaches the model through the link.
    // The constructor's own range keeps comparing with the unset time until the next change, as
    // it always did; a range chosen before the answer is compared with it once it comes.
    m_rangeBeforeOldestTime = false;
    m_shared->worker.Post([source = m_locators.remote, shared = m_shared] {
        std::int64_t ticks = 0;
        try {
            ticks = ReadOldestEventTicks(source);
        } catch (...) {
            ura::ReportCurrentException(::GetTracer(), "ReadOldestEventTime");
            return;
        }
        shared->link.Post([ticks](EventsListModel& list) { list.ApplyOldestEventTime(ticks); });
    });
}

std::int64_t EventsListModel::ReadOldestEventTicks(const RemoteLocatorSource& source) {
    ReportsActions actions;
    actions.SetLimit(1);
    actions.SetDescendingOrder(false);
    ura::types::vector_t<Event> events;
    ura::objptr_t<ura::IServiceLocator> remote;
    try {
        if (source) remote = source();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer());
    }
    if (URA_FAILED(actions.Query(remote.get(), events)) || events.empty()) return ura::datetime::Now();
    // A time beyond what ticks can count is held at their end: it is only ever compared with
    // the start of a period.
    std::int64_t ticks = 0;
    if (__builtin_mul_overflow(events[0].date, ura::datetime::kTicksPerSecond, &ticks))
        ticks = events[0].date < 0 ? INT64_MIN : INT64_MAX;
    return ticks;
}

void EventsListModel::ApplyOldestEventTime(std::int64_t ticks) {
    try {
        m_oldestTimeKnown = true;
        if (!m_rangeBeforeOldestTime) {
            m_periods.SetOldestEventTime(ticks);
            return;
        }
        m_periods.ApplyOldestEventTime(ticks);
        PublishPeriod();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "ApplyOldestEventTime");
    }
}

// ---- rows -------------------------------------------------------------------------------

int EventsListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const std::size_t n = m_batches.size();
    if (n == 0) return 0;
    if (n == 1) return static_cast<int>(m_batches.front().size());
    return static_cast<int>(kPageSize * (n - 2) + m_batches.front().size() + m_batches.back().size());
}

const qel::Event& EventsListModel::GetEventAtRow(int row) const {
    if (row < 0 || row >= rowCount()) throw std::out_of_range("Invalid eventID - it is out of range");
    const std::size_t r = static_cast<std::size_t>(row);
    const std::size_t first = m_batches.front().size();
    if (r < first) return m_batches.front()[r];
    const std::size_t rest = r - first;
    return m_batches[1 + rest / kPageSize][rest % kPageSize];
}

QVariant EventsListModel::data(const QModelIndex& index, int role) const {
    URA_TRACE(ura::kTraceDetail, "virtual QVariant qel::gui::EventsListModel::data(const QModelIndex&, int) const");
    if (!index.isValid() || index.row() >= rowCount()) {
        URA_TRACE(ura::kTraceError, "Invalid index");
        return {};
    }
    if (role != event) {
        URA_TRACE(ura::kTraceError, "Invalid role: " << role);
        return {};
    }
    EventModel::EventDescriptionType pair;
    if (!GetEventByIdx(index.row(), pair)) return {};
    return QVariant::fromValue(pair.second);
}

QHash<int, QByteArray> EventsListModel::roleNames() const {
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> built;
        const QMetaEnum roles = QMetaEnum::fromType<EventRoles>();
        for (int i = 0; i < roles.keyCount(); ++i) built.insert(roles.value(i), roles.key(i));
        return built;
    }();
    return names;
}

bool EventsListModel::GetEventByIdx(int row, EventModel::EventDescriptionType& out) const {
    URA_TRACE(ura::kTraceDetail,
              "bool qel::gui::EventsListModel::GetEventByIdx(int, qel::gui::EventModel::EventDescriptionType&) const "
                  << row);
    try {
        GetEventDescription(GetEventAtRow(row), out);
        return true;
    } catch (...) {
        ura::ReportCurrentException(::GetTracer());
        out = EventModel::EventDescriptionType();
        return false;
    }
}

void EventsListModel::GetEventDescription(const qel::Event& event, EventModel::EventDescriptionType& out) const {
    if (const EventModel::EventDescriptionType* cached = m_cache.Find(event.id)) {
        out = *cached;
        URA_TRACE(ura::kTraceDetail, "Cache hit.");
        return;
    }
    out.first = event;
    try {
        m_eventModel->FillDetails(event, out.second);
    } catch (...) {
        // Shown by what is known for certain, and not cached: the texts may come once the
        // translation or the clock is back.
        ura::ReportCurrentException(::GetTracer(), "FillDetails");
        out.second = EventModel::FallbackDetails(event);
        return;
    }
    CacheEventDescription(out);
}

void EventsListModel::CacheEventDescription(const EventModel::EventDescriptionType& pair) const {
    try {
        m_cache.Put(pair);
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "CacheEventDescription");
    }
}

// ---- selection --------------------------------------------------------------------------

void EventsListModel::setEventSource(qulonglong componentId) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::EventsListModel::setEventSource(qulonglong) " << componentId);
    struct TaskSource {
        const char* title;
        std::uint64_t taskId;
    };
    // By component id; a task id of 0 marks the sources chosen otherwise.
    static const TaskSource kSources[] = {
        {QT_TRID_NOOP("reports-System audit"), 0},
        {QT_TRID_NOOP("reports-Anti-Cryptor"), 13},
        {QT_TRID_NOOP("reports-File Integrity Monitoring"), 11},
        {QT_TRID_NOOP("reports-Firewall Management"), 12},
        {QT_TRID_NOOP("reports-Web Threat Protection"), 14},
        {QT_TRID_NOOP("reports-Application Control"), 21},
        {QT_TRID_NOOP("reports-Device Control"), 15},
        {QT_TRID_NOOP("reports-Removable drives scan"), 16},
        {QT_TRID_NOOP("reports-Network Threat Protection"), 17},
        {QT_TRID_NOOP("reports-Behavior Detection"), 20},
        {QT_TRID_NOOP("reports-AEP"), 0},
        {QT_TRID_NOOP("reports-File Anti-Malware"), 1},
        {QT_TRID_NOOP("reports-Web-Control"), 26},
        {QT_TRID_NOOP("reports-Scan tasks"), 0},
        {QT_TRID_NOOP("reports-Update"), 0},
        {QT_TRID_NOOP("reports-Integrity check"), 0},
        {QT_TRID_NOOP("task-name-EdrbPrevention"), 32},
        {QT_TRID_NOOP("task-name-MovaPrevention"), 30},
    };
    try {
        if (componentId >= std::size(kSources)) return;
        const TaskSource& source = kSources[componentId];
        const QString title = qtTrId(source.title);
        switch (componentId) {
            case 0:
                LoadSystemAudit();
                break;
            case 10:
                LoadByEventCustomFileters(title, {&EventsListModel::IsAEPDetect});
                break;
            case 13:
                LoadByTaskTypes(title, {u"ODS", u"ContainerScan"});
                break;
            case 14:
                LoadByTaskTypes(title, {u"Update", u"Rollback"});
                break;
            case 15:
                LoadByTaskTypes(title, {u"ODFIM"});
                break;
            default:
                LoadByTaskId(title, source.taskId);
                break;
        }
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "setEventSource");
    }
}

bool EventsListModel::IsAEPDetect(const qel::Event& event) {
    ura::types::variant_t value;
    if (event.GetAdditionalData(static_cast<types::AdditionalName::Type>(kIsAEPDetectField), value) != ura::sOk)
        return false;
    return value.tag() == ura::types::kVariantBool && value.as_bool();
}

void EventsListModel::LoadByTaskId(const QString& title, std::uint64_t taskId) {
    SetTitle(title);
    m_taskId = taskId;
    m_taskTypes.clear();
    m_eventTypes.clear();
    m_customFilters.clear();
    ReloadTaskEventList();
}

void EventsListModel::LoadByTaskTypes(const QString& title, const std::vector<ura::types::string16_t>& types) {
    SetTitle(title);
    m_taskId = 0;
    m_taskTypes = types;
    m_eventTypes.clear();
    m_customFilters.clear();
    ReloadTaskEventList();
}

void EventsListModel::LoadByEventTypes(const QString& title, const std::vector<std::int32_t>& types) {
    SetTitle(title);
    m_taskId = 0;
    m_taskTypes.clear();
    m_eventTypes = types;
    m_customFilters.clear();
    ReloadTaskEventList();
}

void EventsListModel::LoadSystemAudit() {
    LoadByEventTypes(qtTrId("reports-System audit"), kSystemAuditEvents);
}

void EventsListModel::LoadByEventCustomFileters(const QString& title, const std::vector<EventFilterFunction>& filters) {
    SetTitle(title);
    m_taskId = 0;
    m_taskTypes.clear();
    m_eventTypes.clear();
    m_customFilters = filters;
    ReloadTaskEventList();
}

void EventsListModel::setSearchString(const QString& text) {
    URA_TRACE(ura::kTraceDebug,
              "void qel::gui::EventsListModel::setSearchString(const QString&) " << text.toStdString());
    const QString lower = text.toLower();
    if (lower == m_searchString) return;
    m_searchString = lower;
    URA_TRACE(ura::kTraceDebug, "Search string changed.");
    Q_EMIT searchStringChanged(m_searchString);
    ReloadTaskEventList();
}

// ---- periods ----------------------------------------------------------------------------

void EventsListModel::changePeriod(int position, EventPeriod period) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::EventsListModel::changePeriod(int, EventPeriod) "
                                    << position << ", " << static_cast<int>(period));
    try {
        m_periods.Change(position, static_cast<qel::gui::EventPeriod>(period));
        if (!m_oldestTimeKnown) m_rangeBeforeOldestTime = true;
        PublishPeriod();
    } catch (...) {
        // The clock or the date format failed: the list keeps the range it had.
        ura::ReportCurrentException(::GetTracer(), "changePeriod");
    }
    ReloadTaskEventList();
}

QString EventsListModel::getPeriodName(EventPeriod period) {
    return ReportPeriods::PeriodName(static_cast<qel::gui::EventPeriod>(period));
}

void EventsListModel::PublishPeriod() {
    if (m_periodText != m_periods.Text()) {
        m_periodText = m_periods.Text();
        Q_EMIT periodChanged(m_periodText);
    }
    if (m_canBePeriodDecreased != m_periods.CanBeDecreased()) {
        m_canBePeriodDecreased = m_periods.CanBeDecreased();
        Q_EMIT canBePeriodDecreasedChanged(m_canBePeriodDecreased);
    }
    if (m_canBePeriodIncreased != m_periods.CanBeIncreased()) {
        m_canBePeriodIncreased = m_periods.CanBeIncreased();
        Q_EMIT canBePeriodIncreasedChanged(m_canBePeriodIncreased);
    }
}

// ---- loading ----------------------------------------------------------------------------

void EventsListModel::ReloadTaskEventList() {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::EventsListModel::ReloadTaskEventList()");
    m_moreEventsExpected = true;
    SetMoreData(true);
    EndFailedPage();
    m_lastEventId = 0;
    m_requestedBelowId = 0;
    m_pagesRead = 0;
    ++m_generation;
    m_queueLiveEvents = true;
    m_pendingEvents.clear();
    m_pendingDroppedNewest = 0;
    // The first page is under way from here: a view that asks for more as its rows go (the end
    // of the list comes into view) asked for it a second time, and the list showed it twice.
    m_loadingMore = true;
    beginResetModel();
    m_batches.clear();
    endResetModel();
    LoadTaskEventList();
}

void EventsListModel::LoadTaskEventList() {
    if (!m_moreEventsExpected) {
        URA_TRACE(ura::kTraceDebug, "Nothing is no more event, do not re-query product");
        return;
    }
    auto actions = QSharedPointer<ReportsActions>::create();
    if (!CreateQueryObject(*actions)) {
        URA_TRACE(ura::kTraceDebug, "Nothing is selected, do not re-query product");
        // No request of this generation is out: nothing is loading any more.
        m_loadingMore = false;
        SetDataLoading(false);
        return;
    }
    QReportsActions request;
    request.actions = actions;
    request.generation = m_generation;
    request.remote = RemoteOrNull();
    m_requestedBelowId = m_lastEventId;
    SetDataLoading(true);
    Q_EMIT loadBatch(QVariant::fromValue(request));
}

bool EventsListModel::CreateQueryObject(ReportsActions& actions) const {
    if (m_taskId == 0 && m_taskTypes.empty() && m_eventTypes.empty() && m_customFilters.empty()) {
        URA_TRACE(ura::kTraceDebug, "Nothing is selected, cannot create query object");
        return false;
    }
    actions.Clear();
    if (m_lastEventId > 0) {
        URA_TRACE(ura::kTraceDebug, "Adding LastEventId filter: " << m_lastEventId);
        actions.AddEventIDFilter(m_lastEventId, u"<");
    }
    if (m_periods.RangeValid()) {
        const std::int64_t from = m_periods.RangeFrom() / ura::datetime::kTicksPerSecond;
        const std::int64_t to = m_periods.RangeTo() / ura::datetime::kTicksPerSecond;
        URA_TRACE(ura::kTraceDebug, "Adding select range filter: [" << from << " - " << to << "]");
        actions.AddDateRangeFilter(from, to);
    }
    if (m_taskId != 0) {
        URA_TRACE(ura::kTraceDebug, "Adding TaskId filter: " << m_taskId);
        actions.AddTaskIDFilter(m_taskId);
    }
    for (const ura::types::string16_t& type : m_taskTypes) {
        URA_TRACE(ura::kTraceDebug, "Adding TaskType filter: " << ura::text::ConvertUtf16ToUtf8(type));
        actions.AddTaskTypeFilter(type);
    }
    for (std::int32_t type : m_eventTypes) {
        URA_TRACE(ura::kTraceDebug, "Adding EventType filter: " << type);
        actions.AddEventTypeFilter(static_cast<std::uint32_t>(type));
    }
    URA_TRACE(ura::kTraceDebug, "Adding Limit Offset clause: " << kPageSize << ", " << 0);
    actions.SetLimit(kPageSize);
    return true;
}

void EventsListModel::needMoreData() {
    URA_TRACE(ura::kTraceDebug,
              "loading more: " << m_loadingMore.load() << ", has more events:" << m_moreEventsExpected);
    if (m_loadFailed) {
        RetryFailedPage(true);
        return;
    }
    if (m_moreEventsExpected && !m_loadingMore) {
        m_loadingMore = true;
        LoadTaskEventList();
    }
}

void EventsListModel::RetryFailedPage(bool asked) {
    // Asked for below the same last row (none for the first page), so no row comes twice. A read
    // under way is the retry.
    if (!m_loadFailed || m_loadingMore || m_isDataLoading) return;
    m_retryTimer.stop();
    URA_TRACE(ura::kTraceInfo, "Reading again the page below event "
                                   << m_lastEventId << (asked ? ", as the view asks" : ", on its own"));
    m_loadingMore = true;
    m_moreEventsExpected = true;
    SetMoreData(true);
    LoadTaskEventList();
}

int EventsListModel::RetryWaits::After(int readsOnItsOwn) const {
    int wait = firstMs;
    for (int read = 0; read < readsOnItsOwn && wait < mostMs; ++read) wait *= 2;
    return std::min(wait, mostMs);
}

void EventsListModel::ScheduleRetry() {
    const int wait = m_retryWaits.After(m_readsOnItsOwn);
    URA_TRACE(ura::kTraceInfo, "The page below event " << m_lastEventId << " is read again in " << wait << " ms");
    m_retryTimer.start(wait);
}

void EventsListModel::EndFailedPage() {
    m_retryTimer.stop();
    m_readsOnItsOwn = 0;
    SetLoadFailed(false);
}

void EventsListModel::batchLoaded(const QVariant& eventList) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::EventsListModel::batchLoaded(const QVariant&)");
    try {
        const QEventList reply = eventList.canConvert<QEventList>() ? eventList.value<QEventList>() : QEventList();
        if (reply.generation != m_generation || !reply.events) {
            // A superseded load: the current one is still outstanding.
            URA_TRACE(ura::kTraceInfo, "Ignoring result of previous batch");
            return;
        }
        const ura::types::vector_t<Event>& page = *reply.events;
        if (m_requestedBelowId != m_lastEventId) {
            // Live rows pushed the list's end up since the page was asked for: shown below the
            // rows kept, it would leave out the events between. Nothing else is loading; the view
            // asks again.
            URA_TRACE(ura::kTraceInfo, "Ignoring a page for an end of the list that has moved");
        } else if (reply.failed) {
            URA_TRACE(ura::kTraceError, "Cannot read events from the product");
            m_moreEventsExpected = false;
            SetMoreData(false);
            SetLoadFailed(true);
            // deviation: the rows read stay, and the list's end says that reading stopped there,
            // where a list cut short looked like the whole period; the page is asked for again
            // whenever the view asks, and on its own a moment later, again and again, each wait
            // longer than the one before, until it is read or the list reloads. A first page
            // likewise, where the list stayed empty for good.
            ScheduleRetry();
        } else {
            ++m_pagesRead;
            EndFailedPage();
            if (page.empty()) {
                URA_TRACE(ura::kTraceInfo, "Got empty batch, no more events expected");
                m_moreEventsExpected = false;
                SetMoreData(false);
            } else {
                m_lastEventId = page[page.size() - 1].id;
                m_moreEventsExpected = page.size() == static_cast<std::size_t>(kPageSize);
                SetMoreData(m_moreEventsExpected);
                const int n = rowCount();
                if (m_searchString.isEmpty() && m_customFilters.empty()) {
                    URA_TRACE(ura::kTraceDebug, "Adding " << page.size() << " events, last eventID: " << m_lastEventId
                                                          << ", expecting more events: " << m_moreEventsExpected);
                    beginInsertRows(QModelIndex(), n, n + static_cast<int>(page.size()) - 1);
                    // A last page cut short by live rows above is filled up first.
                    for (const qel::Event& event : page) {
                        if (m_batches.empty() || m_batches.back().size() >= static_cast<std::size_t>(kPageSize)) {
                            m_batches.emplace_back();
                            m_batches.back().reserve(kPageSize);
                        }
                        m_batches.back().push_back(event);
                    }
                    endInsertRows();
                } else {
                    std::vector<EventModel::EventDescriptionType> kept;
                    for (const qel::Event& event : page) {
                        EventModel::EventDescriptionType described;
                        if (MatchClientFilters(event, &described)) kept.push_back(std::move(described));
                    }
                    if (kept.empty()) {
                        URA_TRACE(ura::kTraceDebug, "Skipping all event batch filtered by search string: "
                                                        << m_searchString.toStdString());
                    } else {
                        URA_TRACE(ura::kTraceDebug, "Adding " << kept.size() << "events, "
                                                              << " filtered by search string '"
                                                              << m_searchString.toStdString()
                                                              << "', last eventID: " << m_lastEventId
                                                              << ", expecting more events: " << m_moreEventsExpected);
                        beginInsertRows(QModelIndex(), n, n + static_cast<int>(kept.size()) - 1);
                        for (EventModel::EventDescriptionType& pair : kept) {
                            if (!m_searchString.isEmpty()) CacheEventDescription(pair);
                            if (m_batches.empty() || m_batches.back().size() >= static_cast<std::size_t>(kPageSize)) {
                                m_batches.emplace_back();
                                m_batches.back().reserve(kPageSize);
                            }
                            m_batches.back().push_back(std::move(pair.first));
                        }
                        endInsertRows();
                    }
                }
            }
        }
        // Live events wait for a first page that failed: it is read again, and rows placed above
        // it now would come again with it.
        if (m_queueLiveEvents && m_pagesRead > 0) {
            URA_TRACE(ura::kTraceDebug, "There are pending events in queue: " << m_pendingEvents.size());
            m_queueLiveEvents = false;
            PlaceWaitingEvents();
        }
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "batchLoaded");
    }
    m_loadingMore = false;
    SetDataLoading(false);
}

int EventsListModel::RowBound() const {
    return kPageSize * std::max(m_pagesRead, 1) + kLiveWindow;
}

void EventsListModel::InsertAtTop(std::vector<qel::Event> events) {
    if (events.empty()) return;
    const int count = static_cast<int>(events.size());
    // The old first page joins the new events, so that only the new first page may hold fewer
    // than 100. Made before the rows change: a failure leaves the list as it was.
    const std::size_t joined = events.size() + (m_batches.empty() ? 0 : m_batches.front().size());
    events.reserve(joined);
    if (!m_batches.empty()) events.insert(events.end(), m_batches.front().begin(), m_batches.front().end());
    std::vector<Batch> pages;
    const std::size_t head = joined % kPageSize == 0 ? kPageSize : joined % kPageSize;
    for (std::size_t begin = 0; begin < joined;) {
        const std::size_t end = begin == 0 ? head : begin + kPageSize;
        Batch page;
        page.reserve(kPageSize);
        page.insert(page.end(), std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(begin)),
                    std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(end)));
        pages.push_back(std::move(page));
        begin = end;
    }
    beginInsertRows(QModelIndex(), 0, count - 1);
    if (!m_batches.empty()) m_batches.pop_front();
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) m_batches.push_front(std::move(*page));
    endInsertRows();
}

void EventsListModel::DropRowsFrom(int row) {
    const int count = rowCount();
    if (row >= count) return;
    // The pane keeps showing its event when the event's row goes; the view then has no current
    // row rather than one chosen in its place.
    if (const std::optional<Event::IdType> shown = m_eventModel->ShownEventId()) {
        for (int r = row; r < count; ++r) {
            if (GetEventAtRow(r).id == *shown) {
                m_eventModel->DetachShownEvent();
                break;
            }
        }
    }
    beginRemoveRows(QModelIndex(), row, count - 1);
    for (int r = row; r < count; ++r) m_cache.Erase(GetEventAtRow(r).id);
    const std::size_t keep = static_cast<std::size_t>(row);
    if (keep == 0) {
        m_batches.clear();
    } else if (keep <= m_batches.front().size()) {
        m_batches.front().resize(keep);
        m_batches.erase(m_batches.begin() + 1, m_batches.end());
    } else {
        const std::size_t rest = keep - m_batches.front().size();
        const std::size_t full = rest / kPageSize;
        const std::size_t last = rest % kPageSize;
        const std::size_t pages = 1 + full + (last == 0 ? 0 : 1);
        m_batches.erase(m_batches.begin() + static_cast<std::ptrdiff_t>(pages), m_batches.end());
        if (last != 0) m_batches.back().resize(last);
    }
    endRemoveRows();
}

void EventsListModel::PlaceWaitingEvents() {
    const bool haveTop = rowCount() > 0;
    const Event::IdType top = haveTop ? GetEventAtRow(0).id : 0;
    std::vector<qel::Event> placed;
    placed.reserve(m_pendingEvents.size());
    // Newest first; an event not newer than the list's top, or than the one kept before it,
    // is there already.
    for (qel::Event& event : m_pendingEvents) {
        if (haveTop && event.id <= top) continue;
        if (!placed.empty() && event.id >= placed.back().id) continue;
        placed.push_back(std::move(event));
    }
    // Events let go while waiting lie between the rows and the ones placed: the rows go too
    // (after the insertion, so that the list never shows empty), and the paging reads what lies
    // below the placed ones.
    const bool gap = m_pendingDroppedNewest != 0 && (!haveTop || m_pendingDroppedNewest > top);
    m_pendingEvents.clear();
    m_pendingDroppedNewest = 0;
    URA_TRACE(ura::kTraceDebug, "Adding " << placed.size() << " pending events.");
    if (placed.empty()) return;
    const int count = static_cast<int>(placed.size());
    InsertAtTop(std::move(placed));
    const int keep = gap ? std::min(count, RowBound()) : RowBound();
    if (rowCount() <= keep && !gap) return;
    DropRowsFrom(keep);
    m_lastEventId = GetEventAtRow(rowCount() - 1).id;
    m_moreEventsExpected = true;
    SetMoreData(true);
    // The end whose page failed is gone: the next page is read below the new one.
    EndFailedPage();
}

// ---- live events ------------------------------------------------------------------------

void EventsListModel::HandOver(const std::shared_ptr<Shared>& shared, const qel::Event& event) {
    // One wake-up of the GUI thread per batch, and a GUI thread that falls behind a flood drops
    // the oldest events instead of piling them up.
    if (shared->incoming.Push(event)) shared->link.Post([](EventsListModel& list) { list.ProcessIncomingEvents(); });
}

void EventsListModel::ProcessIncomingEvents() {
    try {
        // Under way, the tick's end takes them with whatever else comes.
        if (!m_liveTick.isActive() && LiveStep()) m_liveTick.start();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "ProcessIncomingEvents");
    }
}

void EventsListModel::OnLiveTick() {
    try {
        if (LiveStep()) m_liveTick.start();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "OnLiveTick");
    }
}

bool EventsListModel::LiveStep() {
    std::size_t taken = 0;
    const bool kept = TakeIncomingEvents(taken);
    m_burstEvents += taken;
    if (kept && !m_queueLiveEvents && !m_pendingEvents.empty()) {
        PlaceWaitingEvents();
        return true;
    }
    // Taken to wait for a first page, or dropped and read again.
    if (taken != 0) return true;
    // A quiet tick: the burst is over. The threads that carried a flood (the connection's, the
    // subscription's, this one) keep the memory it took as free heap; it goes back.
    if (m_burstEvents >= kTrimAfterEvents) {
        URA_TRACE(ura::kTraceInfo, "A burst of " << m_burstEvents << " live events is over");
#ifdef __GLIBC__
        m_shared->worker.Post([] { ::malloc_trim(0); });
#endif
    }
    m_burstEvents = 0;
    return false;
}

bool EventsListModel::TakeIncomingEvents(std::size_t& taken) {
    std::deque<qel::Event> batch = m_shared->incoming.TakeAll();
    taken = batch.size();
    URA_TRACE(ura::kTraceDebug, "void qel::gui::EventsListModel::TakeIncomingEvents(): took " << batch.size());
    // Dropped events would leave a gap in the list: read it again from the store, which has
    // every event, as after a lost connection.
    const std::uint64_t dropped =
        m_shared->incoming.TakeDropped() + (m_eventsProcessor ? m_eventsProcessor->TakeDroppedEvents() : 0);
    taken += static_cast<std::size_t>(dropped);
    if (dropped != 0) ReloadTaskEventList();
    if (const std::uint64_t burst = m_shared->incoming.EndBurstIfCaughtUp())
        URA_TRACE(ura::kTraceWarning,
                  "void qel::gui::EventsListModel::TakeIncomingEvents(): the page fell behind, "
                  "dropped the "
                      << burst << " oldest events (bound " << m_shared->incoming.Bound() << ")");
    const bool kept = dropped == 0;
    if (kept) AcceptLiveEvents(batch);
    // The event thread made them: freeing a flood's thousands of events here waited on its
    // allocator while it decoded more. The worker frees them.
    if (batch.size() > kFreedHereAtMost)
        m_shared->worker.Post(
            [spent = std::make_shared<std::deque<qel::Event>>(std::move(batch))]() mutable { spent.reset(); });
    return kept;
}

void EventsListModel::AcceptLiveEvents(const std::deque<qel::Event>& batch) {
    // Newest first, and no more than the list may hold: older ones would be let go at once.
    const std::size_t bound = static_cast<std::size_t>(RowBound());
    std::vector<const qel::Event*> kept;
    kept.reserve(std::min(batch.size(), bound));
    for (auto event = batch.rbegin(); event != batch.rend(); ++event) {
        if (kept.size() == bound) {
            m_pendingDroppedNewest = std::max(m_pendingDroppedNewest, event->id);
            break;
        }
        if (!MatchCurrentFilters(*event)) {
            URA_TRACE(ura::kTraceDetail, "Event received, won`t accepted");
            continue;
        }
        if (m_queueLiveEvents) URA_TRACE(ura::kTraceDetail, "Event received, but putted in queue.");
        kept.push_back(&*event);
    }
    // All newer than those waiting already.
    for (auto event = kept.rbegin(); event != kept.rend(); ++event) m_pendingEvents.push_front(**event);
    while (m_pendingEvents.size() > bound) {
        m_pendingDroppedNewest = std::max(m_pendingDroppedNewest, m_pendingEvents.back().id);
        m_pendingEvents.pop_back();
    }
}

void EventsListModel::processReceivedEvent(const qel::Event& event) {
    try {
        AcceptLiveEvents({event});
        if (m_liveTick.isActive() || m_queueLiveEvents || m_pendingEvents.empty()) return;
        PlaceWaitingEvents();
        m_liveTick.start();
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "processReceivedEvent: unknown exception is catched");
    }
}

bool EventsListModel::MatchesSource(const qel::Event& event) const {
    if (m_taskId != 0) {
        ura::types::variant_t value;
        if (event.GetAdditionalData(static_cast<types::AdditionalName::Type>(kTaskIdField), value) == ura::sOk) {
            const bool same =
                (value.tag() == ura::types::kVariantUInt64 && value.as_uint64() == m_taskId) ||
                (value.tag() == ura::types::kVariantInt64 &&
                 static_cast<std::uint64_t>(value.as_int64()) == m_taskId) ||
                (value.tag() == ura::types::kVariantUInt32 && value.as_uint32() == m_taskId) ||
                (value.tag() == ura::types::kVariantInt32 && static_cast<std::uint64_t>(value.as_int32()) == m_taskId);
            if (same) return true;
        }
    }
    if (!m_taskTypes.empty()) {
        ura::types::variant_t value;
        if (event.GetAdditionalData(static_cast<types::AdditionalName::Type>(kTaskTypeField), value) == ura::sOk &&
            value.tag() == ura::types::kVariantString16 &&
            std::find(m_taskTypes.begin(), m_taskTypes.end(), value.as_string16()) != m_taskTypes.end())
            return true;
    }
    if (std::find(m_eventTypes.begin(), m_eventTypes.end(), event.eventName) != m_eventTypes.end()) return true;
    for (const EventFilterFunction& filter : m_customFilters)
        if (filter(event)) return true;
    return false;
}

bool EventsListModel::MatchesSearch(const qel::Event& event, EventModel::EventDescriptionType* described) const {
    if (m_searchString.isEmpty()) return true;
    EventModel::EventDescriptionType local;
    EventModel::EventDescriptionType& pair = described ? *described : local;
    pair.first = event;
    try {
        m_eventModel->FillDetails(event, pair.second);
    } catch (...) {
        // Texts that cannot be made cannot match.
        ura::ReportCurrentException(::GetTracer(), "FillDetails");
        return false;
    }
    return pair.second.searchString.contains(m_searchString);
}

bool EventsListModel::MatchClientFilters(const qel::Event& event, EventModel::EventDescriptionType* described) const {
    if (!m_customFilters.empty() && !MatchesSource(event)) return false;
    if (described) described->first = event;
    return MatchesSearch(event, described);
}

bool EventsListModel::MatchCurrentFilters(const qel::Event& event) const {
    if (m_periods.Period() != qel::gui::EventPeriod::All &&
        m_periods.Period() != qel::gui::EventPeriod::InvalidPeriod && m_periods.RangeTo() < ura::datetime::Now())
        return false;
    if (!MatchesSearch(event, nullptr)) return false;
    return MatchesSource(event);
}

// ---- subscription -----------------------------------------------------------------------

void EventsListModel::Subscribe() {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::EventsListModel::Subscribe()");
    if (!m_locators.root) return;
    const ura::result_t r = ura::CreateInstance<EventsProcessor>(m_locators.root, m_eventsProcessor.Ref());
    if (URA_FAILED(r) || !m_eventsProcessor) {
        m_eventsProcessor.reset();
        URA_TRACE(ura::kTraceError, "Subscribe"
                                        << "Cannot create EventsProcessor instance");
        return;
    }
    if (!m_locators.remote) return;
    // deviation: the call is made on the worker, not here: a slow service held the page as it
    // opened. The worker makes it before any read of the store, so no event falls between the
    // two. The job holds the processor (which holds, counted, the root locator it was made
    // with), the remote source and the shared part; the handler reaches the model only through
    // the shared part's link.
    m_shared->worker.Post([processor = m_eventsProcessor, source = m_locators.remote, shared = m_shared] {
        try {
            const ura::objptr_t<ura::IServiceLocator> remote = source();
            qel::EventFilter filter;
            for (std::int32_t kind : kExcludedEvents) filter.excludedEvents.push_back(kind);
            processor->Subscribe(remote.get(), u"EventsListModel", filter, [shared](const qel::Event& received) {
                URA_TRACE(ura::kTraceDebug,
                          "result_t qel::gui::EventsListModel::OnEvent(const qel::Event&) " << received.id);
                HandOver(shared, received);
                return ura::sOk;
            });
        } catch (...) {
            ura::ReportCurrentException(::GetTracer(), "Subscribe");
        }
    });
}

void EventsListModel::Unsubscribe() {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::EventsListModel::Unsubscribe()");
    // Ending it waits for the service's answer and for a handler under way: never here. On the
    // worker, after the job under way (a subscription still being made is then ended too); the
    // jobs not yet begun are dropped. The job holds the processor and nothing of the model.
    if (m_eventsProcessor)
        m_shared->worker.Finish([processor = std::move(m_eventsProcessor)] { processor->Unsubscribe(); });
    else
        m_shared->worker.Close();
}

// ---- properties -------------------------------------------------------------------------

void EventsListModel::SetTitle(const QString& title) {
    if (m_title == title) return;
    m_title = title;
    Q_EMIT titleChanged(m_title);
}

void EventsListModel::SetDataLoading(bool value) {
    if (m_isDataLoading == value) return;
    m_isDataLoading = value;
    Q_EMIT isDataLoadingChanged(value);
}

void EventsListModel::SetMoreData(bool value) {
    if (m_hasMoreData == value) return;
    m_hasMoreData = value;
    Q_EMIT hasMoreDataChanged(value);
}

void EventsListModel::SetLoadFailed(bool value) {
    if (m_loadFailed == value) return;
    m_loadFailed = value;
    Q_EMIT loadFailedChanged(value);
}

}  // namespace qel::gui
