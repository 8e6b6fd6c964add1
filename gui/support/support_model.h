#pragma once

// What the support and tracing pages show: the databases' release date, the operating system,
// the management policy in force, the help links and the product's own trace settings, with
// the switch and level choice of the product's tracing. Everything is read from the service at
// construction and again on the two events that change it.
//
// Thread rule: the GUI thread makes no remote call. The subscription and the reads made at
// construction run in order on the model's reads worker, the trace level a slot sends on a
// worker of its own (a click never waits behind a read), the handlers' reads on the
// subscription's event thread; every property is published on the GUI thread only, from the
// Snapshot a read posts. So a change made by a slot never shows before the service's own report
// of it (deviation: the construction's reads and the slots' calls were the GUI thread's, and a
// slow slot held the Support page 1 s and more as it opened).
//
// The chosen trace level is one value for the whole process: the tracing page's instance and
// the support page's instance beneath it share it, and each tells its own view of a level it
// has not shown yet.
//
// The reads the event handlers make go through a shared core that outlives the model while a
// handler still runs: closing the page never waits for a call, and a late answer is dropped.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "gui/common/remote_interface.h"
#include "qel_common/records/event.h"
#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"

namespace qel::gui {

class SupportInfoModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString avBasesDate READ avBasesDate NOTIFY avBasesDateChanged)
    Q_PROPERTY(QString osInfo READ osInfo NOTIFY osInfoChanged)
    Q_PROPERTY(QString kbLink READ kbLink NOTIFY kbLinkChanged)
    Q_PROPERTY(QString supportLink READ supportLink NOTIFY supportLinkChanged)
    Q_PROPERTY(QString tracingTraceFolder READ tracingTraceFolder NOTIFY tracingTraceFolderChanged)
    Q_PROPERTY(int traceMaxFileCount READ traceMaxFileCount NOTIFY traceMaxFileCountChanged)
    Q_PROPERTY(int traceMaxFileSize READ traceMaxFileSize NOTIFY traceMaxFileSizeChanged)
    Q_PROPERTY(bool settingsChanging READ settingsChanging NOTIFY settingsChangingChanged)
    Q_PROPERTY(
        TraceLevels productTraceLevel READ productTraceLevel WRITE setProductTraceLevel NOTIFY productTraceLevelChanged)
    Q_PROPERTY(bool productTracesTurnedOn READ productTracesTurnedOn NOTIFY productTracesTurnedOnChanged)
    Q_PROPERTY(bool appSettingsAreAccessible READ appSettingsAreAccessible NOTIFY appSettingsAreAccessibleChanged)
    Q_PROPERTY(PolicyType policyType READ policyType NOTIFY policyTypeChanged)
    Q_PROPERTY(QString policyName READ policyName NOTIFY policyNameChanged)
    Q_PROPERTY(QString policyDate READ policyDate NOTIFY policyDateChanged)
    Q_PROPERTY(QString policyDeviceGroup READ policyDeviceGroup NOTIFY policyDeviceGroupChanged)
    Q_PROPERTY(QString policyProfileNames READ policyProfileNames NOTIFY policyProfileNamesChanged)

public:
    // The product's own trace level numbers, so a level passes to the service untranslated.
    enum TraceLevels : std::int32_t {
        TraceLevelNotDetailed = 1,
        TraceLevelMediumDetailed = 3,
        TraceLevelDetailed = 2,
    };
    Q_ENUM(TraceLevels)
    enum PolicyType : std::int32_t { NoPolicy = 0, OrnaveldSecurityCenter = 1 };
    Q_ENUM(PolicyType)

    // Where the model reaches the program (root: allocator, tracer, settings actions) and the
    // product (remote: the live connection's locator, fetched anew for each call; it raises
    // while there is none).
    using Locators = ModelLocators;
    // What an instance made by the QML engine uses; set once by the application at start-up.
    static void SetDefaultLocators(Locators locators);

    explicit SupportInfoModel(QObject* parent = nullptr);
    SupportInfoModel(Locators locators, QObject* parent);
    ~SupportInfoModel() override;

    [[nodiscard]] QString avBasesDate() const { return m_avBasesDate; }
    [[nodiscard]] QString osInfo() const { return m_osInfo; }
    [[nodiscard]] QString kbLink() const { return m_kbLink; }
    [[nodiscard]] QString supportLink() const { return m_supportLink; }
    [[nodiscard]] QString tracingTraceFolder() const { return m_tracingTraceFolder; }
    [[nodiscard]] int traceMaxFileCount() const { return m_traceMaxFileCount; }
    [[nodiscard]] int traceMaxFileSize() const { return m_traceMaxFileSize; }
    [[nodiscard]] bool settingsChanging() const { return m_settingsChanging; }
    [[nodiscard]] TraceLevels productTraceLevel() const;
    // Stores the level for the whole process and tells every instance's view; sends nothing
    // to the product.
    void setProductTraceLevel(TraceLevels level);
    [[nodiscard]] bool productTracesTurnedOn() const { return m_productTracesTurnedOn; }
    [[nodiscard]] bool appSettingsAreAccessible() const { return m_appSettingsAreAccessible; }
    [[nodiscard]] PolicyType policyType() const { return m_policyType; }
    [[nodiscard]] QString policyName() const { return m_policyName; }
    [[nodiscard]] QString policyDate() const { return m_policyDate; }
    [[nodiscard]] QString policyDeviceGroup() const { return m_policyDeviceGroup; }
    [[nodiscard]] QString policyProfileNames() const { return m_policyProfileNames; }

    // The callback of the events processor (event thread); public for the tests' direct calls.
    ura::result_t OnEvent(const qel::Event& event);
    // No read or sending of the level is under way or waiting to be published.
    [[nodiscard]] bool Settled() const { return m_jobsUnderWay == 0; }

