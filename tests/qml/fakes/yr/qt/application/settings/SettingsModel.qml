import QtQuick 2.8

// The Settings page's model without a service: tests append rows and set the properties, and
// read back the calls the page made, in order, as "slot:argument". A switch's call marks its
// row as asked for, as the real model does until the service has answered.
ListModel {
    enum ComponentState {
        ComponentStateEnabled = 0,
        ComponentStateDisabled = 1,
        ComponentStateStarting = 2,
        ComponentStateStopping = 3,
        ComponentStateUnknown = 4
    }
    enum Availability {
        UnknownIssue = 0,
        Available = 1,
        BasesNotLoaded = 4,
        InterceptorConfigureError = 5,
        InterceptorDriverError = 6,
        NetworkServicesError = 7,
        NetworkInterceptorError = 8,
        EnvironmentRestriction = 9,
        SystemDrivesRecognitionError = 10,
        SetSettingsError = 11,
        DependsOnBehaviorDetection = 1001
    }
    enum SwitchRequest {
        NoSwitchRequest = 0,
        SwitchOnRequested = 1,
        SwitchOffRequested = 2
    }
    enum QrbMode {
        QrbModeNone = 0,
        QrbModeBasic = 2,
        QrbModeExtended = 1
    }

    property string qrbEulaText: ""
    property string moreInfoLink: "qrb_marketing"
    property bool isQRBUnderPolicy: false
    property int currentQrbMode: 0
    property var calls: []

    function changeQRBState(mode) { calls.push("changeQRBState:" + mode); }
    function request(taskId, aep, on) {
        for (var i = 0; i < count; ++i)
            if (get(i).settingId === taskId && get(i).isAepFakeTask === aep)
                setProperty(i, "switchRequest", on ? 1 : 2);
    }
    function startTask(taskId) { calls.push("startTask:" + taskId); request(taskId, false, true); }
    function stopTask(taskId) { calls.push("stopTask:" + taskId); request(taskId, false, false); }
    function setUseAEP(use) { calls.push("setUseAEP:" + use); request(20, true, use); }
}
