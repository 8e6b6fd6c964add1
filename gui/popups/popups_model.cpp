/*
 * Turns service events into a queue of pop-up descriptions and shows one of them at a time as the
 * rows of a Qt list model. A subscribed event passes through a gate into OnEvent, which picks a
 * handler by event name; the handler builds display rows and appends them to a pending queue. A
 * one-second timer moves pending entries to the shown queue, where a current index selects the
 * entry whose fields are the model's rows. Each queue has its own mutex, and where both are held
 * the shown queue's is locked first. Subscribing and unsubscribing run as jobs on a worker, and
 * the destructor closes the gate before it lets go of anything.
 */
#include "gui/popups/popups_model.h"

#include <unistd.h>

#include <QMetaEnum>
#include <QMutexLocker>
#include <QQmlContext>
#include <QQmlEngine>
#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "gui/report_texts/calendar_texts.h"
#include "gui/report_texts/event_texts.h"
#include "gui/report_texts/value_texts.h"
#include "gui/settings_manager/product_settings_actions.h"
#include "gui/task_manager/tasklist_actions.h"
#include "qel_common/product_paths.h"
#include "qel_common/records/event_filter.h"
#include "qel_common/records/ods_settings.h"
#include "qel_common/tools/enum_converters.h"
#include "qel_common/tools/outside_text.h"
#include "qel_common/tools/variant_integer.h"
#include "qel_common/types/task_types.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::gui {

