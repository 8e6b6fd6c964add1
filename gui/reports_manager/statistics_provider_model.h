#pragma once

// The scan counters of one protection component as rows of a label and a count. Every load
// asks the source on the model's worker and the GUI thread replaces all rows in one reset with
// what it read (deviation: the load asked the source on the GUI thread, which froze the window
// while the service was slow; the rows now follow the write of componentId, in the order of
// the loads). A page closed during a load goes at once; the load ends alone and is dropped. A load
// that fails publishes no rows: a row of zeros would read as "nothing happened". A row keeps its
// count as an unsigned 64-bit integer; the statValue role gives its decimal text, whole.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

#include "gui/common/detached_work.h"
#include "gui/reports_manager/scan_statistics_source.h"

namespace qel::gui {

class StatisticsProviderModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(qel::gui::StatisticsProviderModel::StatisticID componentId READ componentId WRITE setComponentId NOTIFY
                   componentIdChanged)
public:
    enum StatisticID { OAS = 0, ODS = 1, UNDEFINED = 2 };
    Q_ENUM(StatisticID)
    enum StatisticRoles { statName = Qt::UserRole + 1, statValue };
    Q_ENUM(StatisticRoles)
    enum StatisticFields {
        ScannedObjects = 0,
        ThreatsFound,
        InfectedObjects,
        SuspiciousObjects,
        CuredObjects,
        BackedUpObjects,
        DeletedObjects,
        NotCuredObjects,
        ScanErrors,
        PasswordProtectedObjects,
        SkippedObjects,
        CloudSandboxObjects,
    };
    Q_ENUM(StatisticFields)

    struct StatisticsRow {
        QString label;
        quint64 count = 0;
    };

    explicit StatisticsProviderModel(QObject* parent = nullptr);
    ~StatisticsProviderModel() override;

    // The product service by default; without a source every load counts as one without a
    // connection.
    void SetStatisticsSource(std::shared_ptr<IScanStatisticsSource> source) { m_source = std::move(source); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] StatisticID componentId() const { return m_componentId; }
    // No load is under way or waiting to be published.
    [[nodiscard]] bool Settled() const { return m_loadsUnderWay == 0; }
    // Stores, reloads and notifies on every write, also of the same value.
    void setComponentId(StatisticID id);
Q_SIGNALS:
    void componentIdChanged(qel::gui::StatisticsProviderModel::StatisticID id);

public Q_SLOTS:
    void loadStatistics();

private:
    // What one load read: the counters and the sandbox row's switch, or nothing.
    struct Reading {
        bool read = false;
        ScanStatistic statistic;
        bool sandbox = false;
    };
    static QVariant GetInfoByRole(const StatisticsRow& row, int role);
    // Worker: the reads of one component from source.
    static Reading LoadOASStats(const std::shared_ptr<IScanStatisticsSource>& source);
    static Reading LoadODSStats(const std::shared_ptr<IScanStatisticsSource>& source);
    void Apply(const Reading& reading);
    // Rows from one record; sandbox tells whether the twelfth row is shown.
    void UpdateStats(const ScanStatistic& statistic, bool sandbox);
    void PublishNoRows();

    QList<StatisticsRow> m_rows;
    StatisticID m_componentId = UNDEFINED;
    std::shared_ptr<IScanStatisticsSource> m_source;
    int m_loadsUnderWay = 0;
    // Where a load's reading comes back; cut by the destructor.
    std::shared_ptr<ModelLink<StatisticsProviderModel>> m_link;
    SerialWorker m_worker;
};

}  // namespace qel::gui
