import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.1
import yr.qt.userRoles 1.0
import yr.qt.application.appInfo 1.0
import yr.qt.application.protectionStateInfo 1.0
import "qrc:/"
import "qrc:/CommonConstants.js" as CommonConstants
import "TestHelpers.js" as Helpers

// The main page, the no-connection page, the status panel and the protection page against fake
// models, with a stand-in navigation stack that records what the pages push.
Item {
    id: root
    width: 1000
    height: 580

    QtObject {
        id: stack
        property var pushes: []
        function push(page) { pushes = pushes.concat([page]); }
        function pushWithParams(page, params) { pushes = pushes.concat([page + " " + JSON.stringify(params)]); }
        function pop() { pushes = pushes.concat(["pop"]); }
    }

    Component { id: mainComponent; MainWindow { width: root.width; height: root.height } }
    Component { id: noConnectionComponent; NoConnection { width: root.width; height: root.height } }
    Component { id: protectionComponent; ProtectionState { width: root.width; height: root.height } }
    Component { id: indicatorComponent; StatusIndicator { width: 960; height: 360 } }
    Component { id: modelComponent; AppInfoModel {} }
    SignalSpy { id: openSpy; target: urlHelper; signalName: "opened" }

    TestCase {
        name: "MainPages"
        when: windowShown

        function init() {
            serviceConnection.isConnectedToProduct = true;
            serviceConnection.currentUserRole = UserRoles.Admin;
            FakeAppInfo.reset();
            FakeProtectionState.reset();
            stack.pushes = [];
            openSpy.clear();
        }

        function create(component, properties) {
            var item = createTemporaryObject(component, root, properties || {});
            verify(item);
            return item;
        }
        function find(item, name) {
            var found = Helpers.findByName(item, name);
            verify(found, name);
            return found;
        }

        function test_statusPanelLevels_data() {
            return [
                { tag: "no model", model: false, level: 0, state: "Critical",
                  color: CommonConstants.mainWindowProtectionCriticalBackground, icon: "status-critical", picture: "bgPictureCrit" },
                { tag: "critical", model: true, level: AppInfoModel.Critical, state: "Critical",
                  color: CommonConstants.mainWindowProtectionCriticalBackground, icon: "status-critical", picture: "bgPictureCrit" },
                { tag: "warning", model: true, level: AppInfoModel.Warning, state: "Warning",
                  color: CommonConstants.mainWindowProtectionWarningBackground, icon: "status-warning", picture: "bgPictureWarn" },
                { tag: "ok", model: true, level: AppInfoModel.OK, state: "OK",
                  color: CommonConstants.mainWindowProtectionProtectedBackground, icon: "status-ok", picture: "bgPicture" },
            ];
        }
        // The panel's colour, icon and picture follow the level; without a model it is critical.
        function test_statusPanelLevels(data) {
            FakeAppInfo.dangerLevel = data.level;
            var panel = create(indicatorComponent, data.model ? { appInfo: create(modelComponent) } : {});
            compare(panel.state, data.state);
            verify(Qt.colorEqual(panel.color, data.color), "panel colour " + panel.color);
            compare(String(find(panel, "bgIcon").source), "qrc:/" + data.icon);
            var pictures = ["bgPicture", "bgPictureWarn", "bgPictureCrit"];
            for (var i = 0; i < pictures.length; ++i)
                tryCompare(find(panel, pictures[i]), "opacity", pictures[i] === data.picture ? 1 : 0);
        }

        // Moving from one level to another is a cross-fade of the pictures, not a jump.
        function test_levelChangeCrossFades() {
            FakeAppInfo.dangerLevel = AppInfoModel.OK;
            var panel = create(indicatorComponent, { appInfo: create(modelComponent) });
            FakeAppInfo.dangerLevel = AppInfoModel.Critical;
            verify(Qt.colorEqual(panel.color, CommonConstants.mainWindowProtectionCriticalBackground));
            verify(find(panel, "bgPictureCrit").opacity < 1, "the critical picture fades in");
            tryCompare(find(panel, "bgPictureCrit"), "opacity", 1, 3000);
            tryCompare(find(panel, "bgPicture"), "opacity", 0);
        }

        function test_statusTextsWithoutModel_data() {
            return [
                { tag: "connected", connected: true,
                  text: qsTrId("app info-You do not have access to the application functionality.") },
                { tag: "disconnected", connected: false,
                  text: qsTrId("app info-The application is currently unavailable.") },
            ];
        }
        function test_statusTextsWithoutModel(data) {
            serviceConnection.isConnectedToProduct = data.connected;
            var page = create(noConnectionComponent);
            compare(find(page, "statusLabel").textValue, data.text);
            compare(find(page, "recomendations").textValue, "");
        }

        function test_statusTextsFromModel() {
            FakeAppInfo.issuesInfo = "Protection reduced";
            FakeAppInfo.recomendations = "2 warnings";
            var page = create(mainComponent);
            compare(find(page, "statusLabel").textValue, "Protection reduced");
            compare(find(page, "recomendations").textValue, "2 warnings");
        }

        function test_panelClickOpensProtectionPage_data() {
            return [
                { tag: "main page, panel", component: mainComponent, target: "statusIndicator" },
                { tag: "main page, look-up button", component: mainComponent, target: "lookUp" },
                { tag: "no connection, panel", component: noConnectionComponent, target: "statusIndicator" },
                { tag: "no connection, look-up button", component: noConnectionComponent, target: "lookUp" },
            ];
        }
        // The look-up button has no action of its own: the panel above it takes the click.
        function test_panelClickOpensProtectionPage(data) {
            var page = create(data.component);
            mouseClick(find(page, data.target));
            compare(stack.pushes, ["ProtectionState"]);
        }

        function test_mainButtonsByRole_data() {
            return [
                { tag: "administrator", role: UserRoles.Admin, restricted: true },
                { tag: "auditor", role: UserRoles.Auditor, restricted: true },
                { tag: "user", role: UserRoles.User, restricted: false },
                { tag: "user and administrator bits", role: UserRoles.User | UserRoles.Admin, restricted: true },
            ];
        }
        // Only a role of exactly User loses storage and settings; reports and support stay.
        function test_mainButtonsByRole(data) {
            serviceConnection.currentUserRole = data.role;
            var page = create(mainComponent);
            compare(find(page, "storageButton").enabled, data.restricted);
            compare(find(page, "settingsButton").enabled, data.restricted);
            verify(find(page, "reportsButton").enabled);
            verify(find(page, "supportButton").enabled);
        }

        function test_mainNavigation_data() {
            return [
                { tag: "reports", target: "reportsButton", push: "Reports" },
                { tag: "storage", target: "storageButton", push: "Storage" },
                { tag: "settings", target: "settingsButton", push: "Settings {\"showQrbEula\":false}" },
                { tag: "support", target: "supportButton", push: "Support" },
                { tag: "scan tab", target: "scanTab", push: "ScanTasks" },
                { tag: "update tab", target: "updateTab", push: "UpdateTasks" },
            ];
        }
        function test_mainNavigation(data) {
            var page = create(mainComponent);
            mouseClick(find(page, data.target));
            compare(stack.pushes, [data.push]);
        }

        // A tab with nothing to open takes no click.
        function test_unavailableTabsIgnoreClicks() {
            FakeAppInfo.scanInfoAvailable = false;
            FakeAppInfo.updateInfoAvailable = false;
            var page = create(mainComponent);
            mouseClick(find(page, "scanTab"));
            mouseClick(find(page, "updateTab"));
            compare(stack.pushes, []);
        }

        function test_tabTexts_data() {
            return [
                { tag: "clean scan", scanError: false, info: "Last scan\nNothing detected", error: "" },
                { tag: "threats found", scanError: true, info: "Last scan", error: "Threats found: 3" },
            ];
        }
        // A bad result moves from the second information line to the error line.
        function test_tabTexts(data) {
            FakeAppInfo.infoLastScanTime = "Last scan";
            FakeAppInfo.infoLastScanResult = data.scanError ? "Threats found: 3" : "Nothing detected";
            FakeAppInfo.infoScanResultIsError = data.scanError;
            FakeAppInfo.infoLastUpdateTime = "Last update";
            FakeAppInfo.infoDatabasesState = data.scanError ? "Databases are out of date" : "Up to date";
            FakeAppInfo.infoDatabasesIsError = data.scanError;
            var page = create(mainComponent);
            var scan = find(page, "scanTab");
            var update = find(page, "updateTab");
            compare(scan.infoText, data.info);
            compare(scan.errorText, data.error);
            compare(update.infoText, data.scanError ? "Last update" : "Last update\nUp to date");
            compare(update.errorText, data.scanError ? "Databases are out of date" : "");
        }

        // Nothing but the panel and the help link acts on the no-connection page.
        function test_noConnectionControlsDisabled() {
            var page = create(noConnectionComponent);
            var names = ["scanTab", "updateTab", "reportsButton", "storageButton", "settingsButton", "supportButton"];
            for (var i = 0; i < names.length; ++i) {
                verify(!find(page, names[i]).enabled, names[i]);
                mouseClick(find(page, names[i]));
            }
            compare(stack.pushes, []);
        }

        function test_helpLink_data() {
            return [
                { tag: "main page", component: mainComponent },
                { tag: "no connection", component: noConnectionComponent },
            ];
        }
        function test_helpLink(data) {
            var page = create(data.component);
            mouseClick(find(page, "helpLink"));
            compare(openSpy.count, 1);
            compare(urlHelper.lastLink, onlineHelpLink);
        }

        function test_protectionEmptyState_data() {
            return [
                { tag: "no issues", connected: true, rows: 0, shown: true,
                  text: qsTrId("protection center-There are no issues"), image: "status-ok-green" },
                { tag: "issues", connected: true, rows: 1, shown: false,
                  text: qsTrId("protection center-There are no issues"), image: "status-ok-green" },
                { tag: "no connection", connected: false, rows: 1, shown: true,
                  text: qsTrId("protection center-No connection to the application"), image: "status-critical" },
            ];
        }
        function test_protectionEmptyState(data) {
            serviceConnection.isConnectedToProduct = data.connected;
            if (data.rows > 0)
                FakeProtectionState.initialRows = [issueRow(ProtectionStateModel.ActionStartUpdate, "Update", true)];
            var page = create(protectionComponent);
            compare(page.protectionNoIssues, data.rows === 0);
            compare(find(page, "emptyState").visible, data.shown);
            compare(find(page, "emptyText").textValue, data.text);
            compare(String(find(page, "emptyImage").source), "qrc:/" + data.image);
        }

        // The last issue going away while the page is open shows the empty state.
        function test_lastIssueRemovedShowsEmptyState() {
            FakeProtectionState.initialRows = [issueRow(ProtectionStateModel.ActionStartUpdate, "Update", true),
                                               issueRow(ProtectionStateModel.ActionStorageLink, "", true)];
            var page = create(protectionComponent);
            verify(!find(page, "emptyState").visible);
            FakeProtectionState.current.remove(0);
            verify(!page.protectionNoIssues);
            FakeProtectionState.current.remove(0);
            verify(page.protectionNoIssues);
            verify(find(page, "emptyState").visible);
            FakeProtectionState.current.append(issueRow(ProtectionStateModel.ActionStartScan, "Scan_My_Computer", true));
            verify(!find(page, "emptyState").visible);
        }

        function issueRow(type, task, available) {
            return { issueId: type, issueTitle: "Issue " + type, issueDescription: "What is wrong",
                     actionsType: type, taskName: task, available: available };
        }

        // The one delegate of the page's list, once laid out.
        function onlyDelegate(page) {
            var list = find(page, "issueList");
            tryVerify(function () { return list.count === 1 && list.itemAtIndex(0) !== null; });
            return list.itemAtIndex(0);
        }

        function test_issueActionsByRole_data() {
            var A = ProtectionStateModel;
            return [
                { tag: "storage link, administrator", type: A.ActionStorageLink, role: UserRoles.Admin, available: true, control: "storageLink", enabled: true },
                { tag: "storage link, auditor", type: A.ActionStorageLink, role: UserRoles.Auditor, available: true, control: "storageLink", enabled: true },
                { tag: "storage link, user", type: A.ActionStorageLink, role: UserRoles.User, available: true, control: "storageLink", enabled: false },
                { tag: "start update, user", type: A.ActionStartUpdate, role: UserRoles.User, available: true, control: "updateButton", enabled: true },
                { tag: "start update, auditor", type: A.ActionStartUpdate, role: UserRoles.Auditor, available: true, control: "updateButton", enabled: false },
                { tag: "start update, unavailable", type: A.ActionStartUpdate, role: UserRoles.Admin, available: false, control: "updateButton", enabled: false },
                { tag: "stop update, administrator", type: A.ActionStopUpdate, role: UserRoles.Admin, available: true, control: "updateButton", enabled: true },
                { tag: "stop update, auditor", type: A.ActionStopUpdate, role: UserRoles.Auditor, available: true, control: "updateButton", enabled: false },
                { tag: "start scan, administrator", type: A.ActionStartScan, role: UserRoles.Admin, available: true, control: "startButton", enabled: true },
                { tag: "start scan, user", type: A.ActionStartScan, role: UserRoles.User, available: true, control: "startButton", enabled: false },
                { tag: "start scan, auditor", type: A.ActionStartScan, role: UserRoles.Auditor, available: true, control: "startButton", enabled: false },
                { tag: "start scan, auditor with administrator bit", type: A.ActionStartScan, role: UserRoles.Auditor | UserRoles.Admin, available: true, control: "startButton", enabled: true },
                { tag: "enable, administrator", type: A.ActionEnableComponent, role: UserRoles.Admin, available: true, control: "startButton", enabled: true },
                { tag: "enable, unavailable", type: A.ActionEnableComponent, role: UserRoles.Admin, available: false, control: "startButton", enabled: false },
                { tag: "enable, user", type: A.ActionEnableComponent, role: UserRoles.User, available: true, control: "startButton", enabled: false },
                { tag: "no action", type: A.ActionNone, role: UserRoles.Admin, available: true, control: "", enabled: false },
                { tag: "unknown action", type: A.ActionUnknown, role: UserRoles.Admin, available: true, control: "", enabled: false },
            ];
        }
        // At most one control per row, enabled only for the roles the page offers it to.
        function test_issueActionsByRole(data) {
            serviceConnection.currentUserRole = data.role;
            FakeProtectionState.initialRows = [issueRow(data.type, "Task", data.available)];
            var row = onlyDelegate(create(protectionComponent));
            var controls = ["storageLink", "updateButton", "startButton"];
            for (var i = 0; i < controls.length; ++i) {
                var control = find(row, controls[i]);
                var shown = control.visible && control.parent.visible;
                compare(shown, controls[i] === data.control, controls[i] + " shown");
                if (shown)
                    compare(control.enabled, data.enabled, controls[i] + " enabled");
            }
        }

        function test_issueActionCalls_data() {
            var A = ProtectionStateModel;
            return [
                { tag: "start update", type: A.ActionStartUpdate, task: "Update", control: "updateButton", calls: ["start Update"], pushes: [] },
                { tag: "stop update", type: A.ActionStopUpdate, task: "Update", control: "updateButton", calls: ["stop Update"], pushes: [] },
                { tag: "start scan", type: A.ActionStartScan, task: "Scan_My_Computer", control: "startButton", calls: ["start Scan_My_Computer"], pushes: [] },
                { tag: "enable", type: A.ActionEnableComponent, task: "File_Threat_Protection", control: "startButton", calls: ["start File_Threat_Protection"], pushes: [] },
                { tag: "storage link", type: A.ActionStorageLink, task: "", control: "storageLink", calls: [], pushes: ["Storage"] },
            ];
        }
        function test_issueActionCalls(data) {
            FakeProtectionState.initialRows = [issueRow(data.type, data.task, true)];
            var row = onlyDelegate(create(protectionComponent));
            mouseClick(find(row, data.control));
            compare(FakeProtectionState.calls, data.calls);
            compare(stack.pushes, data.pushes);
        }

        // A start that led nowhere must not be offered again by the same row: the button stays
        // disabled and the label stays, whatever the model says afterwards.
        function test_startScanStaysDisabledAfterClick() {
            FakeProtectionState.initialRows = [issueRow(ProtectionStateModel.ActionStartScan, "Scan_My_Computer", true)];
            var row = onlyDelegate(create(protectionComponent));
            var button = find(row, "startButton");
            verify(!find(row, "showInProgress").visible);
            mouseClick(button);
            mouseClick(button);
            compare(FakeProtectionState.calls, ["start Scan_My_Computer"]);
            verify(!button.enabled);
            verify(find(row, "showInProgress").visible);
            FakeProtectionState.current.setProperty(0, "available", false);
            FakeProtectionState.current.setProperty(0, "available", true);
            verify(!button.enabled);
            verify(find(row, "showInProgress").visible);
        }

        // The update button follows the model: no progress label, no lock.
        function test_updateButtonStaysBound() {
            FakeProtectionState.initialRows = [issueRow(ProtectionStateModel.ActionStartUpdate, "Update", true)];
            var row = onlyDelegate(create(protectionComponent));
            var button = find(row, "updateButton");
            mouseClick(button);
            verify(button.enabled);
            FakeProtectionState.current.setProperty(0, "available", false);
            verify(!button.enabled);
        }

        function test_backButtonPops() {
            var page = create(protectionComponent);
            mouseClick(find(page.header, "back"));
            compare(stack.pushes, ["pop"]);
        }
    }
}
