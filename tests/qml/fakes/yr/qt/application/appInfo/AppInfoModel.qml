import QtQuick 2.8
import yr.qt.application.appInfo 1.0

// Stands in for the application state model: the properties, the level enumeration and the
// custom-scan signal, all following FakeAppInfo.
QtObject {
    id: model

    enum DangerLevel { OK = 0, Warning = 1, Critical = 2 }

    readonly property bool isUnderPolicy: FakeAppInfo.isUnderPolicy
    readonly property string infoLastScanTime: FakeAppInfo.infoLastScanTime
    readonly property string infoLastScanResult: FakeAppInfo.infoLastScanResult
    readonly property string infoLastUpdateTime: FakeAppInfo.infoLastUpdateTime
    readonly property string infoDatabasesState: FakeAppInfo.infoDatabasesState
    readonly property bool infoDatabasesIsError: FakeAppInfo.infoDatabasesIsError
    readonly property bool infoScanResultIsError: FakeAppInfo.infoScanResultIsError
    readonly property bool scanInfoAvailable: FakeAppInfo.scanInfoAvailable
    readonly property bool updateInfoAvailable: FakeAppInfo.updateInfoAvailable
    readonly property bool infoIsReady: FakeAppInfo.infoIsReady
    readonly property int dangerLevel: FakeAppInfo.dangerLevel
    readonly property string issuesInfo: FakeAppInfo.issuesInfo
    readonly property string recomendations: FakeAppInfo.recomendations

    signal customScanStarted()

    property Connections __forward: Connections {
        target: FakeAppInfo
        function onCustomScanStarted() {
            model.customScanStarted();
        }
    }

    Component.onCompleted: ++FakeAppInfo.instances
    Component.onDestruction: --FakeAppInfo.instances
}
