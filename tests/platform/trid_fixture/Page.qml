// Scanned by the translation tests, never loaded.
import QtQuick 2.0

Item {
    property string danger: qsTrId("appInfo-Your device is in danger")
    property string group: qsTrId('reports-group-Objects execution restrictions')
    property string weeks: qsTrId("reports-%n weeks ago", count)
    property string escaped: qsTrId("popup-Caf\u00e9 \"%1\" & <b>")
    property string notAnId: qsTrId(someVariable)
}