namespace {

using types::AdditionalName;
using types::EventName;

constexpr const char* kUnit = "gui/popups/popups_model";
// The Reports-page component of the on-demand scans.
constexpr std::uint32_t kCustomScanTab = 13;
constexpr const char* kSetCurrent = "void qel::gui::PopupEventsModel::SetCurrentEventInfo(int)";
constexpr const char* kErase = "void qel::gui::PopupEventsModel::EraseCurrentPopup()";
constexpr const char* kUpdate = "void qel::gui::PopupEventsModel::UpdatePopupEventsInfo()";
constexpr const char* kAddNew = "void qel::gui::PopupEventsModel::AddNewEvent(const qel::gui::EventDescription&)";

// A function-local static is built on first use, so it does not depend on the order in which other
// statics are initialised. Set it before a model is constructed with just a parent: that
// constructor copies the value as it stands at that moment.
PopupEventsModel::Locators& DefaultLocators() {
    static PopupEventsModel::Locators locators;
    return locators;
}

using ura::TracerOf;

// A value that EnumToString refuses with an exception comes out as its digits, so a trace line or
// a fallback title does not fail over an unknown event.
std::string EventNameText(std::int32_t name) {
    try {
        return tools::EnumToString(static_cast<EventName::Type>(name));
    } catch (const std::exception&) {
        return std::to_string(name);
    }
}

// The field's display text. Everything an event carries came from outside the program, so
// the text is escaped before it reaches the window.
ura::result_t GetFieldValueText(const qel::Event& event, AdditionalName::Type field, QString& text) {
    // Failure comes back as a result code and not as an exception, which lets one caller skip an
    // absent field and another turn it into an error. The text is assigned last, so on failure the
    // caller's string keeps what it held.
    try {
        ura::types::variant_t data;
        const ura::result_t r = event.GetAdditionalData(field, data);
        if (URA_FAILED(r)) {
            URA_TRACE_TO(::GetTracer(), ura::kTraceInfo,
                         (ura::detail::CheckFailure{kUnit, __LINE__, "event.GetAdditionalData(fieldName, data)",
                                                    "URA_SUCCEEDED(_result)"})
                             << "result = " << ura::detail::AsResultText(r) << " failed to get "
                             << tools::EnumToString(field) << " from " << EventNameText(event.eventName));
            return r;
        }
        QString value;
        GetLocalizedAdditionalValue(field, data, value);
        text = tools::EscapeOutsideText(value);
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(::GetTracer());
    }
}

QString FieldLabel(AdditionalName::Type field) {
    QString label;
    GetLocalizedAdditionalName(field, label);
    return label;
}

// Turns a failed result code into an exception. The catch-all of the handler then reports it and
// gives a result code back to the processor.
void ThrowResult(ura::result_t code) {
    throw ura::CheckResultFailedException(URA_SOURCE_LOCATION, code);
}

// The rows of the handlers that show a fixed list of fields.
struct FieldLists {
    // A mandatory field that cannot be read fails the whole event and no pop-up appears; an
    // optional one just leaves its row out.
    PopupEventsModel::FieldsVector mandatory;
    PopupEventsModel::FieldsVector optional;
    bool containerCustom = false;  // a single-line container id after the others
    bool date = false;             // the date row last
};

// This table feeds both dispatch and display: HandlerMap takes its keys from here, and the
// subscription filter is made from that map. Adding an entry therefore subscribes to the event and
// defines its rows in one step. It is built once and not changed afterwards.
const std::map<std::int32_t, FieldLists>& FieldListTable() {
    using A = AdditionalName;
    // The last initialiser sets containerCustom, so the container id row comes after the others in
    // single-line format. Listed among the optional fields it would take InfoFormatNone from
    // GetFieldInfoFormat.
    static const FieldLists threat{{A::DetectType, A::DetectName}, {A::FileName, A::URL, A::ImageId}, true};
    static const FieldLists objectAction{{A::FileName}, {A::ContainerId, A::ImageId}};
    static const FieldLists achb{{A::HostName, A::CryptorName}, {A::ContainerId, A::ImageId}};
    static const FieldLists phishing{{A::DetectType, A::URL, A::PhishingUrl}, {}};
    static const FieldLists access{{A::DetectType, A::DetectionMethod, A::URL}, {}};
    static const FieldLists certificate{{A::Domain, A::CertificateStatus}, {}};
    static const FieldLists container{{A::ContainerId}, {}};
    static const FieldLists image{{A::ImageId}, {}};
    static const FieldLists process{{A::FileName, A::AccessUniqueProcessId}, {}};
    // The initialisers are positional: false leaves containerCustom off and true asks for the date
    // row.
    static const FieldLists startup{{A::FileName}, {}, false, true};
    static const FieldLists device{{A::DeviceClass, A::DeviceName}, {}};
    static const FieldLists sandboxClean{{A::FileName}, {}};
    using E = EventName;
    static const std::map<std::int32_t, FieldLists> table = {
        {E::ThreatDetected, threat},
        {E::OtherObjectDetected, threat},
        {E::ObjectDeleted, objectAction},
        {E::ObjectDisinfected, objectAction},
        {E::ObjectNotDisinfected, objectAction},
        {E::EncryptionDetected, achb},
        {E::HostBlocked, achb},
        {E::HostNotBlocked, achb},
        {E::HostUnblocked, achb},
        {E::PhishingDetected, phishing},
        {E::PreviouslyOpenedLinkDetected, access},
        {E::AccessAllowed, access},
        {E::AccessBlocked, access},
        {E::UntrustedCertificateDetected, certificate},
        {E::UntrustedCertificateAllowed, certificate},
        {E::UntrustedCertificateBlocked, certificate},
        {E::ContainerStopped, container},
        {E::ContainerSkipped, container},
        {E::ImageSkipped, image},
        {E::ImageDeleted, image},
        {E::ProcessTerminated, process},
        {E::ProcessNotTerminated, process},
        {E::ApplicationStartupBlocked, startup},
        {E::DeviceBlocked, device},
        {E::DeviceLimited, device},
        {E::DeviceAccessProhibited, device},
        {E::DeviceIsReadOnly, device},
        {E::DeviceNotBlocked, device},
        {E::DeviceNotLimited, device},
        {E::DeviceAccessNotProhibited, device},
        {E::SandboxResultClean, sandboxClean},
    };
    return table;
}

// Used for trace text alone. The default is right for the device events; process and startup
// events would land there too, but OnFieldListEvent does not trace them. A new kind of event in
// the field table needs its own case here, or its trace line will speak of device control.
const char* HandlerName(std::int32_t name) {
    switch (name) {
        case EventName::ThreatDetected:
        case EventName::OtherObjectDetected:
            return "OnThreatEvent";
        case EventName::ObjectDeleted:
        case EventName::ObjectDisinfected:
        case EventName::ObjectNotDisinfected:
            return "OnObjectAction";
        case EventName::EncryptionDetected:
        case EventName::HostBlocked:
        case EventName::HostNotBlocked:
        case EventName::HostUnblocked:
            return "OnAchbEvent";
        case EventName::PhishingDetected:
            return "OnPhishingDetected";
        case EventName::PreviouslyOpenedLinkDetected:
            return "OnPreviouslyOpenedLinkDetected";
        case EventName::AccessAllowed:
        case EventName::AccessBlocked:
            return "OnAccessEvent";
        case EventName::UntrustedCertificateDetected:
        case EventName::UntrustedCertificateAllowed:
        case EventName::UntrustedCertificateBlocked:
            return "OnUntrustedCertificateEvent";
        case EventName::ContainerStopped:
        case EventName::ContainerSkipped:
            return "OnContainerEvent";
        case EventName::ImageSkipped:
        case EventName::ImageDeleted:
            return "OnImageEvent";
        case EventName::SandboxResultClean:
            return "OnSandboxResultClean";
        default:
            return "OnDeviceControlEvent";
    }
}

// The machine's own name, or empty.
QString SystemHostName() {
    // The buffer is zeroed and gethostname is offered 64 of its 65 bytes, so the text stays
    // terminated even if a long name fills all 64 without a closing zero.
    char buffer[65] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return QString();
    return QString::fromLocal8Bit(buffer);
}

// An enumeration value as the service may send it, in any integer width.
std::optional<std::int64_t> IntegerOf(const ura::types::variant_t& value) {
    // No enumeration is sent as 64 bits unsigned.
    if (value.tag() == ura::types::kVariantUInt64) return std::nullopt;
    return tools::VariantToInt64(value);
}

// "/usr/bin/run.sh" gives "run.sh". Without a slash lastIndexOf returns -1, so mid starts at 0 and
// the whole text comes back; a path ending in a slash gives an empty name.
QString FileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The task types whose failures the user is told of.
bool ShowsTaskFailure(const ura::types::string16_t& type) {
    static const std::set<std::u16string> types = {u"OAS",
                                                   u"OAFIM",
                                                   u"AntiCryptor",
                                                   u"Firewall",
                                                   u"DeviceControl",
                                                   u"WTP",
                                                   u"RDS",
                                                   u"NTP",
                                                   u"BehaviorDetection",
                                                   u"AppControl",
                                                   u"MOVAEDR",
                                                   u"MOVAEDRPrevention",
                                                   u"MOVANDR",
                                                   u"StandaloneSandbox",
                                                   u"TALO",
                                                   u"WebControl",
                                                   u"Prevention"};
    // The match is exact and case-sensitive. Types outside the list, "ODS" among them, make
    // OnTaskFailed end successfully without a pop-up.
    return types.count(std::u16string(type.data(), type.size())) != 0;
}

// Takes a 64-bit number, not the enumeration, so that whatever the service sends can be passed in
// unchecked; a value with no case of its own gets the general text.
QString FailureReasonText(std::int64_t reason) {
    switch (reason) {
        case types::TaskFailedReason::InternalSettingsError:
            return qtTrId("appInfo-file interceptor configuring error");
        case types::TaskFailedReason::InterceptionDriverError:
            return qtTrId("appInfo-file interceptor driver error");
        case types::TaskFailedReason::NetworkServicesNotAvailable:
            return qtTrId("appInfo-network services error");
        case types::TaskFailedReason::NetworkInterceptorError:
            return qtTrId("appInfo-network interceptor driver error");
        case types::TaskFailedReason::SystemDrivesRecognitionError:
            return qtTrId("appInfo-system drives recognition error");
        case types::TaskFailedReason::SetSettingsError:
            return qtTrId("appInfo-settings error");
        default:
            return qtTrId("appInfo-internal issue");
    }
}

// An id field as the service may send it, 32 or 64 bits wide.
std::optional<std::uint64_t> UnsignedOf(const ura::types::variant_t& value) {
    // The 64-bit unsigned case has to be handled here because IntegerOf turns that width away. A
    // negative number gives no id at all: cast straight to unsigned, -1 would become
    // 18446744073709551615 and pass for a real one.
    switch (value.tag()) {
        case ura::types::kVariantUInt32:
            return value.as_uint32();
        case ura::types::kVariantUInt64:
            return value.as_uint64();
        default:
            if (const auto number = IntegerOf(value); number && *number >= 0)
                return static_cast<std::uint64_t>(*number);
            return std::nullopt;
    }
}

// The acceptance of the cloud-network statement as a number; a text that is no number counts
// as 0, a value of another type raises.
std::uint64_t VariantToU64(const ura::types::variant_t& value) {
    // lexical_cast accepts the text only if all of it is a number: "1" gives 1, while an empty
    // text, "yes" or "1x" gives 0.
    const auto fromText = [](const std::string& text) -> std::uint64_t {
        try {
            return boost::lexical_cast<std::uint64_t>(text);
        } catch (const boost::bad_lexical_cast&) {
            return 0;
        }
    };
    switch (value.tag()) {
        // OnQrbStateChanged leaves the variant empty when the event has no acceptance field, so an
        // absent answer counts as not accepted.
        case ura::types::kVariantEmpty:
            return 0;
        case ura::types::kVariantUInt32:
            return value.as_uint32();
        case ura::types::kVariantUInt64:
            return value.as_uint64();
        case ura::types::kVariantString8:
            return fromText(std::string(value.as_string8().data(), value.as_string8().size()));
        case ura::types::kVariantString16:
            return fromText(ura::text::ConvertUtf16ToUtf8(value.as_string16()));
        default:
            throw std::invalid_argument("Invalid type in VariantToU64");
    }
}

// Being noreturn, it lets the code after a check rely on what was checked, as OnTaskStateChanged
// does when it dereferences the id.
[[noreturn]] void Raise(ura::result_t code, const char* message) {
    throw ura::CheckResultFailedException(URA_SOURCE_LOCATION, code) << message;
}

}  // namespace

// The tab is chosen in steps: an explicit tab wins, then the component found from the event's
// TaskType, and if the field is missing or its type unknown tabId is left untouched. The event and
// the rows are copied, so a queued description does not depend on the caller's objects.
EventDescription::EventDescription(const qel::Event& e, const EventFieldsInfo& rows, std::optional<std::uint32_t> tab)
    : event(e), fieldsInfo(rows), linkType(e.eventName == EventName::TaskFailed ? TaskReports : Reports) {
    if (tab) {
        tabId = *tab;
        return;
    }
    ura::types::string16_t taskType;
    if (URA_FAILED(event.GetAdditionalData(AdditionalName::TaskType, taskType))) return;
    if (const auto component = FindTaskTypeByName(taskType)) tabId = static_cast<std::uint32_t>(*component);
}

