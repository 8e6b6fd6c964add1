// scenario: critical
import QtQuick 2.8
import QtTest 1.2
import yr.qt.application.protectionStateInfo 1.0
import yr.qt.application.appInfo 1.0

// The main page's two models as the program registers them, against the real connection:
// they follow the service's state through its events, and survive the service going away.
// They read the service on a worker and publish later, so every first look waits for it.
TestCase {
    name: "MainPageModels"

    Component {
        id: issuesComponent
        ProtectionStateModel {}
    }
    Component {
        id: appInfoComponent
        AppInfoModel {}
    }

    function actions(model) {
        var keys = [];
        for (var row = 0; row < model.rowCount(); ++row)
            keys.push(model.data(model.index(row, 0), 260));
        return keys;
    }

    function test_1_modelsFollowTheServiceEvents() {
        tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
        var issues = createTemporaryObject(issuesComponent, null);
        var appInfo = createTemporaryObject(appInfoComponent, null);
        tryVerify(function() {
            return JSON.stringify(actions(issues)) === JSON.stringify(
                       [ProtectionStateModel.ActionStartUpdate, ProtectionStateModel.ActionEnableComponent,
                        ProtectionStateModel.ActionStartScan]);
        }, 10000, "the first fill's rows");
        tryCompare(appInfo, "infoIsReady", true, 10000);
        compare(appInfo.dangerLevel, AppInfoModel.Critical);

        standin.ctl(["oas", "on"]);
        standin.ctl(["bases", "1"]);
        standin.ctl(["inject", "BasesApplied"]);
        tryVerify(function() {
            return actions(issues).length === 1 && actions(issues)[0] === ProtectionStateModel.ActionStartScan;
        }, 10000);
        tryCompare(appInfo, "dangerLevel", AppInfoModel.OK, 10000);
    }

    function test_2_serviceGoneAndBack() {
        tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
        var issues = createTemporaryObject(issuesComponent, null);
        var appInfo = createTemporaryObject(appInfoComponent, null);
        tryVerify(function() { return actions(issues).length > 0; }, 10000, "the first fill's rows");
        tryCompare(appInfo, "infoIsReady", true, 10000);
        var before = actions(issues);
        standin.stop();
        tryCompare(serviceConnection, "isConnectedToProduct", false, 10000);
        compare(actions(issues), before);
        standin.start();
        tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
        standin.ctl(["restart-state", "3"]);
        // What the page stack makes after the reconnection.
        var fresh = createTemporaryObject(issuesComponent, null);
        tryVerify(function() { return actions(fresh).indexOf(ProtectionStateModel.ActionNone) >= 0; }, 10000,
                  "the restart row after the reconnection");
        var freshInfo = createTemporaryObject(appInfoComponent, null);
        tryCompare(freshInfo, "infoIsReady", true, 10000);
    }
}
