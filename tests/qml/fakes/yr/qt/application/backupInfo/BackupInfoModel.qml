import QtQuick 2.8

// The storage page's model without a product. Tests append rows ({detectName, selected,
// errorInfo, additionalInfo}) and set the busy and failure flags; the page's requests are recorded.
ListModel {
    id: fake

    property int backupSize: count
    property bool storageIsBusy: false
    property bool loadFailed: false
    property int selectCnt: 0
    property var requests: []

    function rowCount() {
        return count;
    }
    function isSelected(row) {
        return row >= 0 && row < count && get(row).selected;
    }
    function isSelectedAll() {
        if (selectCnt === 0)
            return 0;
        return selectCnt === count ? 1 : 2;
    }
    function select(row, value) {
        if (row < 0 || row >= count || get(row).selected === value)
            return;
        selectCnt += value ? 1 : -1;
        setProperty(row, "selected", value);
    }
    function selectAll(value) {
        selectCnt = value ? count : 0;
        for (var row = 0; row < count; ++row)
            setProperty(row, "selected", value);
    }
    function removeFromBackup() {
        requests = requests.concat(["remove"]);
    }
    function restoreFromBackup() {
        requests = requests.concat(["restore"]);
    }
}