// Reaches only models constructed later with just a parent; a model that already exists keeps its
// own copy.
void PopupEventsModel::SetDefaultLocators(Locators locators) {
    DefaultLocators() = std::move(locators);
}

PopupEventsModel::PopupEventsModel(QObject* parent) : PopupEventsModel(DefaultLocators(), parent) {}

// The initialisers of the tracer and of the settings actions read m_locators, so it has to stay
// declared before them in the class. A failed subscription does not fail the construction: the
// model then lives on with empty queues.
PopupEventsModel::PopupEventsModel(Locators locators, QObject* parent)
    : QAbstractListModel(parent),
      m_locators(std::move(locators)),
      m_tracer(TracerOf(m_locators.root)),
      m_workLink(std::make_shared<ModelLink<PopupEventsModel>>(this)),
      m_productSettingsActions(std::make_shared<ProductSettingsActions>(m_locators.root)) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::PopupEventsModel::Subscribe()");
        const ura::result_t r = ura::CreateInstance<EventsProcessor>(m_locators.root, m_eventsProcessor.Ref());
        if (URA_FAILED(r) || !m_eventsProcessor) {
            // Clears the pointer also when creation reported failure but still filled it. A null
            // processor is the sign, for ResubscribeToProduct and the destructor, that there is
            // nothing to subscribe or unsubscribe.
            m_eventsProcessor.reset();
            URA_TRACE_TO(Tracer(), ura::kTraceError,
                         "Subscribe"
                             << "Cannot create EventsProcessor instance");
        } else {
            PostSubscription(false);
        }
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
    // The timer is made even when the first subscription failed: a later resubscription
    // must find the queue published.
    m_timer = std::make_unique<QTimer>(this);
    // Of the two queues, handlers touch just the pending one, whatever thread an event arrives on.
    // This timer carries entries over to the shown queue, so the rows and the signals of a new
    // event follow the timer's thread.
    connect(m_timer.get(), &QTimer::timeout, this, &PopupEventsModel::UpdatePopupEventsInfo);
    // Whole-second timers of the window fire in one wake-up.
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    m_timer->start(1000);
}

PopupEventsModel::~PopupEventsModel() {
    // The window goes at once, at the program's end too: a handler in a call ends on its own and
    // drops what it read, and the subscription ends on the worker, after the job under way.
    m_gate->Close();
    // Cut so that the counter update a worker job posts at its end cannot reach a model that is
    // gone.
    m_workLink->Cut();
    // Holds the processor, which holds (counted) the root locator, the tracer and the allocator
    // it was made with, and the tracer again; borrows nothing of this model or its owner.
    if (m_eventsProcessor)
        m_worker.Finish([processor = std::move(m_eventsProcessor), tracer = m_tracer] {
            URA_TRACE_TO(tracer.get(), ura::kTraceDebug, "void qel::gui::PopupEventsModel::Unsubscribe()");
            processor->Unsubscribe();
        });
    else
        m_worker.Close();
    // The timer is also a Qt child; take it out of the children before the owner deletes it.
    if (m_timer) m_timer->setParent(nullptr);
}

// Serves as the dispatch table of OnEvent and as the source of the subscription filter, so the two
// cannot drift apart. It is filled once, under the thread-safe initialisation of a local static,
// and only read after that, hence no lock.
const std::map<std::int32_t, PopupEventsModel::Handler>& PopupEventsModel::HandlerMap() {
    static const std::map<std::int32_t, Handler> map = [] {
        std::map<std::int32_t, Handler> m;
        // Names in the field table share one handler and need no line of their own below. If a
        // name stood in both places, the later assignment below would win.
        for (const auto& entry : FieldListTable()) m[entry.first] = &PopupEventsModel::OnFieldListEvent;
        m[EventName::SandboxTaskSubmitSucceeded] = &PopupEventsModel::OnSandboxTaskSubmit;
        m[EventName::SandboxTaskSubmitFailed] = &PopupEventsModel::OnSandboxTaskSubmit;
        m[EventName::HostIsolated] = &PopupEventsModel::OnNetworkIsolationEvent;
        m[EventName::HostIsolationCanceled] = &PopupEventsModel::OnNetworkIsolationEvent;
        m[EventName::PreventionAppStartupBlocked] = &PopupEventsModel::OnPreventionEvent;
        m[EventName::PreventionScriptStartupBlocked] = &PopupEventsModel::OnPreventionEvent;
        m[EventName::PreventionDocOpeningBlocked] = &PopupEventsModel::OnPreventionEvent;
        m[EventName::TaskStateChanged] = &PopupEventsModel::OnTaskStateChanged;
        m[EventName::TaskFailed] = &PopupEventsModel::OnTaskFailed;
        m[EventName::QrbStateChanged] = &PopupEventsModel::OnQrbStateChanged;
        m[EventName::QrbServiceChanged] = &PopupEventsModel::OnQrbServiceChanged;
        // This event makes no pop-up; it is subscribed to so that the cached pop-up switch is
        // asked for again.
        m[EventName::ApplicationSettingsChanged] = &PopupEventsModel::OnApplicationSettingsChanged;
        return m;
    }();
    return map;
}

qel::EventFilter PopupEventsModel::MakeFilter() const {
    return MakeEventFilterOfHandlers(HandlerMap());
}

// The filter and the callback are made here, on the caller's side, and the job touches no member
// of the model. The counter goes up before the job is posted and comes down through the link when
// the job ends, whether or not the subscription succeeded.
void PopupEventsModel::PostSubscription(bool resubscribe) {
    ++m_jobsUnderWay;
    // The job holds the processor, the remote source and the tracer by value, and the gate and
    // the link shared; the callback it hands the processor reaches the model only through the
    // gate, which the destructor closes before the model goes.
    m_worker.Post([processor = m_eventsProcessor, source = m_locators.remote, tracer = m_tracer, filter = MakeFilter(),
                   callback = GatedCallback(), link = m_workLink, resubscribe] {
        try {
            // The old subscription is dropped in the same job that makes the new one, so no other
            // job of this worker can come between the two steps.
            if (resubscribe) {
                URA_TRACE_TO(tracer.get(), ura::kTraceDebug, "void qel::gui::PopupEventsModel::Unsubscribe()");
                processor->Unsubscribe();
            }
            // The remote locator is fetched anew for each attempt, on the worker, so a
            // resubscription gets the connection that exists by then and the window does not wait
            // for it. Without a source, a resubscription comes down to unsubscribing.
            if (source) {
                const ura::objptr_t<ura::IServiceLocator> remote = source();
                processor->Subscribe(remote.get(), u"PopupEventsModel", filter, callback);
            }
        } catch (...) {
            // Exceptions stop here, so that the counter update below is still posted after a
            // failed attempt.
            ura::ReportCurrentException(tracer.get());
        }
        link->Post([](PopupEventsModel& model) { --model.m_jobsUnderWay; });
    });
}

