/*
 * Turns the scan counters of the chosen component into label and count rows for QML. Writing the
 * component id queues a job on the worker, which asks the source and packs the answer into a
 * Reading. The link carries that reading back to the model, where Apply replaces the rows. Only
 * the source, the link and the reading cross between threads; the rows and the load counter stay
 * on the model's side.
 */
#include "gui/reports_manager/statistics_provider_model.h"

#include <QMetaEnum>
#include <array>
#include <exception>
#include <stdexcept>

#include "gui/reports_manager/service_statistics_source.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

constexpr const char16_t* kFileThreatProtection = u"File_Threat_Protection";

// The position of a label is the value of its StatisticFields entry, from ScannedObjects at 0 to
// SkippedObjects at 10, so both lists must change together. The texts are translated once, at the
// first call, and keep that language afterwards.
const std::array<QString, 11>& Labels() {
    static const std::array<QString, 11> labels = {
        qtTrId("statistic-scanned objects:"),     qtTrId("statistic-threats found:"),
        qtTrId("statistic-infected objects:"),    qtTrId("statistic-malicious objects:"),
        qtTrId("statistic-disinfected objects:"), qtTrId("statistic-moved to Storage objects:"),
        qtTrId("statistic-deleted objects:"),     qtTrId("statistic-not disinfected objects:"),
        qtTrId("statistic-scan errors:"),         qtTrId("statistic-password-protected objects:"),
        qtTrId("statistic-skipped objects:"),
    };
    return labels;
}

}  // namespace

StatisticsProviderModel::StatisticsProviderModel(QObject* parent)
    : QAbstractListModel(parent),
      m_source(std::make_shared<ServiceStatisticsSource>()),
      m_link(std::make_shared<ModelLink<StatisticsProviderModel>>(this)) {
    // So the change signal's argument can be queued and inspected like any other value.
    qRegisterMetaType<StatisticID>("qel::gui::StatisticsProviderModel::StatisticID");
}

StatisticsProviderModel::~StatisticsProviderModel() {
    // A load under way ends on its own; what it read is dropped with the link.
    m_link->Cut();
    m_worker.Close();
}

int StatisticsProviderModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this flat list, and rows have no children.
    if (parent.isValid()) return 0;
    return m_rows.size();
}

QVariant StatisticsProviderModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes, rows out of range and indexes of another model, so the at() below
    // stays within the list.
    if (!checkIndex(index, QAbstractItemModel::CheckIndexOption::IndexIsValid)) return {};
    return GetInfoByRole(m_rows.at(index.row()), role);
}

QHash<int, QByteArray> StatisticsProviderModel::roleNames() const {
    URA_TRACE(ura::kTraceInfo, "virtual QHash<int, QByteArray> qel::gui::StatisticsProviderModel::roleNames() const");
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> built;
        const QMetaEnum roles = QMetaEnum::fromType<StatisticRoles>();
        // The enumerator names themselves become the role names, so delegates read statName and
        // statValue, and renaming an enumerator changes what QML must use.
        for (int i = 0; i < roles.keyCount(); ++i) built.insert(roles.value(i), roles.key(i));
        return built;
    }();
    return names;
}

// The signal goes out once the load is queued, not when it is done, so handlers should not expect
// the new rows yet. UNDEFINED is stored and signalled as well, but it starts no load and leaves
// the present rows in place.
void StatisticsProviderModel::setComponentId(StatisticID id) {
    URA_TRACE(ura::kTraceDebug,
              "void qel::gui::StatisticsProviderModel::setComponentId(qel::gui::StatisticsProviderModel::StatisticID) "
                  << static_cast<int>(id));
    m_componentId = id;
    loadStatistics();
    Q_EMIT componentIdChanged(m_componentId);
}

void StatisticsProviderModel::loadStatistics() {
    if (m_componentId != OAS && m_componentId != ODS) {
        URA_TRACE(ura::kTraceError, "Invalid m_componentId: " << static_cast<int>(m_componentId));
        return;
    }
    // Counted only after the id check, since a refused call never reaches Apply, which takes the
    // count down again. Both changes happen on the model's thread, so a plain int is enough.
    ++m_loadsUnderWay;
    // The job holds the source and the link shared; it touches nothing of the model.
    m_worker.Post([source = m_source, link = m_link, ods = m_componentId == ODS] {
        // The component was fixed when the job was queued. Writing OAS and then ODS quickly gives
        // two loads and two resets in that order, and the ODS rows remain.
        Reading reading = ods ? LoadODSStats(source) : LoadOASStats(source);
        link->Post([reading = std::move(reading)](StatisticsProviderModel& model) { model.Apply(reading); });
    });
}

