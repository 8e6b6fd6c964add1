#pragma once

// The summary at the top of the main page: the danger level with its headline and count line,
// the last full scan and update, the databases' state, whether the scan and update panels have
// something to open, and whether a policy manages the device. Every value is recomputed from
// the service by one refresh; a property announces itself only when its value changes.
//
// Thread rule: properties are written and announced on the GUI thread only, and the GUI thread
// makes no remote call. Every read of the service (the subscription, the policy check of each
// tick, the refresh) runs in order on the model's worker, which posts the property writes of
// one tick as a snapshot the GUI thread applies (deviation: the calls, their order and what they
// decide are those of a tick on the GUI thread, which froze the window while the service was
// slow). The 1 s timer only asks the worker for a tick, and not while one is under way. The event
// handlers run on the subscription's event thread; they stamp the change time (atomic) and hand
// a started custom scan over as a queued call.
//
// The worker, the handlers and the subscription work through a shared core that outlives the
// model while any of them runs: closing the page never waits for a call, and a late answer is
// dropped.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "gui/common/model_context.h"
#include "qel_common/records/event.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"

namespace qel::gui {

class AppInfoModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isUnderPolicy READ isUnderPolicy NOTIFY isUnderPolicyChanged)
    Q_PROPERTY(QString infoLastScanTime READ infoLastScanTime NOTIFY infoLastScanTimeChanged)
    Q_PROPERTY(QString infoLastScanResult READ infoLastScanResult NOTIFY infoLastScanResultChanged)
    Q_PROPERTY(QString infoLastUpdateTime READ infoLastUpdateTime NOTIFY infoLastUpdateTimeChanged)
    Q_PROPERTY(QString infoDatabasesState READ infoDatabasesState NOTIFY infoDatabasesStateChanged)
    Q_PROPERTY(bool infoDatabasesIsError READ infoDatabasesIsError NOTIFY infoDatabasesIsErrorChanged)
    Q_PROPERTY(bool infoScanResultIsError READ infoScanResultIsError NOTIFY infoScanResultIsErrorChanged)
    Q_PROPERTY(bool scanInfoAvailable READ scanInfoAvailable NOTIFY scanInfoAvailableChanged)
    Q_PROPERTY(bool updateInfoAvailable READ updateInfoAvailable NOTIFY updateInfoAvailableChanged)
    Q_PROPERTY(bool infoIsReady READ infoIsReady NOTIFY infoIsReadyChanged)
    Q_PROPERTY(DangerLevel dangerLevel READ dangerLevel NOTIFY dangerLevelChanged)
    Q_PROPERTY(QString issuesInfo READ issuesInfo NOTIFY issuesInfoChanged)
    Q_PROPERTY(QString recomendations READ recomendations NOTIFY recomendationsChanged)

public:
    enum DangerLevel { OK = 0, Warning = 1, Critical = 2 };
    Q_ENUM(DangerLevel)

    // The worst level found by one refresh, with the number of issues found per level.
    struct DangerInfo {
        DangerLevel level = OK;
        std::map<DangerLevel, unsigned int> issues{{OK, 0}, {Warning, 0}, {Critical, 0}};

        DangerLevel Add(DangerLevel added);
        void Reset() { *this = DangerInfo(); }
    };

    // What an instance made by the QML engine uses; set once by the application at start-up.
    static void SetDefaultContext(ModelContext context);

    explicit AppInfoModel(QObject* parent = nullptr);
    AppInfoModel(ModelContext context, QObject* parent);
    ~AppInfoModel() override;

    [[nodiscard]] bool isUnderPolicy() const { return m_isUnderPolicy; }
    [[nodiscard]] QString infoLastScanTime() const { return m_infoLastScanTime; }
    [[nodiscard]] QString infoLastScanResult() const { return m_infoLastScanResult; }
    [[nodiscard]] QString infoLastUpdateTime() const { return m_infoLastUpdateTime; }
    [[nodiscard]] QString infoDatabasesState() const { return m_infoDatabasesState; }
    [[nodiscard]] bool infoDatabasesIsError() const { return m_infoDatabasesIsError; }
    [[nodiscard]] bool infoScanResultIsError() const { return m_infoScanResultIsError; }
    [[nodiscard]] bool scanInfoAvailable() const { return m_scanInfoAvailable; }
    [[nodiscard]] bool updateInfoAvailable() const { return m_updateInfoAvailable; }
    [[nodiscard]] bool infoIsReady() const { return m_infoIsReady; }
    [[nodiscard]] DangerLevel dangerLevel() const { return m_dangerLevel; }
    [[nodiscard]] QString issuesInfo() const { return m_issuesInfo; }
    [[nodiscard]] QString recomendations() const { return m_recomendations; }
    // The danger level and counts of the last refresh published.
    [[nodiscard]] const DangerInfo& CurrentDangerInfo() const { return m_currentDangerInfo; }
    // No tick is under way or waiting to be published: what the service said is shown.
    [[nodiscard]] bool Settled() const;

    // The callback of the events processor (event thread); public for the tests' direct calls.
    ura::result_t OnEvent(const qel::Event& event);