EventsProcessor::Callback PopupEventsModel::GatedCallback() {
    // The gate is captured as a shared copy and so outlives the model if the callback does; the
    // raw this is used only inside Run. The starting value sFalse is what the processor gets back
    // when the gate runs nothing.
    return [gate = m_gate, this](const qel::Event& event) {
        ura::result_t result = ura::sFalse;
        gate->Run([&] { result = OnEvent(event); });
        return result;
    };
}

// Returns as soon as the job is posted; a failure of the subscription itself shows up in the
// trace, not here. Entries already queued are kept.
void PopupEventsModel::ResubscribeToProduct() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::PopupEventsModel::ResubscribeToProduct()");
    if (!m_eventsProcessor) return;
    try {
        PostSubscription(true);
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
}

// Runs the handler for the event and turns its exceptions into a result code for the processor.
// The clause for ModelGate::Closed has to stand before the catch-all, because the catch-all calls
// Tracer(), a member of a model that no longer exists in that case.
ura::result_t PopupEventsModel::OnEvent(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "result_t qel::gui::PopupEventsModel::OnEvent(const qel::Event&)"
                         << "(" << event.eventName << ")");
        // The filter comes from the same map, so the name is expected to be there. For any other
        // name at() throws, and the event ends as a reported error.
        const Handler handler = HandlerMap().at(event.eventName);
        return (this->*handler)(event);
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

void PopupEventsModel::AddNewEvent(const EventDescription& description) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, kAddNew);
    // Asked before the lock is taken: the answer may need a call to the service, and holding the
    // mutex meanwhile would block the timer's tick in the GUI thread.
    if (PopupsSwitchedOff()) return;
    std::size_t pending = 0;
    {
        QMutexLocker lock(&m_newEventsMutex);
        if (m_newEvents.size() >= static_cast<std::size_t>(kQueueBound)) {
            // Removes just enough of the oldest entries to leave one place free. Were the bound
            // 100 with 100 entries pending, 100 - 100 + 1 = 1 would go, and the push below would
            // bring the queue back to 100.
            const std::size_t dropped = m_newEvents.size() - kQueueBound + 1;
            m_newEvents.erase(m_newEvents.begin(), m_newEvents.begin() + static_cast<std::ptrdiff_t>(dropped));
            // Counted here and reported by the next tick, so a flood costs one warning per tick
            // and not one per event.
            m_droppedPending += dropped;
        }
        m_newEvents.push_back(description);
        pending = m_newEvents.size();
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDetail, kAddNew << " queued, " << pending << " pending");
}

// Answers from a cached value unless it has been marked stale. The flag is cleared before the
// service is asked, not after: a settings change that arrives during the call sets it again, and
// the next event asks once more. Clearing it afterwards would lose that change.
bool PopupEventsModel::PopupsSwitchedOff() {
    // Asked again after each tick and each settings change rather than for every event: a
    // flood would otherwise wait on one service call per event.
    if (m_switchStale.exchange(false)) {
        try {
            // Local copies, because the model may be destroyed while the call is outside the gate.
            // The lambda refers to these locals alone and to no member.
            const auto source = m_locators.remote;
            const std::shared_ptr<ProductSettingsActions> settings = m_productSettingsActions;
            const ura::result_t shown = m_gate->Outside([&source, &settings] {
                const ura::objptr_t<ura::IServiceLocator> remote =
                    source ? source() : ura::objptr_t<ura::IServiceLocator>();
                return settings->IsShowPopUpNotificationsEnabled(remote.get());
            });
            // Only a definite sFalse switches pop-ups off. A failed result, for instance when the
            // setting cannot be read, leaves them on.
            m_popupsOff = shown == ura::sFalse;
        } catch (const ModelGate::Closed&) {
            throw;  // the model is gone: nothing of it may be touched on the way out
        } catch (...) {
            // The flag was already cleared above. Setting it again makes the next event ask anew
            // instead of using an outdated answer.
            m_switchStale = true;
            throw;
        }
    }
    return m_popupsOff;
}

ura::result_t PopupEventsModel::OnApplicationSettingsChanged(const qel::Event&) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "result_t qel::gui::PopupEventsModel::OnApplicationSettingsChanged(const qel::Event&)");
    // Nothing is read from the service here; the next event that wants a pop-up does that. Several
    // changes in a row thus cost one call at that point.
    m_switchStale = true;
    return ura::sOk;
}

// One tick: takes the count of dropped entries, moves as much of the pending queue as fits, and
// announces the changes after the locks are released.
void PopupEventsModel::UpdatePopupEventsInfo() {
    // Events the subscription dropped need nothing here: a pop-up is news of the moment, with
    // nothing to read again from the service, and the reports keep every event.
    m_switchStale = true;
    bool wasEmpty = false;
    int size = 0;
    int current = -1;
    std::size_t droppedShown = 0;
    std::size_t droppedPending = 0;
    {
        QMutexLocker newEvents(&m_newEventsMutex);
        // Read and set to zero under the mutex AddNewEvent counts under, so no drop is lost or
        // reported twice. The block ends before the warning is written, which keeps tracing out of
        // the lock.
        droppedPending = std::exchange(m_droppedPending, 0);
    }
    if (droppedPending)
        URA_TRACE_TO(Tracer(), ura::kTraceWarning,
                     kUpdate << " the pending queue is full, dropped the " << droppedPending << " oldest");
    {
        // Both mutexes are held so that an entry is never missing from both queues. Code that
        // needs the two must lock them in this same order, or two threads could each wait for the
        // other.
        QMutexLocker events(&m_eventsMutex);
        QMutexLocker newEvents(&m_newEventsMutex);
        if (m_newEvents.empty()) return;
        wasEmpty = m_events.empty();
        // Make room by dropping shown entries before the current one; what still does not fit
        // waits in the pending queue (itself bounded) for the next tick.
        const std::size_t bound = kQueueBound;
        const std::size_t wanted = m_events.size() + m_newEvents.size();
        // The entry on display and those after it are never dropped. Were the bound 100, with 95
        // shown, the current index 3 and 10 pending: wanted is 105, the excess 5, but only 3
        // entries lie before the current one, so 3 go. That leaves 92 shown and the index 0, room
        // for 8 more, and 2 entries stay pending.
        if (wanted > bound && m_currentEventIdx > 0) {
            droppedShown =
                std::min<std::size_t>(wanted - bound, std::min<std::size_t>(m_currentEventIdx, m_events.size()));
            m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(droppedShown));
            // Shifted by the number removed, so that the index still points to the same entry.
            m_currentEventIdx -= static_cast<int>(droppedShown);
        }
        // The sizes are unsigned, so the comparison comes first: a plain subtraction would wrap to
        // a huge number if the queue were ever longer than the bound.
        const std::size_t room = bound > m_events.size() ? bound - m_events.size() : 0;
        const std::size_t taken = std::min(room, m_newEvents.size());
        // Moved, not copied: the GUI thread holds both locks meanwhile.
        m_events.insert(m_events.end(), std::make_move_iterator(m_newEvents.begin()),
                        std::make_move_iterator(m_newEvents.begin() + static_cast<std::ptrdiff_t>(taken)));
        // Removes the moved-from entries; the rest keep their order and stand at the front for the
        // next tick.
        m_newEvents.erase(m_newEvents.begin(), m_newEvents.begin() + static_cast<std::ptrdiff_t>(taken));
        // The values the signals need are copied while locked. Signals are emitted after release
        // because a slot may call rowCount() or data(), which take m_eventsMutex themselves.
        size = static_cast<int>(m_events.size());
        current = m_currentEventIdx;
    }
    if (droppedShown) {
        URA_TRACE_TO(Tracer(), ura::kTraceWarning,
                     kUpdate << " the queue is full, dropped " << droppedShown << " events before the current one");
        // The index has changed but the entry on display has not, so the position is announced
        // without resetting the rows.
        Q_EMIT currentEventIdxChanged(current);
    }
    // Only a queue that was empty needs a first entry selected. Otherwise the user keeps the
    // pop-up on display, and just the total grows.
    if (wasEmpty) SetCurrentEventInfo(0);
    // Compared with the last total announced: when the drop and the refill balance out, no signal
    // goes out.
    if (size != m_totalNumberOfEvents) {
        m_totalNumberOfEvents = size;
        Q_EMIT totalNumberOfEventsChanged(size);
    }
}

