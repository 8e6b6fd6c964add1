#pragma once

// The queue of pop-up pages that the notification window shows. Live product events are turned
// by one handler each (chosen by the event's name) into a description with display rows and
// queued on the event thread; once a second the GUI thread publishes the queue. One event of
// the queue is the current one: the model's rows are its rows.
//
// Both queues are bounded: a burst of events drops the oldest pending ones (counted, traced by
// the next tick), and the shown queue drops only entries before the current one, so the page
// the user reads never moves away. The service's pop-up switch is read once per tick and again
// after a settings change, not once per event, so a flood never waits on the service.
//
// The GUI thread makes no remote call: subscribing (at construction) and subscribing again
// (ResubscribeToProduct) run in order on the model's worker, and ending the subscription runs
// there after them once the model has gone (deviation: those calls were the GUI thread's, and a
// service that answered only the role query froze the window for each of them). The worker
// holds the processor and the remote source by value; the handlers reach the model only
// through the gate.

#include <QAbstractListModel>
#include <QMutex>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/common/detached_work.h"
#include "gui/common/events_processor.h"
#include "gui/common/remote_interface.h"
#include "qel_common/records/event.h"
#include "qel_common/types/enumerations.h"
#include "ura/rtl/object.h"

namespace qel::gui {

class ProductSettingsActions;
struct EventDescription;

class PopupEventsModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(PopupEventType popupEventType READ popupEventType NOTIFY popupEventTypeChanged)
    Q_PROPERTY(QString popupEventName READ popupEventName NOTIFY popupEventNameChanged)
    Q_PROPERTY(int totalNumberOfEvents READ totalNumberOfEvents NOTIFY totalNumberOfEventsChanged)
    Q_PROPERTY(uint tabId READ tabId NOTIFY tabIdChanged)
    Q_PROPERTY(QString link READ link NOTIFY linkChanged)
    Q_PROPERTY(int currentEventIdx READ currentEventIdx WRITE SetCurrentEventInfo NOTIFY currentEventIdxChanged)

public:
    enum PopupEventRoles { eventName = Qt::UserRole + 1, fieldName, fieldValue, fieldFormat };
    Q_ENUM(PopupEventRoles)
    enum InfoFormat : std::uint8_t {
        InfoFormatNone = 0,
        InfoFormatBold = 1,
        InfoFormatRed = 2,
        InfoFormatLink = 3,
        InfoSingleLine = 4
    };
    Q_ENUM(InfoFormat)
    enum PopupEventType : std::int32_t { ScanResultEvent = 1, NoFieldsEvent = 116, CommonEvent = 117 };
    Q_ENUM(PopupEventType)

    // Where the model reaches the program and the product: the root locator (allocator,
    // tracer, settings actions) and the remote locator of the live connection, which raises
    // while there is none.
    using Locators = ModelLocators;
    // What an instance made by the QML engine uses; set once by the application at start-up.
    static void SetDefaultLocators(Locators locators);

    // Most entries each queue keeps.
    static constexpr int kQueueBound = 1000;

    explicit PopupEventsModel(QObject* parent = nullptr);
    PopupEventsModel(Locators locators, QObject* parent);
    ~PopupEventsModel() override;

    PopupEventType popupEventType() const { return m_popupEventType; }
    QString popupEventName() const { return m_popupEventName; }
    int totalNumberOfEvents() const { return m_totalNumberOfEvents; }
    uint tabId() const { return m_tabId; }
    QString link() const { return m_link; }
    int currentEventIdx() const;
    void SetCurrentEventInfo(int idx);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override {}
    // Takes the interface language from the QML context the instance was made in.
    void componentComplete() override;

    using FieldsVector = std::vector<types::AdditionalName::Type>;

    static QString GetPopupName(const types::EventName::Type& name);
    static InfoFormat GetFieldInfoFormat(types::AdditionalName::Type field);
    // Each row appended; the event's name and fields come in, the rows go out.
    static void AddEventDateInfo(const qel::Event& event, std::vector<struct EventFieldInfo>& rows);
    static void AddMandatoryFieldsInfo(const qel::Event& event, const FieldsVector& fields,
                                       std::vector<struct EventFieldInfo>& rows);
    static void AddOptionalFieldsInfo(const qel::Event& event, const FieldsVector& fields,
                                      std::vector<struct EventFieldInfo>& rows);
    static void AddFieldInfoCustom(const qel::Event& event, types::AdditionalName::Type field, InfoFormat format,
                                   std::vector<struct EventFieldInfo>& rows);

