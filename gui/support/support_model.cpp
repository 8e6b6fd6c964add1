#include "gui/support/support_model.h"

#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gui/common/detached_work.h"
#include "gui/common/events_processor.h"
#include "gui/common/policy.h"
#include "gui/settings_manager/product_settings_actions.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/records/event_filter.h"
#include "qel_common/tools/outside_text.h"
#include "qel_common/types/enumerations.h"
#include "remote/interfaces/app_state.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::gui {

namespace {

constexpr ura::result_t kAccessDenied = static_cast<ura::result_t>(0x80000045);

// One level for the process: written by the slots and by the settings reads of any instance.
std::atomic<std::int32_t> g_productTraceLevel{SupportInfoModel::TraceLevelNotDetailed};

SupportInfoModel::Locators& DefaultLocators() {
    static SupportInfoModel::Locators locators;
    return locators;
}

bool IsTraceLevel(std::int32_t level) {
    return level == SupportInfoModel::TraceLevelNotDetailed || level == SupportInfoModel::TraceLevelMediumDetailed ||
           level == SupportInfoModel::TraceLevelDetailed;
}

int ClampToInt(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The policy's texts come from the administration console: escaped like any outside text.
QString ToQString(const ura::types::string8_t& text) {
    return tools::EscapeOutsideText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

const QString& OsText() {
    static const QString text =
        QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelVersion() + QStringLiteral(")");
    return text;
}

const QString& NotLoadedText() {
    static const QString text = qtTrId("support-AVBases are not loaded");
    return text;
}

const std::string& PolicyDatePattern() {
    static const std::string pattern = qtTrId("datetime-format-min").toUtf8().toStdString();
    return pattern;
}

}  // namespace

// What the reads touch: the handlers run them on the event thread and hold the core while they
// do, so a model closed meanwhile never waits for them; what they read reaches the model through
// the link, or nowhere once it has gone.
class SupportInfoModel::Core : public std::enable_shared_from_this<Core> {
public:
    Core(Locators locators_, SupportInfoModel* model)
        : locators(std::move(locators_)),
          tracer(ura::TracerOf(locators.root)),
          actions(std::make_shared<ProductSettingsActions>(locators.root)),
          link(model) {}

    using Handler = ura::result_t (Core::*)(const qel::Event&);
    static const std::map<std::int32_t, Handler>& HandlerMap();

    ura::objptr_t<ura::IServiceLocator> Remote() const;
    // Reads; each catches what it may and traces it.
    std::optional<QString> ReadAvBasesDate();
    std::optional<TraceRead> ReadProductTraceInfo();
    PolicyTexts ReadPolicyExtendedInfo();
    // Publishes on the model's thread, or drops the snapshot once the model is gone.
    void Publish(Snapshot snapshot);
    // Ends the subscription; on a thread of its own, as it waits for a handler under way.
    void Unsubscribe();

    ura::result_t OnEvent(const qel::Event& event);
    ura::result_t OnApplicationSettingsChanged(const qel::Event& event);
    ura::result_t OnAVBasesStateChanged(const qel::Event& event);

    // Reads worker: the subscription, then what the page shows, published in two snapshots.
    void SubscribeAndRead();

    Locators locators;
    ura::objptr_t<ura::ITracer> tracer;
    std::shared_ptr<ProductSettingsActions> actions;
    ModelLink<SupportInfoModel> link;
    ura::objptr_t<EventsProcessor> eventsProcessor;  // set on the GUI thread before any job
    SerialWorker reads;
    SerialWorker sends;
};

namespace {

// The instances alive, on the GUI thread, so a level reaches every view.
std::vector<SupportInfoModel*>& Instances() {
    static std::vector<SupportInfoModel*> instances;
    return instances;
}

}  // namespace

void SupportInfoModel::SetDefaultLocators(Locators locators) {
    DefaultLocators() = std::move(locators);
}

SupportInfoModel::SupportInfoModel(QObject* parent) : SupportInfoModel(DefaultLocators(), parent) {}

SupportInfoModel::SupportInfoModel(Locators locators, QObject* parent)
    : QObject(parent),
      m_shownLevel(g_productTraceLevel.load()),
      m_tracer(ura::TracerOf(locators.root)),
      m_core(std::make_shared<Core>(std::move(locators), this)) {
    Instances().push_back(this);
    // Nothing raised here reaches QML: a model built while the connection drops keeps what it
    // has, and the page is reset by the shell within the connection's poll anyway.
    Core& core = *m_core;
    try {
        const ura::result_t created =
            ura::CreateInstance<EventsProcessor>(core.locators.root, core.eventsProcessor.Ref());
        if (URA_FAILED(created) || !core.eventsProcessor) {
            core.eventsProcessor.reset();
            core.actions.reset();
            URA_TRACE_TO(m_tracer.get(), ura::kTraceError,
                         "SupportInfoModel"
                             << "Cannot create EventsProcessor instance");
            return;
        }
    } catch (...) {
        ura::ReportCurrentException(m_tracer.get(), "SupportInfoModel");
    }
    if (!core.eventsProcessor) return;
    SetText(m_osInfo, OsText(), &SupportInfoModel::osInfoChanged);
    SetText(m_kbLink, QStringLiteral("knowledge_base"), &SupportInfoModel::kbLinkChanged);
    SetText(m_supportLink, QStringLiteral("support"), &SupportInfoModel::supportLinkChanged);
    // The two snapshots it publishes come back as one job each.
    m_jobsUnderWay += 2;
    core.reads.Post([core = m_core] { core->SubscribeAndRead(); });
}

void SupportInfoModel::Core::SubscribeAndRead() {
    try {
        const qel::EventFilter filter = MakeEventFilterOfHandlers(HandlerMap());
        // A failed subscription is traced by the processor; the page then shows what is read here.
        // Weak: the subscription is the core's, and must not keep it alive by itself.
        eventsProcessor->Subscribe(Remote().get(), u"SupportInfoModel", filter,
                                   [weak = weak_from_this()](const qel::Event& event) {
                                       const std::shared_ptr<Core> live = weak.lock();
                                       return live ? live->OnEvent(event) : ura::sFalse;
                                   });
    } catch (...) {
        ura::ReportCurrentException(tracer.get(), "SupportInfoModel");
    }
    const auto publish = [this](Snapshot snapshot) {
        link.Post([snapshot = std::move(snapshot)](SupportInfoModel& model) {
            model.Apply(snapshot);
            --model.m_jobsUnderWay;
        });
    };
    Snapshot snapshot;
    snapshot.basesDate = ReadAvBasesDate();
    snapshot.trace = ReadProductTraceInfo();
    publish(std::move(snapshot));
    snapshot = {};
    try {
        snapshot.policyType = static_cast<PolicyType>(policy::GetPolicyType());
        snapshot.policy = ReadPolicyExtendedInfo();
    } catch (...) {
        ura::ReportCurrentException(tracer.get(), "SupportInfoModel");
        snapshot = {};
    }
    publish(std::move(snapshot));
}

SupportInfoModel::~SupportInfoModel() {
    auto& instances = Instances();
    instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
    // deviation: the page goes at once; a read or a handler still in a call ends on its own and
    // what it read is dropped, a level already sent still reaches the service, and the
    // subscription ends on the reads worker after the job under way.
    m_core->link.Cut();
    m_core->sends.Finish({}, SerialWorker::Pending::Run);
    SerialWorker& reads = m_core->reads;
    reads.Finish([core = std::move(m_core)] { core->Unsubscribe(); });
}

void SupportInfoModel::Core::Unsubscribe() {
    // Only the GUI thread set the processor, before any job; nobody else changes it.
    if (eventsProcessor) eventsProcessor->Unsubscribe();
    eventsProcessor.reset();
}

SupportInfoModel::TraceLevels SupportInfoModel::productTraceLevel() const {
    return static_cast<TraceLevels>(g_productTraceLevel.load());
}

void SupportInfoModel::setProductTraceLevel(TraceLevels level) {
    if (!IsTraceLevel(level)) {
        URA_TRACE_TO(m_tracer.get(), ura::kTraceError, "unknown trace level " << static_cast<int>(level) << " ignored");
        return;
    }
    SetLevel(level);
}

const std::map<std::int32_t, SupportInfoModel::Core::Handler>& SupportInfoModel::Core::HandlerMap() {
    static const std::map<std::int32_t, Handler> map = {
        {types::EventName::ApplicationSettingsChanged, &Core::OnApplicationSettingsChanged},
        {types::EventName::BasesApplied, &Core::OnAVBasesStateChanged},
    };
    return map;
}

ura::objptr_t<ura::IServiceLocator> SupportInfoModel::Core::Remote() const {
    if (!locators.remote) throw ura::RuntimeError(URA_SOURCE_LOCATION) << "No connection to product";
    return locators.remote();
}

std::optional<QString> SupportInfoModel::Core::ReadAvBasesDate() {
    try {
        URA_TRACE_TO(tracer.get(), ura::kTraceInfo, __PRETTY_FUNCTION__);
        std::string date;
        const ura::result_t r = actions->GetAvBasesDate(Remote().get(), date);
        if (r >= 0 && !date.empty()) return QString::fromUtf8(date.data(), static_cast<int>(date.size()));
        return NotLoadedText();
    } catch (...) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "cannot update product info");
        return std::nullopt;
    }
}

