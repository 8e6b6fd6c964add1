#pragma once

// The events of one report source, newest first, within a period and an optional search
// text. Pages of 100 stored events are read on the loader's thread; live events from the
// product's stream enter at the top while they match. Rows are kept as pages so that adding a
// page or a live event never copies the list: every page but the first and the last holds
// exactly 100 events, and the row lookup is arithmetic on that.
//
// deviation: the list holds at most 100 rows for each page the paging has read (at least one)
// plus one page, 100, of live events, where every live event was to be kept: a flood on the
// shown source keeps its newest events, and the oldest rows go, to be read again from the store
// when the view pages down to them. When the row of the event the details pane shows goes, the
// pane keeps its event, no row is current, and the view goes back to the top. Live events are
// placed once per tick in one insertion, the first after a quiet tick at once.
//
// Everything but the subscription's handler and the worker's remote calls runs on the GUI
// thread; the handler only queues the event for it, and a flood that overflows the queue makes
// the list read again from the store. The worker makes, in this order, the subscription, the
// read of the oldest stored time and the page reads; the GUI thread never waits on the service.

#include <QAbstractListModel>
#include <QStringListModel>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "gui/common/bounded_event_queue.h"
#include "gui/common/remote_interface.h"
#include "gui/reports_manager/background_event_loader.h"
#include "gui/reports_manager/event_description_cache.h"
#include "gui/reports_manager/event_model.h"
#include "gui/reports_manager/report_periods.h"
#include "qel_common/records/event.h"
#include "ura/rtl/objclient.h"
#include "ura/types/string.h"

namespace qel::gui {

class EventsProcessor;

class EventsListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString period READ period NOTIFY periodChanged)
    Q_PROPERTY(qel::gui::EventModel* eventModel READ eventModel NOTIFY eventModelChanged)
    Q_PROPERTY(QStringListModel* columns READ columns NOTIFY columnsChanged)
    Q_PROPERTY(bool canBePeriodIncreased READ canBePeriodIncreased NOTIFY canBePeriodIncreasedChanged)
    Q_PROPERTY(bool canBePeriodDecreased READ canBePeriodDecreased NOTIFY canBePeriodDecreasedChanged)
    Q_PROPERTY(bool isDataLoading READ isDataLoading NOTIFY isDataLoadingChanged)
    Q_PROPERTY(bool hasMoreData READ hasMoreData NOTIFY hasMoreDataChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)
    Q_PROPERTY(QString searchString READ searchString WRITE setSearchString NOTIFY searchStringChanged)