    // The callback of the events processor (event thread); public for the tests' direct calls.
    ura::result_t OnEvent(const qel::Event& event);
    // No subscription job is under way or waiting: the subscription is what the last one made.
    [[nodiscard]] bool Settled() const { return m_jobsUnderWay == 0; }

public Q_SLOTS:
    void CleanPopupModel();
    void EraseCurrentPopup();
    void ResubscribeToProduct();

Q_SIGNALS:
    void popupEventTypeChanged(PopupEventType popupEventType);
    void popupEventNameChanged(const QString& popupEventName);
    void totalNumberOfEventsChanged(int totalNumberOfEvents);
    void tabIdChanged(uint tabId);
    void linkChanged(const QString& link);
    void currentEventIdxChanged(int currentEventIdx);

private Q_SLOTS:
    void UpdatePopupEventsInfo();

private:
    using Handler = ura::result_t (PopupEventsModel::*)(const qel::Event&);
    static const std::map<std::int32_t, Handler>& HandlerMap();

    // Posts (un)subscribing to the worker; the GUI thread counts it until it is back.
    void PostSubscription(bool resubscribe);
    // The subscription's callback: the handlers run on the model only through the gate.
    EventsProcessor::Callback GatedCallback();
    qel::EventFilter MakeFilter() const;
    void AddNewEvent(const EventDescription& description);
    // The service's pop-up switch as last read (event thread); read again once stale.
    bool PopupsSwitchedOff();
    ura::ITracer* Tracer() const { return m_tracer.get(); }

    // Handlers: one description, or none, per event.
    ura::result_t OnFieldListEvent(const qel::Event& event);
    ura::result_t OnSandboxTaskSubmit(const qel::Event& event);
    ura::result_t OnNetworkIsolationEvent(const qel::Event& event);
    ura::result_t OnPreventionEvent(const qel::Event& event);
    ura::result_t OnTaskStateChanged(const qel::Event& event);
    ura::result_t OnTaskFailed(const qel::Event& event);
    ura::result_t OnQrbStateChanged(const qel::Event& event);
    ura::result_t OnQrbServiceChanged(const qel::Event& event);
    ura::result_t OnApplicationSettingsChanged(const qel::Event& event);

    // The interface language: the "language" of the QML context the instance was made in,
    // "en" before that is known.
    std::string Language() const;

    PopupEventType m_popupEventType = CommonEvent;
    QString m_popupEventName;
    int m_totalNumberOfEvents = 0;
    uint m_tabId = 0;
    QString m_link;
    Locators m_locators;
    ura::objptr_t<ura::ITracer> m_tracer;
    ura::objptr_t<EventsProcessor> m_eventsProcessor;
    std::shared_ptr<ModelGate> m_gate = std::make_shared<ModelGate>();
    // Where the worker reports a job done; cut by the destructor.
    std::shared_ptr<ModelLink<PopupEventsModel>> m_workLink;
    int m_jobsUnderWay = 0;  // GUI thread
    SerialWorker m_worker;
    mutable QMutex m_eventsMutex;
    int m_currentEventIdx = -1;
    std::vector<EventDescription> m_events;  // oldest first
    std::unique_ptr<QTimer> m_timer;
    QMutex m_newEventsMutex;
    std::vector<EventDescription> m_newEvents;  // accepted since the last tick
    std::size_t m_droppedPending = 0;           // by m_newEvents' bound since the last tick
    // Set by each tick and each settings change; the next event asks the service again.
    std::atomic<bool> m_switchStale{true};
    std::atomic<bool> m_popupsOff{false};
    std::shared_ptr<ProductSettingsActions> m_productSettingsActions;
    mutable QMutex m_languageMutex;
    std::string m_contextLanguage;  // from the QML context, read by the event thread
};

// One display row of a pop-up.
struct EventFieldInfo {
    types::AdditionalName::Type fieldId;
    QString name;
    QString value;
    PopupEventsModel::InfoFormat format = PopupEventsModel::InfoFormatNone;
};

using EventFieldsInfo = std::vector<EventFieldInfo>;

// One pop-up: the event, the Reports-page tab its link opens (0 when none is known), its rows.
struct EventDescription {
    enum LinkType : std::int32_t { Reports = 0, TaskReports = 1 };

    // Without a tab, the tab is the component of the event's task type, or 0.
    EventDescription(const qel::Event& event, const EventFieldsInfo& rows, std::optional<std::uint32_t> tab = {});

    qel::Event event;
    std::uint32_t tabId = 0;
    EventFieldsInfo fieldsInfo;
    LinkType linkType = Reports;
};

}  // namespace qel::gui