int PopupEventsModel::currentEventIdx() const {
    return m_currentEventIdx;
}

// Makes another entry current and announces what differs from the one before. An index out of
// range is stored too, such as the -1 EraseCurrentPopup passes after the last entry: rowCount()
// then gives 0, while title, tab and link keep their last values.
void PopupEventsModel::SetCurrentEventInfo(int idx) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, kSetCurrent << ", idx = " << idx);
    // Has to come before the index changes, because rowCount() and data() depend on it and Qt
    // requires views to be told first. Each way out below must call endResetModel() to match.
    beginResetModel();
    std::optional<EventDescription> description;
    {
        QMutexLocker lock(&m_eventsMutex);
        m_currentEventIdx = idx;
        if (idx < 0 || static_cast<std::size_t>(idx) >= m_events.size()) {
            URA_TRACE_TO(Tracer(), ura::kTraceWarning,
                         kSetCurrent << " wrong index. The number of events is " << m_events.size());
        } else {
            // Copied out, so that the titles are looked up and the signals emitted without the
            // lock.
            description = m_events[static_cast<std::size_t>(idx)];
        }
    }
    if (!description) {
        endResetModel();
        return;
    }
    const qel::Event& event = description->event;

    QString title;
    ura::types::variant_t source;
    // The sandbox title needs DetectSource to be the first additional field; further down the list
    // it is not looked at. IntegerOf gives an empty optional for a value that is no integer, which
    // compares unequal, and the usual title is used.
    if (event.eventName == EventName::ThreatDetected && !event.additionalFields.empty() &&
        event.additionalFields.front().name == AdditionalName::DetectSource &&
        URA_SUCCEEDED(event.GetAdditionalData(AdditionalName::DetectSource, source)) &&
        IntegerOf(source) == std::optional<std::int64_t>(types::DetectSource::Sandbox))
        title = qtTrId("reports-Threat detected in sandbox");
    else
        title = GetPopupName(static_cast<EventName::Type>(event.eventName));
    // This property and the next three are announced only when they differ from the last value, so
    // moving between similar pop-ups does not make the window update for nothing.
    if (title != m_popupEventName) {
        m_popupEventName = title;
        Q_EMIT popupEventNameChanged(m_popupEventName);
    }
    if (description->tabId != m_tabId) {
        m_tabId = description->tabId;
        Q_EMIT tabIdChanged(m_tabId);
    }
    const QString link = description->linkType == EventDescription::TaskReports ? qtTrId("popup-Open task reports")
                                                                                : qtTrId("popup-Open reports");
    if (link != m_link) {
        m_link = link;
        Q_EMIT linkChanged(m_link);
    }
    // TaskStateChanged is queued only for finished temporary scans, hence the scan result kind.
    // QrbServiceChanged is queued without rows, hence the kind without fields.
    const PopupEventType kind = event.eventName == EventName::TaskStateChanged    ? ScanResultEvent
                                : event.eventName == EventName::QrbServiceChanged ? NoFieldsEvent
                                                                                  : CommonEvent;
    if (kind != m_popupEventType) {
        m_popupEventType = kind;
        Q_EMIT popupEventTypeChanged(kind);
    }
    // Emitted even if the number is the same as before, since the entry behind it may be another
    // one: after the pop-up at index 0 is erased, index 0 is the next event.
    Q_EMIT currentEventIdxChanged(idx);
    endResetModel();
}

// Removes the entry on display and selects its neighbour. With nothing current it only leaves a
// warning in the trace.
void PopupEventsModel::EraseCurrentPopup() {
    int i = -1;
    int left = 0;
    {
        QMutexLocker lock(&m_eventsMutex);
        i = m_currentEventIdx;
        if (i < 0 || static_cast<std::size_t>(i) >= m_events.size()) {
            URA_TRACE_TO(Tracer(), ura::kTraceWarning,
                         kErase << " wrong index. The number of events is " << m_events.size());
            return;
        }
        m_events.erase(m_events.begin() + i);
        left = static_cast<int>(m_events.size());
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, i << "th was removed, " << left << " events are left");
    if (left != m_totalNumberOfEvents) {
        m_totalNumberOfEvents = left;
        Q_EMIT totalNumberOfEventsChanged(left);
    }
    // The next entry moves into the freed place, so the index normally stays. With 3 entries and
    // index 2, 2 are left, the index equals that number and 1 is chosen; with a single entry the
    // result is -1, which means none.
    SetCurrentEventInfo(i == left ? i - 1 : i);
}

// Empties the shown queue. Pending events are not touched: the next tick moves them over and,
// finding the shown queue empty, starts again at index 0.
void PopupEventsModel::CleanPopupModel() {
    if (m_totalNumberOfEvents != 0) {
        m_totalNumberOfEvents = 0;
        Q_EMIT totalNumberOfEventsChanged(0);
    }
    // Inside a reset, so that views drop the rows they hold.
    beginResetModel();
    {
        QMutexLocker lock(&m_eventsMutex);
        // The index and the list change under one lock, so a reader does not meet the old index
        // with the emptied list.
        m_currentEventIdx = -1;
        m_events.clear();
    }
    endResetModel();
}

// The rows are the fields of the current entry, not the queued events; their number is the
// totalNumberOfEvents property. With no valid current entry there are no rows.
int PopupEventsModel::rowCount(const QModelIndex&) const {
    QMutexLocker lock(&m_eventsMutex);
    if (m_currentEventIdx < 0 || static_cast<std::size_t>(m_currentEventIdx) >= m_events.size()) return 0;
    return static_cast<int>(m_events[static_cast<std::size_t>(m_currentEventIdx)].fieldsInfo.size());
}

QVariant PopupEventsModel::data(const QModelIndex& index, int role) const {
    std::optional<EventDescription> description;
    {
        QMutexLocker lock(&m_eventsMutex);
        if (m_currentEventIdx < 0 || static_cast<std::size_t>(m_currentEventIdx) >= m_events.size()) {
            URA_TRACE_TO(Tracer(), ura::kTraceError, "Event index " << m_currentEventIdx << " is out of range");
            return QVariant();
        }
        // A copy, so that the row stays valid after the lock is released even if the queue changes
        // meanwhile.
        description = m_events[static_cast<std::size_t>(m_currentEventIdx)];
    }
    const int r = index.row();
    if (r < 0 || static_cast<std::size_t>(r) >= description->fieldsInfo.size()) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "Index " << r << " is out of range");
        return QVariant();
    }
    const EventFieldInfo& row = description->fieldsInfo[static_cast<std::size_t>(r)];
    switch (role) {
        case eventName:
            return static_cast<int>(description->event.eventName);
        case fieldName:
            return row.name;
        case fieldValue:
            return row.value;
        case fieldFormat:
            // Enumerations are handed over as plain integers, here and for the event name, which
            // QML can compare without knowing the C++ type.
            return static_cast<int>(row.format);
        default:
            URA_TRACE_TO(Tracer(), ura::kTraceError, "Unknown role " << role);
            return QVariant();
    }
}