public Q_SLOTS:
    // The timer's tick: asks the worker for one, unless one is under way.
    void UpdateAppInfo();

Q_SIGNALS:
    void isUnderPolicyChanged(bool isUnderPolicy);
    void infoLastScanTimeChanged(const QString& infoLastScanTime);
    void infoLastScanResultChanged(const QString& infoLastScanResult);
    void infoLastUpdateTimeChanged(const QString& infoLastUpdateTime);
    void infoDatabasesStateChanged(const QString& infoDatabasesState);
    void infoDatabasesIsErrorChanged(bool infoDatabasesIsError);
    void infoScanResultIsErrorChanged(bool infoScanResultIsError);
    void scanInfoAvailableChanged(bool scanInfoAvailable);
    void updateInfoAvailableChanged(bool updateInfoAvailable);
    void infoIsReadyChanged(bool infoIsReady);
    void dangerLevelChanged(qel::gui::AppInfoModel::DangerLevel dangerLevel);
    void issuesInfoChanged(const QString& issuesInfo);
    void recomendationsChanged(const QString& recomendations);
    // A custom scan of the user's has just started.
    void customScanStarted();

private:
    class Core;
    // What one tick of the worker found: the property writes in the order it made them, each
    // applied by the property rule, and the danger level and counts when it refreshed.
    struct Snapshot {
        std::vector<std::function<void(AppInfoModel&)>> writes;
        std::optional<DangerInfo> dangerInfo;
    };

    // Posts one job to the worker; its snapshot comes back to Apply.
    template <class Job>
    void PostTick(Job job);
    void Apply(const Snapshot& snapshot);

    // The one rule every property write follows: store and announce only a new value.
    template <class T, class Signal>
    void Set(T& member, const T& value, Signal signal) {
        if (member == value) return;
        member = value;
        Q_EMIT(this->*signal)(member);
    }
    void SetDangerLevel(DangerLevel level) { Set(m_dangerLevel, level, &AppInfoModel::dangerLevelChanged); }

    ura::ITracer* Tracer() const { return m_tracer.get(); }

    ura::objptr_t<ura::ITracer> m_tracer;
    bool m_isUnderPolicy = false;
    QString m_infoLastScanTime;
    QString m_infoLastScanResult;
    QString m_infoLastUpdateTime;
    QString m_infoDatabasesState;
    bool m_infoDatabasesIsError = false;
    bool m_infoScanResultIsError = false;
    bool m_scanInfoAvailable = true;
    bool m_updateInfoAvailable = true;
    bool m_infoIsReady = false;
    DangerLevel m_dangerLevel = Critical;
    QString m_issuesInfo;
    QString m_recomendations;
    DangerInfo m_currentDangerInfo;
    std::unique_ptr<QTimer> m_timer;
    std::shared_ptr<Core> m_core;
};

}  // namespace qel::gui