public:
    enum EventRoles { event = Qt::UserRole + 1 };
    Q_ENUM(EventRoles)
    enum EventPeriod { Day = 0, Week = 1, Month = 2, Year = 3, All = 4, InvalidPeriod = 5 };
    Q_ENUM(EventPeriod)

    // Where the model reaches the program (root: allocator for the subscription) and the
    // product (remote: the live connection's locator, which raises while there is none).
    using Locators = ModelLocators;
    // What an instance made by the QML engine uses; set once by the application at start-up.
    static void SetDefaultLocators(Locators locators);

    static constexpr int kPageSize = 100;
    // Live rows held beyond what the paging has read.
    static constexpr int kLiveWindow = kPageSize;
    static constexpr std::size_t kCacheSize = 8192;
    // Live events are placed at most once per tick.
    static constexpr int kLiveTickMs = 250;
    // A burst of at least this many live events hands the memory it left free back to the
    // system once it is over.
    static constexpr std::size_t kTrimAfterEvents = 10000;
    // Live events a tick took beyond this many are freed on the worker.
    static constexpr std::size_t kFreedHereAtMost = 64;
    // A page that could not be read is asked for again this long after its failure, unless the
    // view asks first; each read on its own that fails too doubles the wait, up to the most.
    struct RetryWaits {
        int firstMs;
        int mostMs;
        // The wait before the next read on its own, after that many of them failed in a row.
        [[nodiscard]] int After(int readsOnItsOwn) const;
    };
    static constexpr RetryWaits kRetryWaits{3000, 30000};

    using EventFilterFunction = std::function<bool(const qel::Event&)>;

    explicit EventsListModel(QObject* parent = nullptr);
    // now and firstWeekday: the clock and the locale's first weekday; empty for the system's.
    EventsListModel(Locators locators, ReportPeriods::Clock now, ReportPeriods::FirstWeekday firstWeekday,
                    QObject* parent);
    ~EventsListModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString period() const { return m_periodText; }
    [[nodiscard]] EventModel* eventModel() const { return m_eventModel; }
    [[nodiscard]] QStringListModel* columns() const { return m_columns; }
    [[nodiscard]] bool canBePeriodIncreased() const { return m_canBePeriodIncreased; }
    [[nodiscard]] bool canBePeriodDecreased() const { return m_canBePeriodDecreased; }
    [[nodiscard]] bool isDataLoading() const { return m_isDataLoading; }
    [[nodiscard]] bool hasMoreData() const { return m_hasMoreData; }
    [[nodiscard]] bool loadFailed() const { return m_loadFailed; }
    [[nodiscard]] QString searchString() const { return m_searchString; }
    // Stored lower case; the same text in another case changes nothing.
    void setSearchString(const QString& text);

    // The program keeps kRetryWaits; a test that waits for reads on their own shortens them
    // rather than wait seconds of real time for each.
    void SetRetryWaits(RetryWaits waits) { m_retryWaits = waits; }

    // The row's event and texts; false and an empty pair for a row outside the list.
    bool GetEventByIdx(int row, EventModel::EventDescriptionType& out) const;

    // The selections; each empties the others and reloads.
    void LoadByTaskId(const QString& title, std::uint64_t taskId);
    void LoadByTaskTypes(const QString& title, const std::vector<ura::types::string16_t>& types);
    void LoadByEventTypes(const QString& title, const std::vector<std::int32_t>& types);
    void LoadSystemAudit();
    // Sources told apart by a test of the event alone: the store is paged without source
    // conditions and each page is filtered here.
    void LoadByEventCustomFileters(const QString& title, const std::vector<EventFilterFunction>& filters);

    // The AEP source's test: field 184 holds a bool true.
    static bool IsAEPDetect(const qel::Event& event);

Q_SIGNALS:
    void titleChanged(const QString& title);
    void periodChanged(const QString& period);
    void eventModelChanged(qel::gui::EventModel* eventModel);
    void columnsChanged(QStringListModel* columns);
    void canBePeriodIncreasedChanged(bool value);
    void canBePeriodDecreasedChanged(bool value);
    void isDataLoadingChanged(bool value);
    void hasMoreDataChanged(bool value);
    void loadFailedChanged(bool value);
    void searchStringChanged(const QString& searchString);
    void loadBatch(const QVariant& actions);

public Q_SLOTS:
    void changePeriod(int position, qel::gui::EventsListModel::EventPeriod period);
    QString getPeriodName(qel::gui::EventsListModel::EventPeriod period);
    void setEventSource(qulonglong componentId);
    void batchLoaded(const QVariant& eventList);
    // The next page; after a page failed, that page once more.
    void needMoreData();
    void processReceivedEvent(const qel::Event& event);