public Q_SLOTS:
    // Chooses the level; sends it at once while the product traces.
    void setSelectedTraceLevel(TraceLevels traceLevel);
    // Tracing off when it is on, else on at the chosen level. The switch's state comes back
    // with the service's report of changed settings, not from here.
    void toggleTraceLevel();

Q_SIGNALS:
    void avBasesDateChanged(const QString& avBasesDate);
    void osInfoChanged(const QString& osInfo);
    void kbLinkChanged(const QString& kbLink);
    void supportLinkChanged(const QString& supportLink);
    void tracingTraceFolderChanged(const QString& tracingTraceFolder);
    void traceMaxFileCountChanged(int traceMaxFileCount);
    void traceMaxFileSizeChanged(int traceMaxFileSize);
    void settingsChangingChanged(bool settingsChanging);
    void productTraceLevelChanged(TraceLevels productTraceLevel);
    void productTracesTurnedOnChanged(bool productTracesTurnedOn);
    void appSettingsAreAccessibleChanged(bool appSettingsAreAccessible);
    void policyTypeChanged(PolicyType policyType);
    void policyNameChanged(const QString& policyName);
    void policyDateChanged(const QString& policyDate);
    void policyDeviceGroupChanged(const QString& policyDeviceGroup);
    void policyProfileNamesChanged(const QString& policyProfileNames);

private:
    // The product's trace settings as read; values is empty when the read failed.
    struct TraceSettings {
        std::int32_t level = 0;
        QString folder;
        int maxFileCount = 0;
        int maxFileSize = 0;
    };
    struct TraceRead {
        bool accessible = false;
        std::optional<TraceSettings> values;
    };
    struct PolicyTexts {
        QString name;
        QString date;
        QString group;
        QString profiles;
    };
    // One refresh as read from the service, published as a whole on the GUI thread, in this
    // order; an empty part was not read (or its read failed and it keeps its value).
    struct Snapshot {
        std::optional<QString> basesDate;
        std::optional<TraceRead> trace;
        std::optional<PolicyType> policyType;
        std::optional<PolicyTexts> policy;
    };

    class Core;

    void Apply(const Snapshot& snapshot);
    // Sends a level with settingsChanging raised around the call; never raises.
    void SendTraceLevel(std::int32_t level);

    void SetText(QString& member, const QString& value, void (SupportInfoModel::*signal)(const QString&));
    void SetInt(int& member, int value, void (SupportInfoModel::*signal)(int));
    void SetBool(bool& member, bool value, void (SupportInfoModel::*signal)(bool));
    // The class-wide level; each instance that has not shown it signals it.
    static void SetLevel(std::int32_t level);

    QString m_avBasesDate;
    QString m_osInfo;
    QString m_kbLink;
    QString m_supportLink;
    QString m_tracingTraceFolder;
    int m_traceMaxFileCount = 0;
    int m_traceMaxFileSize = 0;
    bool m_settingsChanging = false;
    bool m_productTracesTurnedOn = false;
    bool m_appSettingsAreAccessible = false;
    PolicyType m_policyType = NoPolicy;
    QString m_policyName;
    QString m_policyDate;
    QString m_policyDeviceGroup;
    QString m_policyProfileNames;
    std::int32_t m_shownLevel;  // the level this instance's view was last told
    int m_jobsUnderWay = 0;     // GUI thread: reads and sendings posted, not yet back
    int m_sendsUnderWay = 0;    // of them, sendings of the level: settingsChanging while any
    ura::objptr_t<ura::ITracer> m_tracer;
    std::shared_ptr<Core> m_core;
};

}  // namespace qel::gui
