import QtQuick 2.8
import QtQuick.Window 2.2
import QtTest 1.2
import yr.qt.application.reportsData 1.0
import "../../tests/qml/TestHelpers.js" as Helpers

// Draws the screens of the running scenario, one PNG each in the working folder. A screen is a
// row of `screens`: its file name, the scenario and interface language it is drawn in, the
// pages from the bottom of the stack up (the first is the page the connection gives, the
// others are pushed by name, with `params` for the top one), and optionally `prepare`, run
// before the pages are pushed, and `ready`, run once they stand, to bring the service and the
// page into the state worth seeing (a dialog it returns is drawn in place of the window).
// `stopService` rows are drawn without the service (it is not started again, so such rows go
// last); `popup` rows draw the pop-up window, not the main one.
TestCase {
    id: shots

    name: "Screenshots"
    when: windowShown

    readonly property var screens: [
        { file: "main-ok.png", scenario: "ok", pages: ["MainWindow"] },
        { file: "protection-no-issues.png", scenario: "ok", pages: ["MainWindow", "ProtectionState"] },
        { file: "main-scale-1.25.png", scenario: "ok", pages: ["MainWindow"], scale: 1.25 },
        { file: "no-connection.png", scenario: "ok", pages: ["NoConnection"], stopService: true },

        { file: "main-warning.png", scenario: "warning", pages: ["MainWindow"] },

        { file: "main-critical.png", scenario: "critical", pages: ["MainWindow"] },
        { file: "protection-issues.png", scenario: "critical", pages: ["MainWindow", "ProtectionState"] },

        { file: "no-role.png", scenario: "no-role", pages: ["NoConnection"] },

        { file: "scan-tasks.png", scenario: "demo", pages: ["MainWindow", "ScanTasks"],
          prepare: function () { standin.ctl(["clock", "stepped"]); },
          ready: function (page) {
              moveScan(page, 2);
              expandTask(page, 18);
          } },
        { file: "update-tasks-rollback.png", scenario: "demo", pages: ["MainWindow", "UpdateTasks"],
          prepare: function () {
              standin.ctl(["clock", "stepped"]);
              standin.ctl(["rollback-available", "yes"]);
          },
          ready: function (page) { runUpdateAndRollback(page); } },
        { file: "reports-statistics.png", scenario: "demo", pages: ["MainWindow", "Reports"],
          ready: function (page) {
              var statistics = find(page, "statistics");
              tryVerify(function () { return statistics.visible; }, serviceWait, "the statistics show");
          } },
        { file: "reports-events.png", scenario: "demo", pages: ["MainWindow", "Reports"],
          params: { startupComponentId: 13 },
          ready: function (page) {
              // Every event of the source, newest first: the day's held fewer rows than the view
              // in the first hours of a day, whatever day the picture is drawn on.
              find(page, "periodSelector").selectValue(EventsListModel.All);
              selectEvent(page, 2);
          } },
        { file: "settings-admin.png", scenario: "demo", pages: ["MainWindow", "Settings"],
          ready: function (page) { waitForSwitches(page); } },
        { file: "qrb-statement.png", scenario: "demo", pages: ["MainWindow", "Settings"],
          params: { showQrbEula: true },
          ready: function (page) { return waitForDialog(page, "qrbEulaDialog"); } },
        { file: "qrb-leave.png", scenario: "demo", pages: ["MainWindow", "Settings"],
          ready: function (page) {
              var qrb = null;
              tryVerify(function () {
                  qrb = Helpers.findByName(page, "qrbSwitch");
                  return qrb !== null && qrb.enabled && qrb.checked;
              }, serviceWait, "the network switch is on");
              click(qrb);
              return waitForDialog(page, "confirmationDialog");
          } },
        { file: "storage-objects.png", scenario: "demo", pages: ["MainWindow", "Storage"],
          ready: function (page) { waitForStored(page, "EICAR-Test-File"); } },
        { file: "storage-confirmation.png", scenario: "demo", pages: ["MainWindow", "Storage"],
          ready: function (page) {
              click(waitForStored(page, "EICAR-Test-File"));
              click(find(page, "restoreButton"));
              return waitForDialog(page, "confirmationDialog");
          } },
        { file: "storage-restore-error.png", scenario: "demo", pages: ["MainWindow", "Storage"],
          prepare: function () {
              var items = JSON.parse(standin.ctl(["state"])).product.backup.items;
              var miner = items.filter(function (item) { return item.detectName === "not-a-virus:RiskTool.Linux.Miner.a"; })[0];
              standin.ctl(["backup-fail-restore", String(miner.objectId), "0x80010105"]);
          },
          ready: function (page) {
              click(waitForStored(page, "not-a-virus:RiskTool.Linux.Miner.a"));
              click(find(page, "restoreButton"));
              var dialog = waitForDialog(page, "confirmationDialog");
              mouseClick(find(dialog.footer, "yes"));
              tryCompare(dialog, "visible", false, serviceWait);
              tryVerify(function () {
                  return Helpers.findAll(find(page, "backupList"), function (o) {
                      return o.objectName === "errorLine" && o.visible;
                  }).length === 1;
              }, serviceWait, "the restore's error shows on its row");
          } },
        { file: "support.png", scenario: "demo", pages: ["MainWindow", "Support"],
          ready: function (page) { tryCompare(find(page, "basesDateValue"), "visible", true, serviceWait); } },
        { file: "popup-three-events.png", scenario: "demo", pages: ["MainWindow"], popup: true,
          prepare: function () {
              closePopup();
              standin.ctl(["popups", "on"]);
              ["EICAR-Test-File", "HEUR:Trojan.Script.Generic", "not-a-virus:RiskTool.Linux.Miner.a"].forEach(
                  function (name, i) {
                      standin.ctl(["inject", "ThreatDetected", "DetectType=u32:1", "DetectName=s16:" + name,
                                   "FileName=s16:/home/user/Downloads/sample-" + (i + 1) + ".bin"]);
                  });
          } },

        { file: "storage-empty.png", scenario: "empty", pages: ["MainWindow", "Storage"],
          ready: function (page) { tryCompare(find(page, "emptyText"), "visible", true, serviceWait); } },

        { file: "settings-user.png", scenario: "user", pages: ["MainWindow", "Settings"],
          prepare: function () {
              // As in demo: every component there and running, so only the role holds the switches.
              for (var slot = 0; slot < 16; ++slot)
                  standin.ctl(["component", String(slot), "1", "on"]);
          },
          ready: function (page) { waitForSwitches(page); } },

        { file: "support-policy.png", scenario: "policy", pages: ["MainWindow", "Support"],
          prepare: function () { standin.ctl(["policy-details", "Office", "0", "Sales", "Laptops", "Travel"]); },
          ready: function (page) {
              tryCompare(find(page, "policyProfilesValue"), "visible", true, serviceWait);
          } },
    ]
    readonly property int serviceWait: 20000
    property string scenario: ""
    property var shell: null
    property var window: null
    property var stack: null
    property var stackImpl: null
    // Where the screen's click() calls landed, on the screen.
    property var clicked: []

    property Component __loaderComponent: Component { Loader { source: "qrc:/main.qml" } }

    function find(item, name) {
        // Models are no items: those only the object tree holds.
        var found = Helpers.findByName(item, name) || findChild(item, name);
        verify(found, name);
        return found;
    }
    // Also through resources, where the shell keeps its pop-up window.
    function findObject(object, name) {
        if (object.objectName === name)
            return object;
        var lists = [object.children || [], object.resources || [], object.data || []];
        for (var l = 0; l < lists.length; ++l)
            for (var i = 0; i < lists[l].length; ++i) {
                var found = findObject(lists[l][i], name);
                if (found)
                    return found;
            }
        return null;
    }
    // The window's root item, so dialogs in its overlay are drawn too.
    function rootOf(item) {
        while (item.parent)
            item = item.parent;
        return item;
    }

    // Idle: the names wanted, no transition running, the models' first answers drawn.
    function waitForIdle(pages) {
        tryVerify(function () { return JSON.stringify(stack.currentItemName) === JSON.stringify(pages); },
                  serviceWait, "pages " + JSON.stringify(pages));
        tryCompare(stackImpl, "busy", false, serviceWait);
        var panel = Helpers.findByName(stackImpl.currentItem, "statusIndicator");
        if (panel) {
            var pictures = ["bgPicture", "bgPictureWarn", "bgPictureCrit"].map(function (name) {
                return Helpers.findByName(panel, name);
            }).filter(function (picture) { return picture !== null; });
            // The state's own picture alone, faded in: a check for opacities of 0 and 1 alone
            // passed just as a change of level began, and drew the level's colour on the old
            // level's picture.
            var shownIn = { "Critical": "bgPictureCrit", "Warning": "bgPictureWarn", "OK": "bgPicture" };
            tryVerify(function () {
                var shown = shownIn[panel.state];
                return shown !== undefined && pictures.every(function (picture) {
                    return picture.opacity === (picture.objectName === shown ? 1 : 0);
                });
            }, serviceWait, "the panel's level is known and its picture has faded in");
        }
        waitForFrame(window);
    }

    // A frame of win drawn from now on. waitForRendering alone waits for a frame the window may
    // have no reason to draw, and then gives up after 5 s without a word.
    function waitForFrame(win) {
        win.update();
        verify(waitForRendering(win.contentItem, serviceWait), "a frame of " + win);
    }

    // What is not drawn whole yet under root: a list with a transition under way, or a row in
    // a list's window below full opacity, itself or any item above it. The lists fade their rows
    // in (the storage confirmation's for 450 ms), and a row caught in its fade was drawn faint.
    // Nor a control between two states: the icons of a button cross-fade as it is enabled or
    // disabled, hovered or left, and the pop-up's arrows were drawn half way. Nor one that still
    // counts the pointer over it, which lies off every window.
    function unsettled(root) {
        var bad = [];
        Helpers.findAll(root, function (o) { return o.transitions !== undefined && o.visible; }).forEach(function (item) {
            var name = item.objectName || String(item);
            for (var up = item.parent; up && !item.objectName && up !== root; up = up.parent) {
                if (up.objectName) {
                    name += " in " + up.objectName;
                    break;
                }
            }
            for (var t = 0; t < item.transitions.length; ++t)
                if (item.transitions[t].running)
                    bad.push(name + ": its change to state \"" + item.state + "\" runs");
            if (item.containsMouse === true || item.hovered === true)
                bad.push(name + ": hovered");
        });
        var transitions = ["populate", "add", "addDisplaced", "move", "moveDisplaced", "remove", "removeDisplaced",
                           "displaced"];
        var lists = Helpers.findAll(root, function (o) {
            return o.itemAtIndex !== undefined && o.contentItem !== undefined && o.visible;
        });
        lists.forEach(function (list) {
            var name = list.objectName || String(list);
            transitions.forEach(function (kind) {
                if (list[kind] && list[kind].running)
                    bad.push(name + ": its " + kind + " transition runs");
            });
            for (var i = 0; i < list.count; ++i) {
                var row = list.itemAtIndex(i);
                if (!row || !row.visible || row.y + row.height <= list.contentY || row.y >= list.contentY + list.height)
                    continue;
                for (var drawn = row; drawn; drawn = drawn.parent) {
                    if (drawn.opacity !== 1) {
                        bad.push(name + ": row " + i + (drawn === row ? "" : " (" + drawn + ")") + " at opacity "
                                 + drawn.opacity);
                        break;
                    }
                }
            }
        });
        return bad;
    }
    function waitForSettled(root) {
        var bad = unsettled(root);
        for (var waited = 0; bad.length > 0 && waited < serviceWait; waited += 50) {
            wait(50);
            bad = unsettled(root);
        }
        verify(bad.length === 0, "not drawn whole: " + bad.join("; "));
    }

    function waitForDialog(page, name) {
        var dialog = null;
        for (var i = 0; i < page.contentData.length; ++i)
            if (page.contentData[i].objectName === name)
                dialog = page.contentData[i];
        verify(dialog, name);
        tryCompare(dialog, "visible", true, serviceWait);
        tryCompare(dialog, "opacity", 1, serviceWait);
        waitForSettled(dialog.contentItem);
        waitForFrame(dialog);
        return dialog;
    }

    function waitForSwitches(page) {
        tryVerify(function () {
            var list = Helpers.findByName(page, "settingsList");
            return list && list.count > 0 && Helpers.findByName(page, "itemSwitch") !== null;
        }, serviceWait, "the settings are listed");
    }

    // The check box of the storage row with the threat name, once the list shows it.
    function waitForStored(page, detectName) {
        var box = null;
        tryVerify(function () {
            var boxes = Helpers.findAll(find(page, "backupList"), function (o) {
                return o.objectName === "rowCheckBox" && o.visible && o.text === detectName;
            });
            box = boxes.length === 1 ? boxes[0] : null;
            return box !== null;
        }, serviceWait, detectName + " is stored");
        return box;
    }

    function taskRow(list, taskId) {
        for (var i = 0; i < list.count; ++i)
            if (Number(list.model.data(list.model.index(i, 0), 259)) === taskId)
                return list.itemAtIndex(i);
        return null;
    }

    // The state of the service's task taskId as its control command dumps it; -1 when absent.
    function serviceTaskState(taskId) {
        var tasks = JSON.parse(standin.ctl(["state"])).tasks.list;
        for (var i = 0; i < tasks.length; ++i)
            if (tasks[i].id === taskId)
                return tasks[i].state;
        return -1;
    }

    // The running scan taskId some way along, its bar showing it.
    function moveScan(page, taskId) {
        var list = find(page, "taskListView");
        tryVerify(function () { return taskRow(list, taskId) !== null; }, serviceWait, "task " + taskId + " is listed");
        standin.ctl(["step", "20"]);
        tryVerify(function () {
            var row = taskRow(list, taskId);
            var bar = row ? Helpers.findByName(row, "progressBar") : null;
            return bar !== null && bar.value > 0 && bar.opacity === 1;
        }, serviceWait, "task " + taskId + " moves");
    }

    // The scan list as the service's tasks stand, with taskId opened to its details.
    function expandTask(page, taskId) {
        var list = find(page, "taskListView");
        var expander = null;
        tryVerify(function () {
            var row = taskRow(list, taskId);
            expander = row ? Helpers.findByName(row, "expander") : null;
            return expander !== null && expander.visible;
        }, serviceWait, "task " + taskId + " can be expanded");
        click(find(expander, "chevron"));
        tryVerify(function () {
            var row = taskRow(list, taskId);
            var layout = row ? Helpers.findByName(row, "progressLayout") : null;
            return layout !== null && layout.visible;
        }, serviceWait, "task " + taskId + " shows its details");
    }

    // The update run to its end, then its rollback, so the row tells how the rollback went.
    function runUpdateAndRollback(page) {
        var list = find(page, "taskListView");
        var button = null;
        tryVerify(function () {
            var row = taskRow(list, 6);
            button = row ? Helpers.findByName(row, "startStopButton") : null;
            return button !== null && button.visible && button.enabled;
        }, serviceWait, "the update can be started");
        // The click's command reaches the service later, from the model's worker: the clock
        // moves only once the update runs.
        click(button);
        tryVerify(function () { return serviceTaskState(6) === 1; }, serviceWait, "the update runs");
        standin.ctl(["step", "6"]);
        var link = null;
        tryVerify(function () {
            var row = taskRow(list, 6);
            link = row ? Helpers.findByName(row, "rollbackLink") : null;
            return link !== null && link.visible && link.linkValue.length > 0;
        }, serviceWait, "the rollback is offered");
        click(link);
        tryVerify(function () { return serviceTaskState(7) === 1; }, serviceWait, "the rollback runs");
        standin.ctl(["step", "4"]);
        tryVerify(function () {
            var row = taskRow(list, 6);
            var status = row ? Helpers.findByName(row, "rollbackStatus") : null;
            return status !== null && status.visible && status.textValue.length > 0;
        }, serviceWait, "the rollback's end is told");
    }

    // The list's reading over: no read under way and the busy indicator below the rows stopped
    // and faded out. It stays on for a while after a read (and through the next, when the page
    // asks for one at once), so rows all there were drawn with it below them.
    function waitForEventsRead(page) {
        var model = find(page, "eventsListModel");
        var indicator = find(page, "footerIndicator");
        tryVerify(function () {
            return !model.isDataLoading && !indicator.running
                   && (!indicator.visible || !indicator.contentItem || indicator.contentItem.opacity === 0);
        }, serviceWait, "the events are read and the busy indicator is gone");
    }

    function selectEvent(page, index) {
        var rows = find(page, "eventsListView");
        tryVerify(function () { return rows.count > index; }, serviceWait, "events listed");
        waitForEventsRead(page);
        rows.currentIndex = index;
        tryCompare(find(page, "detailsPane"), "visible", true, serviceWait);
        waitForEventsRead(page);
    }

    // A user's click. The control it lands on stays hovered after it (the test's mouse events
    // never tell it that the mouse went), so before each picture of the screen the screen's
    // pointer passes over where it landed and leaves: see leaveClicked().
    function click(item) {
        var at = centreOf(item);
        var last = clicked[clicked.length - 1];
        if (!last || last.x !== at.x || last.y !== at.y || last.item !== item)
            clicked.push({ x: at.x, y: at.y, item: item });
        mouseClick(item);
    }
    function centreOf(item) {
        var at = item.mapToGlobal(item.width / 2, item.height / 2);
        return { x: Math.round(at.x), y: Math.round(at.y) };
    }
    // The screen's pointer in its top right corner, where no window drawn lies. Each move goes
    // somewhere else: xdotool's --sync waits 15 s for a move that moves nothing.
    function parkPointer() {
        desktop.xdotool(["mousemove", "--sync", String(Screen.width - 1), "0"]);
    }
    // The controls the screen clicked shown at rest: the pointer over each, where it landed and
    // where the control is now (a row kept as the list changes may have moved it), then away.
    // The pointer stays parked while nothing was clicked.
    function leaveClicked() {
        if (clicked.length === 0)
            return;
        var moveTo = function (at) { desktop.xdotool(["mousemove", "--sync", String(at.x), String(at.y)]); };
        clicked.forEach(function (at) {
            moveTo(at);
            // A control destroyed since reads as not visible.
            if (at.item.visible === true && at.item.width > 0) {
                var now = centreOf(at.item);
                // Within the screen: a move clamped to where the pointer already is would wait.
                if ((now.x !== at.x || now.y !== at.y) && now.x >= 0 && now.y >= 0 && now.x < Screen.width
                        && now.y < Screen.height)
                    moveTo(now);
            }
        });
        parkPointer();
    }

    // The picture of win at the window's own size, settled: a window the screen's usable area
    // cuts is drawn with scroll bars, its controls partly out of reach.
    function drawWindow(win, file) {
        var root = rootOf(win.contentItem);
        leaveClicked();
        verify(win.width < Screen.desktopAvailableWidth && win.height < Screen.desktopAvailableHeight,
               file + ": the window (" + win.width + " x " + win.height + ") is smaller than the screen's usable area ("
               + Screen.desktopAvailableWidth + " x " + Screen.desktopAvailableHeight + "), so nothing cut it");
        waitForSettled(root);
        waitForFrame(win);
        var saved = null;
        verify(root.grabToImage(function (result) { saved = result.saveToFile(file); }));
        tryVerify(function () { return saved !== null; }, serviceWait);
        verify(saved, file);
        console.info("wrote " + file);
    }

    // The pop-up window emptied of what earlier screens left queued; closing drops the queue.
    function closePopup() {
        var popupWindow = findObject(shell, "popupWindow");
        verify(popupWindow, "popupWindow");
        if (popupWindow.visible) {
            click(find(popupWindow.contentItem, "popupClose"));
            tryCompare(popupWindow, "visible", false, serviceWait);
        }
        return popupWindow;
    }

    function drawPopup(screen) {
        var popupWindow = findObject(shell, "popupWindow");
        tryCompare(popupWindow, "visible", true, serviceWait);
        tryCompare(find(popupWindow.contentItem, "popupCounter"), "textValue", "1/3", serviceWait);
        // In its corner, where the pointer passes over its close button.
        tryCompare(popupWindow, "x", popupWindow.desirableX, serviceWait);
        drawWindow(popupWindow, screen.file);
        closePopup();
    }

    function draw(screen) {
        if (screen.stopService) {
            standin.stop();
            tryCompare(serviceConnection, "isConnectedToProduct", false, serviceWait);
        }
        if (screen.scale) {
            localSettings.scale = screen.scale;
            window.width = window.minimumWidth;
            window.height = window.minimumHeight;
        }
        waitForIdle([screen.pages[0]]);
        if (screen.prepare)
            screen.prepare();
        for (var p = 1; p < screen.pages.length; ++p) {
            if (p === screen.pages.length - 1 && screen.params)
                stack.pushWithParams(screen.pages[p], screen.params);
            else
                stack.push(screen.pages[p]);
        }
        waitForIdle(screen.pages);
        // A dialog is a window of its own: drawn alone, then closed without an answer.
        var dialog = null;
        if (screen.ready) {
            dialog = screen.ready(stackImpl.currentItem) || null;
        }
        if (screen.popup) {
            drawPopup(screen);
        } else if (dialog) {
            drawWindow(dialog, screen.file);
            dialog.close();
            tryCompare(dialog, "visible", false, serviceWait);
            // A modal dialog keeps the pointer's passing from the window below it.
            leaveClicked();
        } else {
            // At the size the pages are laid out for, so no scroll bar shows.
            compare(window.width + " x " + window.height,
                    localSettings.mainWindowMinimumWidth + " x " + localSettings.mainWindowMinimumHeight,
                    screen.file + ": the main window at its minimum size");
            drawWindow(window, screen.file);
        }
        clicked = [];
        while (stack.currentItemName.length > 1)
            stack.pop();
        if (screen.scale) {
            localSettings.scale = 1;
            window.width = window.minimumWidth;
            window.height = window.minimumHeight;
        }
    }

    function test_screens() {
        scenario = JSON.parse(standin.ctl(["state"])).scenario;
        var mine = screens.filter(function (screen) {
            return screen.scenario === scenario && (screen.language || "en") === language;
        });
        verify(mine.length > 0, "screens of scenario " + scenario + " in " + language);
        // As saved by an earlier run: the statement dialog is as high as the main window.
        localSettings.mainWindowWidth = localSettings.mainWindowMinimumWidth;
        localSettings.mainWindowHeight = localSettings.mainWindowMinimumHeight;
        var loader = createTemporaryObject(__loaderComponent, null);
        verify(loader && loader.item);
        shell = loader.item;
        window = findObject(shell, "window");
        verify(window);
        stack = find(window.contentItem, "stack");
        stackImpl = find(window.contentItem, "stackImpl");
        // Off the window before it shows, so no control under it is drawn hovered.
        parkPointer();
        window.openWindowForUser();
        tryCompare(window, "visible", true);
        tryCompare(serviceConnection, "isConnectedToProduct", true, serviceWait);
        for (var s = 0; s < mine.length; ++s)
            draw(mine[s]);
    }
}