void StatisticsProviderModel::Apply(const Reading& reading) {
    --m_loadsUnderWay;
    if (reading.read)
        UpdateStats(reading.statistic, reading.sandbox);
    else
        PublishNoRows();
}

// Runs on the worker and is static, so it cannot touch the model's members. A null source is
// turned into an exception to share the failure path below; the caller gets a Reading with read
// false, not an error code.
StatisticsProviderModel::Reading StatisticsProviderModel::LoadOASStats(
    const std::shared_ptr<IScanStatisticsSource>& source) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::StatisticsProviderModel::LoadOASStats()");
    URA_TRACE(ura::kTraceDebug, "Try to get statistitcs from the product: File_Threat_Protection");
    Reading reading;
    try {
        if (!source) throw std::runtime_error("No connection to product");
        OxsStatistic statistic;
        const ura::result_t r = source->GetTaskStatistics(kFileThreatProtection, statistic);
        // 1 is what the actions answer when they caught an exception: not a reading either.
        if (r != ura::sOk) {
            URA_TRACE(ura::kTraceError, "Cannot load statistics of: File_Threat_Protection");
            return reading;
        }
        reading.statistic = statistic.counters;
        // Only 0 shows the sandbox row; any other code, a failure included, hides it and keeps the
        // counters. If the question raises, read is still false and the counters are dropped as
        // well.
        reading.sandbox = source->IsCloudSandboxActive() == 0;
        reading.read = true;
    } catch (const std::exception& error) {
        URA_TRACE(ura::kTraceError, "Cannot load statistics of: File_Threat_Protection " << error.what());
        reading.read = false;
    }
    return reading;
}

StatisticsProviderModel::Reading StatisticsProviderModel::LoadODSStats(
    const std::shared_ptr<IScanStatisticsSource>& source) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::StatisticsProviderModel::LoadODSStats()");
    URA_TRACE(ura::kTraceDebug, "Try to get ODS statistitcs from the product");
    Reading reading;
    try {
        if (!source) throw std::runtime_error("No connection to product");
        ScanStatistic statistic;
        const ura::result_t r = source->GetOnDemandTasksStatistic(statistic);
        if (r != ura::sOk) {
            URA_TRACE(ura::kTraceError, "Cannot load ODS statistics");
            return reading;
        }
        // The on-demand answer already is a ScanStatistic, whereas the single task's answer
        // carries one in its counters member.
        reading.statistic = statistic;
        reading.sandbox = source->IsCloudSandboxActive() == 0;
        reading.read = true;
    } catch (const std::exception& error) {
        URA_TRACE(ura::kTraceError, "Cannot load ODS statistics " << error.what());
        reading.read = false;
    }
    return reading;
}

void StatisticsProviderModel::UpdateStats(const ScanStatistic& statistic, bool sandbox) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::StatisticsProviderModel::UpdateStats(const qel::ScanStatistic&)");
    // Built before the reset, so nothing that raises runs inside it.
    QList<StatisticsRow> rows;
    const std::array<QString, 11>& labels = Labels();
    // Runs from 0 to 10, eleven rows. CloudSandboxObjects is 11, past the end of the labels, so it
    // is added separately below with its own text.
    for (int field = ScannedObjects; field <= SkippedObjects; ++field)
        rows.append({labels[field], static_cast<quint64>(statistic.counters[field])});
    if (sandbox)
        rows.append({qtTrId("statistic-cloud sandbox objects:"),
                     static_cast<quint64>(statistic.counters[CloudSandboxObjects])});
    // Attached views drop their indexes and read everything again, which covers a change between
    // eleven and twelve rows without separate insert and remove signals.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void StatisticsProviderModel::PublishNoRows() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QVariant StatisticsProviderModel::GetInfoByRole(const StatisticsRow& row, int role) {
    URA_TRACE(ura::kTraceDetail, "GetInfoByRole " << role);
    switch (role) {
        case statName:
            return QVariant(row.label);
        case statValue:
            // As text: QML would turn a 64-bit integer into a double, which rounds above 2^53.
            return QVariant(QString::number(static_cast<qulonglong>(row.count)));
        // Qt::DisplayRole ends up here too, so a view that relies on default roles gets an empty
        // value and an error in the trace.
        default:
            URA_TRACE(ura::kTraceError, "Invalid role: " << role);
            return {};
    }
}

}  // namespace qel::gui
