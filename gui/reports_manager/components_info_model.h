#pragma once

// The fixed list of report sources the reports page offers. Row number and component id are
// the same number: the page marks the current source by using its id as a row index. Built
// complete in the constructor, never changes, talks to nobody. GUI thread only.

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QVariant>

struct ComponentInfo {
    QString groupId;  // the group in decimal; empty for no group
    quint64 componentId = 0;
};

namespace qel::gui {

class ComponentsInfoModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum ComponentsID {
        SystemAudit = 0,
        AntiCryptor = 1,
        OAFIM = 2,
        Firewall = 3,
        WebAv = 4,
        AppControl = 5,
        DeviceControl = 6,
        RDM = 7,
        IDS = 8,
        SystemWatcher = 9,
        AEP = 10,
        OAS = 11,
        WebControl = 12,
        ODS = 13,
        Updates = 14,
        ODFIM = 15,
        EDR = 16,
        MOVA_EDR = 17,
    };
    Q_ENUM(ComponentsID)
    enum ComponentsGroup { None = 0, MonitoringTasks = 1, OnDemandTasks = 2, DetectionAndResponse = 3 };
    Q_ENUM(ComponentsGroup)
    enum ComponentRoles { groupId = Qt::UserRole + 1, componentId };
    Q_ENUM(ComponentRoles)

    explicit ComponentsInfoModel(QObject* parent = nullptr);
    ~ComponentsInfoModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Invalid for a role the rows do not have.
    static QVariant GetInfoByRole(const ComponentInfo& info, int role);

public Q_SLOTS:
    // The statistics view makes its own model; this answers an invalid value.
    QVariant getStatisticModel();

private:
    QHash<int, ComponentInfo> m_components;
};

}  // namespace qel::gui
