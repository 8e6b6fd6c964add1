#pragma once

// The rows of a list whose `selected` role is true, for the storage page's confirmation
// window. A list of every row with the unselected ones drawn at height 0 makes a view create a
// delegate for each of them while it looks for rows to fill its height: tens of thousands of
// delegates for a large storage. Through this proxy the view sees only the selected rows and
// creates delegates for those it shows. GUI thread only, as its source.

#include <QSortFilterProxyModel>

namespace qel::gui {

class SelectedRowsModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit SelectedRowsModel(QObject* parent = nullptr);

    // Registers the type as SelectedRowsModel of yr.qt.application.backupInfo 1.0.
    static void RegisterQmlType();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // The source's `selected` role; a list model made in QML learns its roles with its first row.
    void FindRole();
};

}  // namespace qel::gui
