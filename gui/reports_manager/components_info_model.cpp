/*
 * Builds a fixed table of report sources in the constructor and serves it to views as a flat list.
 * A view asks data() for a row and a role; the row number is the table's key, and GetInfoByRole
 * turns the record found into a value through a map of getters.
 */
#include "gui/reports_manager/components_info_model.h"

#include <QMetaEnum>
#include <exception>
#include <functional>
#include <map>

#include "ura/trace/trace.h"

namespace qel::gui {

ComponentsInfoModel::ComponentsInfoModel(QObject* parent) : QAbstractListModel(parent) {
    for (int id = SystemAudit; id <= MOVA_EDR; ++id) {
        // Ids 1 to 12 keep this starting group, and the tests below rely on the order of the
        // enumerators: id 14 lies between ODS (13) and ODFIM (15), so its groupId becomes "2".
        ComponentsGroup group = MonitoringTasks;
        if (id == SystemAudit)
            group = None;
        else if (id >= ODS && id <= ODFIM)
            group = OnDemandTasks;
        else if (id >= EDR)
            group = DetectionAndResponse;
        m_components.insert(
            id, ComponentInfo{group == None ? QString() : QString::number(group), static_cast<quint64>(id)});
    }
}

ComponentsInfoModel::~ComponentsInfoModel() = default;

int ComponentsInfoModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    URA_TRACE(ura::kTraceDetail, "rowCount " << m_components.size());
    return m_components.size();
}

QVariant ComponentsInfoModel::data(const QModelIndex& index, int role) const {
    // Without this check a row outside the table would get a default record, whose component id 0
    // is that of SystemAudit.
    if (!checkIndex(index, QAbstractItemModel::CheckIndexOption::IndexIsValid)) return {};
    return GetInfoByRole(m_components.value(index.row()), role);
}

QHash<int, QByteArray> ComponentsInfoModel::roleNames() const {
    URA_TRACE(ura::kTraceDetail, "virtual QHash<int, QByteArray> qel::gui::ComponentsInfoModel::roleNames() const");
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> built;
        const QMetaEnum roles = QMetaEnum::fromType<ComponentRoles>();
        for (int i = 0; i < roles.keyCount(); ++i) built.insert(roles.value(i), roles.key(i));
        return built;
    }();
    return names;
}

QVariant ComponentsInfoModel::GetInfoByRole(const ComponentInfo& info, int role) {
    URA_TRACE(ura::kTraceDetail, "GetInfoByRole " << role);
    try {
        using Getter = std::function<QVariant(const ComponentInfo&)>;
        static const std::map<int, Getter> getters = {
            {groupId, [](const ComponentInfo& row) { return QVariant(row.groupId); }},
            {componentId, [](const ComponentInfo& row) { return QVariant(static_cast<qulonglong>(row.componentId)); }},
        };
        // at() throws for a role without a getter, such as Qt::DisplayRole; the handler below
        // turns that into an invalid value.
        return getters.at(role)(info);
    } catch (const std::exception& error) {
        URA_TRACE(ura::kTraceError, "GetInfoByRole" << error.what());
        return {};
    }
}

QVariant ComponentsInfoModel::getStatisticModel() {
    URA_TRACE(ura::kTraceDebug, "getStatisticModel");
    return {};
}

}  // namespace qel::gui