std::optional<SupportInfoModel::TraceRead> SupportInfoModel::Core::ReadProductTraceInfo() {
    try {
        URA_TRACE_TO(tracer.get(), ura::kTraceInfo, __PRETTY_FUNCTION__);
        settings::AppSettings appSettings;
        const ura::result_t rc = actions->GetAppSettings(Remote().get(), appSettings);
        TraceRead read;
        // Only a refusal hides the tracing page; any other failure leaves it reachable.
        read.accessible = rc != kAccessDenied;
        // 1 is what the settings read answers when the call raised: nothing was read then,
        // and the record's defaults are not the product's settings.
        if (rc != ura::sOk) {
            URA_TRACE_TO(tracer.get(), ura::kTraceError,
                         "Failed to get application settings, result = " << rc << "; cannot update product info");
            return read;
        }
        TraceSettings values;
        values.level = appSettings.TraceLevel;
        values.folder =
            tools::EscapeOutsideText(QString::fromStdString(ura::text::ConvertUtf16ToUtf8(appSettings.TraceFolder)));
        values.maxFileCount = appSettings.TraceMaxFileCount;
        values.maxFileSize = ClampToInt(appSettings.TraceMaxFileSize);
        read.values = values;
        return read;
    } catch (...) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "cannot update product info");
        return std::nullopt;
    }
}