// The names come from the enumerators themselves through the meta-object system. Renaming an
// enumerator of PopupEventRoles therefore changes the role name that QML delegates must use.
QHash<int, QByteArray> PopupEventsModel::roleNames() const {
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> hash;
        const QMetaEnum roles = QMetaEnum::fromType<PopupEventRoles>();
        for (int i = 0; i < roles.keyCount(); ++i) hash.insert(roles.value(i), roles.key(i));
        return hash;
    }();
    return names;
}

// Two events have titles of their own; the rest use the localised event type. If that lookup
// throws, the error is reported and the enumerator name, or its number, serves as the title, so a
// pop-up is still shown.
QString PopupEventsModel::GetPopupName(const EventName::Type& name) {
    if (name == EventName::TaskFailed) return qtTrId("popup-Failed to perform task");
    if (name == EventName::TaskStateChanged) return qtTrId("popup-Custom scan completed");
    try {
        QString text;
        GetLocalizedEventType(name, text);
        return text;
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        ura::ReportCurrentException(::GetTracer());
        return QString::fromStdString(EventNameText(name));
    }
}

// Fields not in the table, such as DeviceClass or DetectionMethod, get InfoFormatNone, the same as
// those listed with it.
PopupEventsModel::InfoFormat PopupEventsModel::GetFieldInfoFormat(AdditionalName::Type field) {
    static const std::map<std::int32_t, InfoFormat> formats = {
        {AdditionalName::DetectType, InfoFormatBold}, {AdditionalName::DetectName, InfoFormatRed},
        {AdditionalName::FileName, InfoSingleLine},   {AdditionalName::ApplicationPath, InfoFormatNone},
        {AdditionalName::URL, InfoFormatNone},        {AdditionalName::ContainerId, InfoFormatNone},
        {AdditionalName::ImageId, InfoFormatNone},    {AdditionalName::HostName, InfoFormatBold},
        {AdditionalName::CryptorName, InfoFormatRed}, {AdditionalName::PhishingUrl, InfoFormatRed},
        {AdditionalName::Domain, InfoFormatNone},     {AdditionalName::CertificateStatus, InfoFormatNone},
    };
    const auto found = formats.find(field);
    return found == formats.end() ? InfoFormatNone : found->second;
}

void PopupEventsModel::AddEventDateInfo(const qel::Event& event, EventFieldsInfo& rows) {
    // Translated on the first call and kept for the life of the program; a later change of
    // language does not alter the date format.
    static const std::string pattern = qtTrId("datetime-format-second").toStdString();
    const std::time_t seconds = static_cast<std::time_t>(event.date);
    std::tm local{};
    // Converts the event's seconds to local time. localtime_r fills the caller's own structure,
    // where localtime would share one buffer between threads. If it fails, the exception ends the
    // handler and no pop-up is queued.
    if (!::localtime_r(&seconds, &local))
        throw std::system_error(errno, std::system_category(),
                                std::string("System function '::localtime_r' ends with error. In ") + kUnit);
    rows.push_back({AdditionalName::LastAccessTime, qtTrId("reports-Date:"),
                    QString::fromStdString(ura::datetime::FormatTime(local, pattern.c_str())), InfoFormatNone});
}

// Throws at the first field that cannot be read. Rows added before that stay in the list, which
// does no harm as the handlers keep it in a local variable that goes with the exception.
void PopupEventsModel::AddMandatoryFieldsInfo(const qel::Event& event, const FieldsVector& fields,
                                              EventFieldsInfo& rows) {
    for (const AdditionalName::Type field : fields) {
        QString value;
        const ura::result_t r = GetFieldValueText(event, field, value);
        if (URA_FAILED(r)) ThrowResult(r);
        rows.push_back({field, FieldLabel(field), value, GetFieldInfoFormat(field)});
    }
}

// A field that cannot be read is left out, and the order of the others is kept.
void PopupEventsModel::AddOptionalFieldsInfo(const qel::Event& event, const FieldsVector& fields,
                                             EventFieldsInfo& rows) {
    for (const AdditionalName::Type field : fields) {
        QString value;
        if (URA_SUCCEEDED(GetFieldValueText(event, field, value)))
            rows.push_back({field, FieldLabel(field), value, GetFieldInfoFormat(field)});
    }
}

// Treats the field as optional, but the caller sets the format instead of GetFieldInfoFormat. The
// container id of a threat needs this to be kept on a single line.
void PopupEventsModel::AddFieldInfoCustom(const qel::Event& event, AdditionalName::Type field, InfoFormat format,
                                          EventFieldsInfo& rows) {
    QString value;
    if (URA_SUCCEEDED(GetFieldValueText(event, field, value)))
        rows.push_back({field, FieldLabel(field), value, format});
}

// Serves the events of the field table. The rows come in a fixed order: mandatory fields, optional
// ones, the container id, then the date. HandlerMap sends only names from the table here, so at()
// finds an entry.
ura::result_t PopupEventsModel::OnFieldListEvent(const qel::Event& event) {
    try {
        const FieldLists& lists = FieldListTable().at(event.eventName);
        // These three are not traced by name, and HandlerName has no case for them.
        const bool silent = event.eventName == EventName::ProcessTerminated ||
                            event.eventName == EventName::ProcessNotTerminated ||
                            event.eventName == EventName::ApplicationStartupBlocked;
        if (!silent)
            URA_TRACE_TO(
                Tracer(), ura::kTraceDebug,
                "result_t qel::gui::PopupEventsModel::" << HandlerName(event.eventName) << "(const qel::Event&)");
        EventFieldsInfo rows;
        AddMandatoryFieldsInfo(event, lists.mandatory, rows);
        AddOptionalFieldsInfo(event, lists.optional, rows);
        if (lists.containerCustom) AddFieldInfoCustom(event, AdditionalName::ContainerId, InfoSingleLine, rows);
        if (lists.date) AddEventDateInfo(event, rows);
        AddNewEvent(EventDescription(event, rows));
        return ura::sOk;
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

ura::result_t PopupEventsModel::OnSandboxTaskSubmit(const qel::Event& event) {
    try {
        const bool succeeded = event.eventName == EventName::SandboxTaskSubmitSucceeded;
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "result_t qel::gui::PopupEventsModel::"
                         << (succeeded ? "OnSandboxTaskSubmitSucceeded" : "OnSandboxTaskSubmitFailed")
                         << "(const qel::Event&)");
        EventFieldsInfo rows;
        // The first row holds a whole sentence under an empty label. It has the same field name as
        // the file row that may follow, so FileName alone does not tell the two apart.
        rows.push_back(
            {AdditionalName::FileName, QString(),
             succeeded ? qtTrId("reports-SB submit succeeded body") : qtTrId("reports-SB submit failed body"),
             InfoFormatNone});
        AddOptionalFieldsInfo(event, {AdditionalName::FileName}, rows);
        AddNewEvent(EventDescription(event, rows));
        return ura::sOk;
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

ura::result_t PopupEventsModel::OnNetworkIsolationEvent(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "result_t qel::gui::PopupEventsModel::OnNetworkIsolationEvent(const qel::Event&)");
        QString host;
        // An event without a host name is no error here: the machine's own name takes its place.
        // If that is missing too, the sentence is still shown, with nothing where the name would
        // be.
        if (URA_FAILED(GetFieldValueText(event, AdditionalName::HostName, host))) {
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "There is no host name in event");
            host = tools::EscapeOutsideText(SystemHostName());
            if (host.isEmpty()) URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Can not get host name from system");
        }
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "host name is " << host.toStdString());
        const QString text =
            (event.eventName == EventName::HostIsolated ? qtTrId("reports-Host isolated-text")
                                                        : qtTrId("reports-Host isolation canceled-text"))
                .arg(host);
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "balloon text is " << text.toStdString());
        EventFieldsInfo rows;
        // The row takes the format of HostName, which is bold, and it applies to the whole
        // sentence because the name is already part of it.
        rows.push_back({AdditionalName::HostName, QString(), text, GetFieldInfoFormat(AdditionalName::HostName)});
        AddNewEvent(EventDescription(event, rows));
        return ura::sOk;
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

