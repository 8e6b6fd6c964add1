#include "gui/backup_manager/selected_rows_model.h"

#include <QByteArray>
#include <QSignalBlocker>
#include <QtQml>

namespace qel::gui {

SelectedRowsModel::SelectedRowsModel(QObject* parent) : QSortFilterProxyModel(parent) {
    // The filter follows the source's changes of the filter role, so it must be the real one.
    setFilterRole(-1);
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, [this] {
        FindRole();
        if (QAbstractItemModel* source = sourceModel()) {
            auto findLate = [this] {
                if (filterRole() < 0) FindRole();
            };
            connect(source, &QAbstractItemModel::rowsInserted, this, findLate);
            connect(source, &QAbstractItemModel::modelReset, this, findLate);
        }
    });
}

void SelectedRowsModel::RegisterQmlType() {
    qmlRegisterType<SelectedRowsModel>("yr.qt.application.backupInfo", 1, 0, "SelectedRowsModel");
}

// Roles that appear late reach a view only through a reset: it reads a model's roles when it
// is given the model and at each reset.
void SelectedRowsModel::FindRole() {
    const QAbstractItemModel* source = sourceModel();
    const int role = source ? source->roleNames().key(QByteArrayLiteral("selected"), -1) : -1;
    if (role == filterRole()) return;
    {
        const QSignalBlocker quiet(this);
        setFilterRole(role);
    }
    beginResetModel();
    endResetModel();
}

bool SelectedRowsModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (filterRole() < 0) return false;
    return sourceModel()->index(sourceRow, 0, sourceParent).data(filterRole()).toBool();
}

}  // namespace qel::gui