SupportInfoModel::PolicyTexts SupportInfoModel::Core::ReadPolicyExtendedInfo() {
    try {
        URA_TRACE_TO(tracer.get(), ura::kTraceInfo, __PRETTY_FUNCTION__);
        const std::string& pattern = PolicyDatePattern();
        AppInfo info;
        const ura::objptr_t<ura::IServiceLocator> remote = Remote();
        {
            ura::objptr_t<IAppInfoProvider> provider;
            URA_CHECK_RESULT(ura::GetInterface(remote.get(), provider.Ref()), "Cannot get IAppInfoProvider");
            URA_CHECK_RESULT(provider->GetAppInfo(info), "Cannot get application info");
        }
        PolicyTexts texts;
        texts.name = ToQString(info.policyName);
        URA_TRACE_TO(tracer.get(), ura::kTraceDebug, "policy name is \"" << texts.name.toStdString() << "\"");
        if (info.policyApplyDate != 0) {
            std::int64_t posixTicks = 0;
            ura::datetime::detail::FileTimeToPosixTicks(posixTicks, info.policyApplyDate);
            std::tm local{};
            ura::datetime::ToLocalTm(posixTicks, local);
            texts.date = QString::fromStdString(ura::datetime::FormatTime(local, pattern.c_str()));
        }
        URA_TRACE_TO(tracer.get(), ura::kTraceDebug, "policy apply date is \"" << texts.date.toStdString() << "\"");
        texts.group = ToQString(info.policyDeviceGroup);
        URA_TRACE_TO(tracer.get(), ura::kTraceDebug, "policy device group is \"" << texts.group.toStdString() << "\"");
        URA_TRACE_TO(tracer.get(), ura::kTraceDebug, "count of policy profiles " << info.policyProfileNames.size());
        for (const ura::types::string8_t& profile : info.policyProfileNames) {
            const QString name = ToQString(profile);
            URA_TRACE_TO(tracer.get(), ura::kTraceDebug, "policy profile name \"" << name.toStdString() << "\"");
            if (!texts.profiles.isEmpty()) texts.profiles += qtTrId("comma-space");
            texts.profiles += QStringLiteral("\"%1\"").arg(name);
        }
        return texts;
    } catch (...) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "cannot update policy extended info");
        return PolicyTexts{};
    }
}

