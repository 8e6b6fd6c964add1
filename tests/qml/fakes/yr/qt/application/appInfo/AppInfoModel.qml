import QtQml 2.2

// Stands in for the application state summary: the real properties, writable so a test can
// set each state, and the custom-scan signal.
QtObject {
    enum DangerLevel {
        OK = 0,
        Warning = 1,
        Critical = 2
    }

    property bool isUnderPolicy: false
    property string infoLastScanTime: "appInfo-Last scan one"
    property string infoLastScanResult: "taskResult-Nothing detected"
    property string infoLastUpdateTime: "appInfo-Last update one"
    property string infoDatabasesState: "appInfo-AVBases are up to date"
    property bool infoDatabasesIsError: false
    property bool infoScanResultIsError: false
    property bool scanInfoAvailable: true
    property bool updateInfoAvailable: true
    property bool infoIsReady: true
    property int dangerLevel: 0  // OK
    property string issuesInfo: "appInfo-Your device is protected well"
    property string recomendations: ""

    signal customScanStarted()
}
