import QtQuick 2.8
import QtTest 1.1
import yr.qt.userRoles 1.0
import "qrc:/"
import "qrc:/CommonConstants.js" as CommonConstants
import "qrc:/CommonFunctions.js" as FunctionsLib
import "TestHelpers.js" as Helpers

Item {
    id: root
    width: 800
    height: 600

    Component { id: scanPage; ScanTasks { width: 800; height: 600 } }
    Component { id: updatePage; UpdateTasks { width: 800; height: 600 } }

    TextMetrics { id: labelMetrics }

    TestCase {
        name: "TaskPages"
        when: windowShown

        function cleanup() {
            serviceConnection.currentUserRole = UserRoles.Admin;
        }

        // The page, its model with the given rows, and the list laid out.
        function open(component, rows) {
            var page = createTemporaryObject(component, root);
            verify(page);
            var list = Helpers.findByName(page, "taskListView");
            for (var i = 0; i < rows.length; ++i)
                list.model.addTask(rows[i]);
            tryCompare(list, "count", rows.length);
            waitForRendering(page);
            return { page: page, list: list, model: list.model };
        }
        function inRow(opened, row, name) {
            var delegate = null;
            var delegates = Helpers.findAll(opened.list.contentItem, function (o) { return o.isCanBeStarted !== undefined; });
            for (var i = 0; i < delegates.length; ++i)
                if (delegates[i].y >= 0 && delegates[i].isDefaultUpdateTask !== undefined && indexOf(opened, delegates[i]) === row)
                    delegate = delegates[i];
            verify(delegate, "no delegate for row " + row);
            return name ? Helpers.findByName(delegate, name) : delegate;
        }
        function indexOf(opened, delegate) {
            return opened.list.indexAt(delegate.x + 1, delegate.y + 1);
        }

        // What the start/stop button offers by role and state: a role that may not act never
        // gets one, and the states that are passing through do not take a click.
        function test_startStopButton_data() {
            var S = { starting: 0, started: 1, suspended: 3, stopping: 5, stopped: 6, unknown: 7 };
            return [
                { tag: "admin, stopped", role: UserRoles.Admin, state: S.stopped, visible: true, text: "button-Start", enabled: true, call: "start 2" },
                { tag: "user, running", role: UserRoles.User, state: S.started, visible: true, text: "button-Stop", enabled: true, call: "stop 2" },
                { tag: "admin, starting", role: UserRoles.Admin, state: S.starting, visible: true, text: "button-Start", enabled: false, call: "" },
                { tag: "admin, stopping", role: UserRoles.Admin, state: S.stopping, visible: true, text: "button-Stop", enabled: false, call: "" },
                { tag: "admin, unknown", role: UserRoles.Admin, state: S.unknown, visible: false, text: "", enabled: false, call: "" },
                { tag: "auditor, stopped", role: UserRoles.Auditor, state: S.stopped, visible: false, text: "", enabled: false, call: "" },
                { tag: "auditor, running", role: UserRoles.Auditor, state: S.started, visible: false, text: "", enabled: false, call: "" },
                { tag: "no role, stopped", role: 0, state: S.stopped, visible: false, text: "", enabled: false, call: "" },
            ];
        }
        function test_startStopButton(data) {
            serviceConnection.currentUserRole = data.role;
            var opened = open(scanPage, [{ taskId: 2, currentState: data.state, progressInfo: "line" }]);
            var button = inRow(opened, 0, "startStopButton");
            compare(button.visible, data.visible);
            if (!data.visible)
                return;
            compare(button.text, data.text);
            compare(button.enabled, data.enabled);
            mouseClick(button);
            compare(opened.model.calls.join(","), data.call);
        }

        // A result shown as an error must look like one.
        function test_resultColour_data() {
            return [
                { tag: "error", isError: true, colour: CommonConstants.errorTextColor },
                { tag: "plain", isError: false, colour: CommonConstants.taskDelegateText2Color },
            ];
        }
        function test_resultColour(data) {
            var opened = open(scanPage, [{ summary: "Last start", resultInfo: "Threat detected", resultIsError: data.isError }]);
            var result = inRow(opened, 0, "resultLabel");
            verify(result.visible);
            compare(result.tt.text, "Threat detected");
            verify(Qt.colorEqual(result.tt.color, data.colour));
            compare(inRow(opened, 0, "summaryLabel").tt.text, "Last start ");
        }

        // The row follows the model: progress, state and summary as they are published.
        function test_rowFollowsModel() {
            var opened = open(scanPage, [{ currentState: 1, progressValue: 10, summary: "Running" }]);
            compare(inRow(opened, 0, "progressBar").value, 10);
            compare(inRow(opened, 0, "progressBar").opacity, 1);
            compare(inRow(opened, 0, "startStopButton").text, "button-Stop");
            opened.model.setProperty(0, "progressValue", 60);
            tryCompare(inRow(opened, 0, "progressBar"), "value", 60);
            opened.model.setProperty(0, "currentState", 6);
            opened.model.setProperty(0, "summary", "Last start time");
            tryCompare(inRow(opened, 0, "startStopButton"), "text", "button-Start");
            compare(inRow(opened, 0, "progressBar").opacity, 0);
            compare(inRow(opened, 0, "summaryLabel").tt.text, "Last start time");
        }

        // The delete cross is no right of its own: an auditor's click reaches the model (and the
        // service decides); the row goes only when the model removes it.
        function test_deleteAsAuditor() {
            serviceConnection.currentUserRole = UserRoles.Auditor;
            var opened = open(scanPage, [{ taskId: 40, cannotBeDeleted: false, currentState: 6 }]);
            var cross = inRow(opened, 0, "deleteArea");
            verify(cross.visible);
            mouseClick(cross);
            compare(opened.model.calls.join(","), "delete 40");
            compare(opened.list.count, 1);
        }

        // A running task or one that cannot be deleted has no cross.
        function test_noDeleteCross_data() {
            return [
                { tag: "running", state: 1, cannotBeDeleted: false },
                { tag: "protected", state: 6, cannotBeDeleted: true },
            ];
        }
        function test_noDeleteCross(data) {
            var opened = open(scanPage, [{ currentState: data.state, cannotBeDeleted: data.cannotBeDeleted }]);
            compare(inRow(opened, 0, "deleteArea").visible, false);
        }

        // The rollback link acts only while a rollback is possible; its outcome shows below it.
        function test_rollbackLink() {
            var opened = open(updatePage, [{ taskId: 6, taskReportType: 14, showFullInfo: true }]);
            var link = inRow(opened, 0, "rollbackLink");
            verify(link.visible);
            mouseClick(link);
            compare(opened.model.calls.join(","), "");
            opened.model.isRollbackAvailable = true;
            mouseClick(link);
            compare(opened.model.calls.join(","), "rollback");
            compare(inRow(opened, 0, "rollbackStatus").visible, false);
            opened.model.rollbackStatus = "reports-Database rollback completed";
            verify(inRow(opened, 0, "rollbackStatus").visible);
        }

        // Expanding writes the row's flag; a row without details cannot be expanded.
        function test_expand() {
            var opened = open(scanPage, [{ taskId: 2, progressInfo: "objects scanned: 5" }, { taskId: 18 }]);
            var expander = inRow(opened, 0, "expander");
            verify(expander.visible);
            mouseClick(expander);
            tryCompare(opened.model.get(0), "showFullInfo", true);
            tryVerify(function () { return inRow(opened, 0, "progressLayout").visible; });
            compare(inRow(opened, 1, "expander").visible, false);
            compare(inRow(opened, 1, "headerArea").enabled, false);
        }

        // What the row's name shows, in the label's own font: the template with the path put in,
        // middle folders giving way to "..." as the reference fit does it at the room the header
        // leaves; the label never wider than that room.
        function checkFittedName(delegate, template, path) {
            var name = Helpers.findByName(delegate, "taskName");
            var header = Helpers.findByName(delegate, "taskHeader");
            var room = header.width - Helpers.findByName(delegate, "deleteArea").width
                    - Helpers.findByName(delegate, "expander").width;
            labelMetrics.font = name.tt.font;
            var expected = Helpers.referenceElidePath(template, path, labelMetrics, room);
            compare(name.textValue, expected.text);
            compare(name.width, Math.min(expected.width, room));
            return name;
        }
        function deepPath(folders) {
            var path = "";
            for (var i = 0; i < folders; ++i)
                path += "/folder" + i;
            return path + "/eicar.com";
        }

        function test_nameFitted_data() {
            return [
                { tag: "short path shown whole", nameTemplate: "Custom scan of %1", path: "/home/user/file" },
                { tag: "deep path loses middle folders", nameTemplate: "Custom scan of %1", path: deepPath(40) },
                { tag: "a thousand folders", nameTemplate: "Custom scan of %1 and more", path: deepPath(1000) },
                { tag: "no path", nameTemplate: "Full Scan", path: "" },
            ];
        }
        function test_nameFitted(data) {
            var opened = open(scanPage, [{ nameTemplate: data.nameTemplate, path: data.path }]);
            var name = checkFittedName(inRow(opened, 0), data.nameTemplate, data.path);
            verify(name.textValue.indexOf("eicar.com") >= 0 || data.path.indexOf("eicar.com") < 0,
                   "the file name is kept: " + name.textValue);
        }

        // A row was fitted when it was made, before the layout gave it a width: against no room
        // at all, which stripped every folder and, for a thousand folders, froze the page; then
        // fitted again. It is fitted once, at the width the layout gives it, and not again when
        // that width changes later.
        function test_nameFittedOnceWidthIsKnown() {
            var rooms = [];
            var elide = FunctionsLib.elidePath;
            FunctionsLib.elidePath = function (template, path, metrics, room) {
                rooms.push(room);
                return elide(template, path, metrics, room);
            };
            try {
                var path = deepPath(200);
                var opened = open(scanPage, [{ nameTemplate: "Custom scan of %1", path: path }]);
                var delegate = inRow(opened, 0);
                var header = Helpers.findByName(delegate, "taskHeader");
                compare(rooms, [header.width - Helpers.findByName(delegate, "deleteArea").width
                                - Helpers.findByName(delegate, "expander").width]);
                verify(rooms[0] > 0);
                checkFittedName(delegate, "Custom scan of %1", path);
                var laidOut = header.width;
                opened.page.width = 600;
                tryVerify(function () { return header.width !== laidOut; }, 5000, "the header follows the page");
                waitForRendering(opened.page);
                compare(rooms.length, 1);
            } finally {
                FunctionsLib.elidePath = elide;
            }
        }

        // Names and paths from outside stay text.
        function test_nameIsPlainText() {
            var opened = open(scanPage, [{ nameTemplate: "Scan <b>%1</b>", path: "/tmp/<i>x</i>" }]);
            var name = inRow(opened, 0, "taskName");
            compare(name.tt.textFormat, Text.PlainText);
            compare(name.tt.text, "Scan <b>/tmp/<i>x</i></b>");
        }
    }
}