void SupportInfoModel::Core::Publish(Snapshot snapshot) {
    link.Post([snapshot = std::move(snapshot)](SupportInfoModel& model) { model.Apply(snapshot); });
}

void SupportInfoModel::Apply(const Snapshot& snapshot) {
    if (snapshot.basesDate) SetText(m_avBasesDate, *snapshot.basesDate, &SupportInfoModel::avBasesDateChanged);
    if (snapshot.trace) {
        SetBool(m_appSettingsAreAccessible, snapshot.trace->accessible,
                &SupportInfoModel::appSettingsAreAccessibleChanged);
        if (const auto& values = snapshot.trace->values) {
            // A level of None turns tracing off but keeps the remembered level for the switch.
            if (values->level != 0) SetLevel(values->level);
            SetBool(m_productTracesTurnedOn, values->level != 0, &SupportInfoModel::productTracesTurnedOnChanged);
            SetText(m_tracingTraceFolder, values->folder, &SupportInfoModel::tracingTraceFolderChanged);
            SetInt(m_traceMaxFileCount, values->maxFileCount, &SupportInfoModel::traceMaxFileCountChanged);
            SetInt(m_traceMaxFileSize, values->maxFileSize, &SupportInfoModel::traceMaxFileSizeChanged);
        }
    }
    if (snapshot.policyType && *snapshot.policyType != m_policyType) {
        m_policyType = *snapshot.policyType;
        Q_EMIT policyTypeChanged(m_policyType);
    }
    if (const auto& policy = snapshot.policy) {
        SetText(m_policyName, policy->name, &SupportInfoModel::policyNameChanged);
        SetText(m_policyDate, policy->date, &SupportInfoModel::policyDateChanged);
        SetText(m_policyDeviceGroup, policy->group, &SupportInfoModel::policyDeviceGroupChanged);
        SetText(m_policyProfileNames, policy->profiles, &SupportInfoModel::policyProfileNamesChanged);
    }
}

void SupportInfoModel::SetText(QString& member, const QString& value,
                               void (SupportInfoModel::*signal)(const QString&)) {
    if (member == value) return;
    member = value;
    Q_EMIT(this->*signal)(member);
}

void SupportInfoModel::SetInt(int& member, int value, void (SupportInfoModel::*signal)(int)) {
    if (member == value) return;
    member = value;
    Q_EMIT(this->*signal)(member);
}

void SupportInfoModel::SetBool(bool& member, bool value, void (SupportInfoModel::*signal)(bool)) {
    if (member == value) return;
    member = value;
    Q_EMIT(this->*signal)(member);
}