private:
    using Batch = std::vector<qel::Event>;

    void ReloadTaskEventList();
    void LoadTaskEventList();
    // Asks for the page that failed once more, below the same last row; asked: by the view, not
    // by the wait after the failure.
    void RetryFailedPage(bool asked);
    // A read of the page failed: it is read again on its own after the wait its failed reads on
    // its own call for.
    void ScheduleRetry();
    // The failed page is no longer the one to read: the list reloaded, a page came, or the end
    // moved.
    void EndFailedPage();
    bool CreateQueryObject(ReportsActions& actions) const;
    // Source, period and search, for a live event.
    bool MatchCurrentFilters(const qel::Event& event) const;
    // The source tests that the store query cannot carry, and the search, for a stored event.
    bool MatchClientFilters(const qel::Event& event, EventModel::EventDescriptionType* described) const;
    bool MatchesSource(const qel::Event& event) const;
    bool MatchesSearch(const qel::Event& event, EventModel::EventDescriptionType* described) const;
    // Takes what the event thread queued, or reloads when events were dropped, and places the
    // live events now unless a tick is under way (GUI thread).
    void ProcessIncomingEvents();
    // The end of a tick: places what came during it, or lets the ticks stop when nothing did.
    void OnLiveTick();
    // One step of the ticks: takes what the event thread queued and places it; false when
    // nothing came, and the ticks stop.
    bool LiveStep();
    // Takes what the event thread queued into the waiting events; false when events were dropped
    // on the way and the list reloaded. taken: how many came.
    bool TakeIncomingEvents(std::size_t& taken);
    // Keeps the matching live events of a batch (oldest first) among the newest waiting to be
    // placed.
    void AcceptLiveEvents(const std::deque<qel::Event>& batch);
    // Places the waiting events above the rows in one insertion and lets the oldest rows go.
    void PlaceWaitingEvents();
    // Rows the list may hold: what the paging has read and the live window.
    [[nodiscard]] int RowBound() const;
    // Lets rows from row on go, with their texts; the paging continues below the last row kept.
    void DropRowsFrom(int row);
    void Subscribe();
    void Unsubscribe();
    // Posts the read of the oldest stored event's time to the worker.
    void ReadOldestEventTime();
    // The oldest stored event's time in ticks, or now when the store has none or cannot be read
    // (worker).
    static std::int64_t ReadOldestEventTicks(const RemoteLocatorSource& source);
    void ApplyOldestEventTime(std::int64_t ticks);
    ura::objptr_t<ura::IServiceLocator> RemoteOrNull() const;

    const qel::Event& GetEventAtRow(int row) const;
    void GetEventDescription(const qel::Event& event, EventModel::EventDescriptionType& out) const;
    void CacheEventDescription(const EventModel::EventDescriptionType& pair) const;
    // Inserts events (newest first, all newer than row 0) at the top as pages that keep the
    // 100-event rule.
    void InsertAtTop(std::vector<qel::Event> events);
    void PublishPeriod();

    void SetTitle(const QString& title);
    void SetDataLoading(bool value);
    void SetMoreData(bool value);
    void SetLoadFailed(bool value);

    Locators m_locators;
    QString m_title;
    QString m_periodText;
    EventModel* m_eventModel = nullptr;
    QStringListModel* m_columns = nullptr;
    bool m_canBePeriodIncreased = false;
    bool m_canBePeriodDecreased = false;
    bool m_isDataLoading = false;
    bool m_hasMoreData = false;
    bool m_loadFailed = false;

    std::uint64_t m_taskId = 0;
    std::vector<ura::types::string16_t> m_taskTypes;
    std::vector<std::int32_t> m_eventTypes;
    std::vector<EventFilterFunction> m_customFilters;

    ReportPeriods m_periods;
    // The oldest stored time has come from the worker; a range was chosen since construction
    // while it had not.
    bool m_oldestTimeKnown = false;
    bool m_rangeBeforeOldestTime = false;
    QString m_searchString;

    // While set, live events wait for the first page of a load instead of a tick.
    bool m_queueLiveEvents = true;
    // Matching live events not yet placed, newest first, no more than the rows the list may
    // hold; the newest of those let go for that, which the rows must not be shown below.
    std::deque<qel::Event> m_pendingEvents;
    Event::IdType m_pendingDroppedNewest = 0;
    QTimer m_liveTick;
    // Live events taken since the ticks began.
    std::size_t m_burstEvents = 0;
    std::deque<Batch> m_batches;

    mutable EventDescriptionCache m_cache{kCacheSize};

    bool m_moreEventsExpected = true;
    std::atomic<bool> m_loadingMore{false};
    Event::IdType m_lastEventId = 0;
    // The last row's id the outstanding page was asked below; a page for an end that has moved
    // since would leave a gap.
    Event::IdType m_requestedBelowId = 0;
    // Pages read in this load.
    int m_pagesRead = 0;
    // A page's read failed: the rows read stay, and the page is asked for again by this timer,
    // unless the view asks first, after a wait that grows with each of its own reads that failed
    // too. The view's asks leave the wait as it was: a user turning the wheel at the end while
    // the fault holds would have it grow to its longest at once.
    QTimer m_retryTimer;
    RetryWaits m_retryWaits = kRetryWaits;
    int m_readsOnItsOwn = 0;
    qint64 m_generation = 0;

    ura::objptr_t<EventsProcessor> m_eventsProcessor;
    // The loader's worker and the event thread reach the model only through this.
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    // Queues an event for the GUI thread and wakes it when the queue was empty (any thread).
    static void HandOver(const std::shared_ptr<Shared>& shared, const qel::Event& event);
};

}  // namespace qel::gui