ura::result_t PopupEventsModel::OnPreventionEvent(const qel::Event& event) {
    try {
        AdditionalName::Type field = AdditionalName::FileName;
        // The text for a blocked document is the default, and the two branches below replace it.
        // QT_TRID_NOOP marks the ids for the translation tools, which could not find them in the
        // qtTrId call below, as that gets a variable.
        const char* textId = QT_TRID_NOOP("popup-Prevention doc blocked info");
        if (event.eventName == EventName::PreventionAppStartupBlocked) {
            field = AdditionalName::ApplicationPath;
            textId = QT_TRID_NOOP("popup-Prevention app blocked info");
        } else if (event.eventName == EventName::PreventionScriptStartupBlocked) {
            textId = QT_TRID_NOOP("popup-Prevention script blocked info");
        }
        QString path;
        const ura::result_t r = GetFieldValueText(event, field, path);
        if (URA_FAILED(r)) ThrowResult(r);
        EventFieldsInfo rows;
        // The sentence names just the last part of the path: "/usr/bin/run.sh" is shown as
        // "run.sh".
        rows.push_back({field, QStringLiteral("info"), qtTrId(textId).arg(FileNamePart(path)), InfoFormatNone});
        ura::types::variant_t local;
        const ura::result_t l = event.GetAdditionalData(AdditionalName::DetectIsLocal, local);
        if (URA_FAILED(l)) ThrowResult(l);
        // An absent field was an error just above, while a field that is present but not a boolean
        // counts as false, and the event ends without a pop-up.
        const bool notify = local.tag() == ura::types::kVariantBool && local.as_bool();
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "Processing prevention event (pop-up). Should notify user: " << (notify ? 1 : 0));
        if (!notify) return ura::sOk;
        AddEventDateInfo(event, rows);
        AddNewEvent(EventDescription(event, rows));
        return ura::sOk;
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

// Announces the end of a temporary "ODS" task; other tasks and other states end successfully
// without a pop-up. The event holds just an id and a state, so the task's details are read from
// the service first.
ura::result_t PopupEventsModel::OnTaskStateChanged(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "result_t qel::gui::PopupEventsModel::OnTaskStateChanged(const qel::Event&)");
        ura::types::variant_t idValue;
        const ura::result_t hasId = event.GetAdditionalData(AdditionalName::TaskId, idValue);
        if (URA_FAILED(hasId)) Raise(hasId, "There is no TaskId field in task event!");
        const std::optional<std::uint64_t> id = UnsignedOf(idValue);
        if (!id) Raise(ura::errors::eInvalidArgument, "There is no TaskId field in task event!");

        if (!m_locators.remote) Raise(ura::errors::eUnexpected, "No connection to product");
        // The calls below leave the gate, and the model may be destroyed meanwhile. The lambdas
        // therefore use this copy, the plain root pointer and other locals, and no member of the
        // model.
        const auto source = m_locators.remote;
        ura::IServiceLocator* root = m_locators.root;
        TaskInfo task;
        const ura::result_t found = m_gate->Outside([&source, root, &task, &id] {
            OnDemandTaskListActions actions(root);
            return actions.GetTaskInfo(source().get(), std::to_string(*id), task);
        });
        // A task the current user may not see is an ordinary case, so it is traced and the event
        // dropped without an error.
        if (found == ura::errors::eAccessDenied) {
            URA_TRACE_TO(
                Tracer(), ura::kTraceInfo,
                kUnit << ":" << __LINE__ << ", current user doesn't have an access to " << *id << " task info");
            return ura::sOk;
        }
        if (URA_FAILED(found)) Raise(found, "Error while taking task info");
        if (!task.isTemporary || task.taskType != ura::types::string16_t(u"ODS")) return ura::sOk;

        ura::types::variant_t stateValue;
        const ura::result_t hasState = event.GetAdditionalData(AdditionalName::TaskState, stateValue);
        if (URA_FAILED(hasState)) Raise(hasState, "There is no TaskState field in task event!");
        // A state that is no integer is taken as Unknown, which is not Stopped, so such an event
        // brings no pop-up.
        const std::int64_t state = IntegerOf(stateValue).value_or(types::TaskState::Unknown);
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "Got info about temporary ODS task " << *id << ", current state: " << state);
        if (state != types::TaskState::Stopped) return ura::sOk;

        const ura::detail::struct_meta_info* meta = task.settings.meta();
        // The settings are held without their static type. The id is compared first, and && stops
        // there on a mismatch, so the cast is made only for a real OdsSettings.
        if (!task.settings.empty() && meta && meta->id == settings::OdsSettings::serid &&
            static_cast<const settings::OdsSettings*>(task.settings.value())->IsSandbox) {
            TaskInfo sandbox;
            const ura::result_t sandboxFound = m_gate->Outside([&source, root, &sandbox] {
                OnDemandTaskListActions actions(root);
                return actions.GetTaskInfo(source().get(), "29", sandbox);
            });
            // If the state of task 29 cannot be read, or that task is started, the end of the scan
            // brings no pop-up. Otherwise the scan is announced as a failed sandbox submission.
            if (URA_FAILED(sandboxFound) || sandbox.state == types::TaskState::Started) {
                URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Ignoring notification for the Sandbox temporary ODS task");
                return ura::sOk;
            }
            // A copy under another event name, so that SetCurrentEventInfo picks the title and the
            // kind of SandboxTaskSubmitFailed. It is queued directly, without OnSandboxTaskSubmit,
            // and so has no rows.
            qel::Event failed = event;
            failed.eventName = EventName::SandboxTaskSubmitFailed;
            AddNewEvent(EventDescription(failed, {}));
            return ura::sOk;
        }

        OxsStatistic statistics;
        bool known = true;
        // Statistics that came with the task are preferred and save another call to the service.
        if (task.localStatistics) {
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Use offline statistics");
            statistics = *task.localStatistics;
        } else {
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Try to get statistitcs from the product");
            const ura::types::string16_t name = task.taskName;
            const ura::result_t read = m_gate->Outside([&source, root, &name, &statistics] {
                OnDemandTaskListActions actions(root);
                return actions.GetTaskStatistics(source().get(), name, statistics);
            });
            if (URA_FAILED(read)) URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Failed to get statistics from the product");
            // Statistics that could not be read must never pass for a clean scan.
            known = read == ura::sOk;
        }
        EventFieldsInfo rows;
        // Counter 1 is used as the number of threats. When the read failed this is just what the
        // structure was left with, so the unknown case is tested before it.
        const std::int64_t threats = statistics.counters.counters[1];
        if (!known)
            rows.push_back({AdditionalName::DetectName, QString(),
                            qtTrId("tasklist-The previous start info is unavailable."), InfoFormatNone});
        else if (threats < 1)
            rows.push_back({AdditionalName::DetectName, QString(), qtTrId("popup-No threats found."), InfoFormatNone});
        else
            rows.push_back({AdditionalName::DetectName, QString(),
                            qtTrId("popup-n threats found", static_cast<int>(threats)), InfoFormatRed});
        // The tab is given explicitly, so the constructor does not look for a TaskType in the
        // event.
        AddNewEvent(EventDescription(event, rows, kCustomScanTab));
        return ura::sOk;
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

