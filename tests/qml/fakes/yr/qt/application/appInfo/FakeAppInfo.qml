pragma Singleton
import QtQuick 2.8

// What every fake AppInfoModel shows; tests set it and emit its signal.
QtObject {
    property bool isUnderPolicy: false
    property string infoLastScanTime: "Last scan: 2026-12-01 10:00"
    property string infoLastScanResult: "Nothing detected"
    property string infoLastUpdateTime: "Last update: 2026-12-12 09:00"
    property string infoDatabasesState: "Databases are up to date"
    property bool infoDatabasesIsError: false
    property bool infoScanResultIsError: false
    property bool scanInfoAvailable: true
    property bool updateInfoAvailable: true
    property bool infoIsReady: true
    property int dangerLevel: 0
    property string issuesInfo: "Your device is protected well"
    property string recomendations: ""
    // Models alive now.
    property int instances: 0

    signal customScanStarted()

    function reset() {
        isUnderPolicy = false;
        infoLastScanTime = "Last scan: 2026-12-01 10:00";
        infoLastScanResult = "Nothing detected";
        infoLastUpdateTime = "Last update: 2026-12-12 09:00";
        infoDatabasesState = "Databases are up to date";
        infoDatabasesIsError = false;
        infoScanResultIsError = false;
        scanInfoAvailable = true;
        updateInfoAvailable = true;
        dangerLevel = 0;
        issuesInfo = "Your device is protected well";
        recomendations = "";
    }
}