void SupportInfoModel::SetLevel(std::int32_t level) {
    g_productTraceLevel = level;
    // deviation: one level for the process, but every instance tells its own view; the first
    // to see a change must not swallow it for the others.
    for (SupportInfoModel* model : Instances()) {
        if (model->m_shownLevel == level) continue;
        model->m_shownLevel = level;
        Q_EMIT model->productTraceLevelChanged(static_cast<TraceLevels>(level));
    }
}

void SupportInfoModel::SendTraceLevel(std::int32_t level) {
    if (!m_core->actions) return;
    SetBool(m_settingsChanging, true, &SupportInfoModel::settingsChangingChanged);
    ++m_jobsUnderWay;
    ++m_sendsUnderWay;
    // The job holds the core (the actions, the tracer, the remote source) and the level.
    m_core->sends.Post([core = m_core, level] {
        try {
            // A refusal is traced by the actions; the switch then stays as the product reports it.
            core->actions->ChangeTraceLevel(core->Remote().get(), level);
        } catch (...) {
            ura::ReportCurrentException(core->tracer.get(), "cannot change the trace level");
        }
        core->link.Post([](SupportInfoModel& model) {
            --model.m_jobsUnderWay;
            if (--model.m_sendsUnderWay == 0)
                model.SetBool(model.m_settingsChanging, false, &SupportInfoModel::settingsChangingChanged);
        });
    });
}

void SupportInfoModel::toggleTraceLevel() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceInfo, __PRETTY_FUNCTION__);
    SendTraceLevel(m_productTracesTurnedOn ? 0 : g_productTraceLevel.load());
}

void SupportInfoModel::setSelectedTraceLevel(TraceLevels traceLevel) {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceInfo, __PRETTY_FUNCTION__);
    if (!IsTraceLevel(traceLevel)) {
        URA_TRACE_TO(m_tracer.get(), ura::kTraceError,
                     "unknown trace level " << static_cast<int>(traceLevel) << " ignored");
        return;
    }
    SetLevel(traceLevel);
    if (m_productTracesTurnedOn) SendTraceLevel(g_productTraceLevel.load());
}

ura::result_t SupportInfoModel::OnEvent(const qel::Event& event) {
    return m_core->OnEvent(event);
}

ura::result_t SupportInfoModel::Core::OnEvent(const qel::Event& event) {
    try {
        URA_TRACE_TO(tracer.get(), ura::kTraceDebug, __PRETTY_FUNCTION__ << " " << event.eventName);
        // Events the subscription dropped: with no tick to do it, the next event reads
        // everything, as after a lost connection.
        if (eventsProcessor && eventsProcessor->TakeDroppedEvents() != 0) {
            OnAVBasesStateChanged(event);
            return OnApplicationSettingsChanged(event);
        }
        const Handler handler = HandlerMap().at(event.eventName);
        return (this->*handler)(event);
    } catch (const std::exception& e) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, __PRETTY_FUNCTION__ << e.what());
        return ura::sFalse;
    } catch (...) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, __PRETTY_FUNCTION__ << ": unspecified error");
        return ura::sFalse;
    }
}

ura::result_t SupportInfoModel::Core::OnAVBasesStateChanged(const qel::Event&) {
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug, __PRETTY_FUNCTION__);
    Snapshot snapshot;
    snapshot.basesDate = ReadAvBasesDate();
    Publish(std::move(snapshot));
    return ura::sOk;
}

ura::result_t SupportInfoModel::Core::OnApplicationSettingsChanged(const qel::Event&) {
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug, __PRETTY_FUNCTION__);
    Snapshot snapshot;
    snapshot.trace = ReadProductTraceInfo();
    try {
        snapshot.policyType = static_cast<PolicyType>(policy::GetPolicyType());
    } catch (...) {
        // What was read still shows; the policy texts wait for the next report.
        Publish(std::move(snapshot));
        throw;
    }
    snapshot.policy = ReadPolicyExtendedInfo();
    Publish(std::move(snapshot));
    return ura::sOk;
}

}  // namespace qel::gui