// The type is checked before the other fields are read, so an event for a task the user is not
// told about ends quietly even if it lacks a name, a reason or an id.
ura::result_t PopupEventsModel::OnTaskFailed(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "result_t qel::gui::PopupEventsModel::OnTaskFailed(const qel::Event&)");
        ura::types::string16_t type;
        const ura::result_t hasType = event.GetAdditionalData(AdditionalName::TaskType, type);
        if (URA_FAILED(hasType)) Raise(hasType, "There is no TaskType field in task event!");
        if (!ShowsTaskFailure(type)) return ura::sOk;
        ura::types::string16_t name;
        const ura::result_t hasName = event.GetAdditionalData(AdditionalName::TaskName, name);
        if (URA_FAILED(hasName)) Raise(hasName, "Cannot extract TaskName from event");
        ura::types::variant_t reason;
        const ura::result_t hasReason = event.GetAdditionalData(AdditionalName::TaskFailedReason, reason);
        if (URA_FAILED(hasReason)) Raise(hasReason, "Cannot extract TaskFailedReason from event");
        // A reason that is no integer is looked up as -1 and does not fail the event.
        const QString reasonText = FailureReasonText(IntegerOf(reason).value_or(-1));
        ura::types::variant_t idValue;
        const ura::result_t hasId = event.GetAdditionalData(AdditionalName::TaskId, idValue);
        if (URA_FAILED(hasId)) Raise(hasId, "Cannot extract TaskId from event");

        QString taskName;
        // An id that is not a usable number is no error: the localised name is skipped and the
        // name from the event is used. That one came from outside and is escaped, while the
        // localised one is not.
        if (const std::optional<std::uint64_t> id = UnsignedOf(idValue))
            GetLocalizedTaskName(static_cast<core::TaskId>(*id), taskName);
        if (taskName.isEmpty())
            taskName = tools::EscapeOutsideText(QString::fromStdString(ura::text::ConvertUtf16ToUtf8(name)));
        // Both texts are passed in one call, so Qt fills the places in a single pass. With two
        // chained calls, a "%2" inside a task name would itself be replaced by the reason.
        const QString text = qtTrId("Task failed reason (two)").arg(taskName, reasonText);
        EventFieldsInfo rows{{AdditionalName::TaskFailedReason, QString(), text, InfoFormatNone}};
        const std::optional<std::int32_t> component = FindTaskTypeByName(type);
        // A type that FindTaskTypeByName does not know opens tab 0. Since a tab is always passed
        // here, the constructor's own lookup is not used.
        AddNewEvent(EventDescription(event, rows, static_cast<std::uint32_t>(component.value_or(0))));
        return ura::sOk;
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

ura::result_t PopupEventsModel::OnQrbStateChanged(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "result_t qel::gui::PopupEventsModel::OnQrbStateChanged(const qel::Event&)");
        // Kept from the first event on: a later change of language does not move the path.
        static const std::string language = Language();
        static const std::string statementPath = [] {
            std::string path = tools::ProductPath("/opt/ornaveld/vorn/doc/qrb_license.<lang>");
            const std::string placeholder = "<lang>";
            // Replaces every placeholder; with "en" the file name "qrb_license.<lang>" becomes
            // "qrb_license.en". The search goes on after the inserted text, so it ends even if
            // that text contained the placeholder itself.
            for (std::size_t at = path.find(placeholder); at != std::string::npos;
                 at = path.find(placeholder, at + language.size()))
                path.replace(at, placeholder.size(), language);
            return path;
        }();

        // The event is const, so the statement's path is added to a copy. The copy is what gets
        // queued, so the description carries the path whether or not the link row is shown.
        qel::Event copy = event;
        qel::AdditionalField pathField;
        pathField.name = AdditionalName::Path;
        pathField.data = ura::types::variant_t(ura::types::string8_t(statementPath));
        copy.additionalFields.push_back(std::move(pathField));

        EventFieldsInfo rows;
        AddMandatoryFieldsInfo(copy, {AdditionalName::QrbState}, rows);
        QString infrastructure;
        // The result is ignored on purpose of display: if the field is missing the string stays
        // empty and the row below shows the label alone. The label is put into the value, as the
        // row has no label of its own.
        GetFieldValueText(event, AdditionalName::QrbInfrastructure, infrastructure);
        rows.push_back({AdditionalName::QrbInfrastructure, QString(),
                        FieldLabel(AdditionalName::QrbInfrastructure) + QLatin1Char(' ') + infrastructure,
                        InfoFormatNone});

        ura::types::variant_t acceptance;
        // If the field occurs more than once the last one counts; if it is absent the variant
        // stays empty.
        for (const qel::AdditionalField& field : event.additionalFields)
            if (field.name == AdditionalName::QrbAcceptance) acceptance = field.data;
        // The link to the statement is shown while it is not accepted: the field is absent, is 0,
        // or is a text that is no number. A value of an unexpected type throws, and the event ends
        // as an error without a pop-up.
        if (VariantToU64(acceptance) == 0)
            rows.push_back({AdditionalName::Path, QString(), QString::fromStdString(statementPath), InfoFormatLink});
        AddNewEvent(EventDescription(copy, rows));
        return ura::sOk;
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

ura::result_t PopupEventsModel::OnQrbServiceChanged(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "result_t qel::gui::PopupEventsModel::OnQrbServiceChanged(const qel::Event&)");
        // The title alone tells the news, so there are no rows, and SetCurrentEventInfo gives the
        // entry the kind without fields.
        AddNewEvent(EventDescription(event, {}));
        return ura::sOk;
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

// Returns a copy made under the lock, because handlers may ask while componentComplete() stores
// the value. Until a language is known the answer is "en".
std::string PopupEventsModel::Language() const {
    QMutexLocker lock(&m_languageMutex);
    return m_contextLanguage.empty() ? std::string("en") : m_contextLanguage;
}

// Reads the language once QML has finished creating the object. A model made outside QML has no
// context and keeps "en"; a context without the property gives an empty string, which Language()
// also answers with "en".
void PopupEventsModel::componentComplete() {
    const QQmlContext* context = qmlContext(this);
    if (!context) return;
    const QString language = context->contextProperty(QStringLiteral("language")).toString();
    QMutexLocker lock(&m_languageMutex);
    m_contextLanguage = language.toStdString();
}

}  // namespace qel::gui
