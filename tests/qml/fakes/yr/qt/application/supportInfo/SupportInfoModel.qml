import QtQuick 2.8
import "FakeSupportInstances.js" as Instances

// The support pages' model with its properties, enumerations and slots; tests set the values
// and read the calls the page made.
QtObject {
    id: fake

    enum TraceLevels {
        TraceLevelNotDetailed = 1,
        TraceLevelMediumDetailed = 3,
        TraceLevelDetailed = 2
    }
    enum PolicyType {
        NoPolicy = 0,
        OrnaveldSecurityCenter = 1
    }

    property string avBasesDate: "2026-12-13 10:00"
    property string osInfo: "Debian GNU/Linux 12 (bookworm) (6.1.0)"
    property string kbLink: "knowledge_base"
    property string supportLink: "support"
    property string tracingTraceFolder: "/tmp/vorn-traces"
    property int traceMaxFileCount: 10
    property int traceMaxFileSize: 500
    property bool settingsChanging: false
    property int productTraceLevel: 1
    property bool productTracesTurnedOn: false
    property bool appSettingsAreAccessible: true
    property int policyType: 0
    property string policyName: ""
    property string policyDate: ""
    property string policyDeviceGroup: ""
    property string policyProfileNames: ""

    // What the page asked for.
    property int toggleCount: 0
    property var selectedLevels: []

    function toggleTraceLevel() {
        toggleCount += 1;
    }

    function setSelectedTraceLevel(traceLevel) {
        selectedLevels = selectedLevels.concat([traceLevel]);
        productTraceLevel = traceLevel;
    }

    Component.onCompleted: Instances.created.push(fake)
}
