import QtQuick 2.15
import QtQuick.Controls 2.1
import QtQuick.Window 2.3
import QtQml.Models 2.2
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as Functions

// A clipped list with the interface's scroll bar that stops hard at its ends; rows fade in and
// out.
ListView {
    id: list

    property bool scrollShift: false
    // Rows below a removed one are sliding into place. The list cannot place them again before
    // the slide ends, so a row whose height changes meanwhile keeps its old height until then
    // (StorageItemDelegate), when the list places the rows below it by the new one.
    readonly property bool sliding: removeDisplaced !== null && removeDisplaced.running

    // The model's roles (role numbers) that together tell its rows apart, where the rows have
    // such: after the model's reset the focused row is found again by them, not by its place.
    property var keyRoles: []

    // The window whose focus the list follows. Tab and Shift+Tab go through the list's header,
    // rows and footer in the model's order, the way they read: the list makes the rows beyond its
    // edges a piece at a time and a row it dropped while scrolling anew, after the others, so the
    // window's own order ran through the rows as they were made and never reached one not made
    // yet. A control the focus comes to is scrolled into sight with its row, so its focus shows.
    // The focused control keeps the focus, its frame as it was, when rows come and go around it:
    // the view hands the focus to its current row whenever the rows before that one change (and
    // to the first row when the first rows arrive), which took it from the control. A row made
    // anew (the model reset) gets the focus back, and where the focused row goes, the row that
    // takes its place (the one before, at the end) gets it.
    readonly property Window __window: Window.window

    function showFocused(item) {
        var row = null;
        for (var up = item; up && up !== list; up = up.parent) {
            // A header that stays on top is always in sight.
            if (up === list.headerItem && list.headerPositioning !== ListView.InlineHeader)
                return;
            if (up.parent === list.contentItem)
                row = up;
        }
        if (!row || row === item && item === list.currentItem)
            return;
        // A row sliding into place is not where it stays: measured now, the list scrolled by the
        // way the row still had to go, and rows that stayed went out of sight.
        if (sliding) {
            __showWhenPlaced = item;
            return;
        }
        // Rows pass under a header that stays on top.
        var firstInSight = list.headerItem && list.headerPositioning !== ListView.InlineHeader ? list.headerItem.height : 0;
        var ringRoom = Math.ceil((CommonConstants.YrFocusRingGap + CommonConstants.YrFocusRingWidth) * localSettings.scale);
        var shown = row.height + 2 * ringRoom <= list.height - firstInSight ? row : item;
        var top = shown.mapToItem(list, 0, 0).y - ringRoom;
        var shift = Math.max(0, top + shown.height + 2 * ringRoom - list.height);
        if (top - shift < firstInSight)
            shift = top - firstInSight;
        var y = Math.max(list.originY, Math.min(list.contentY + shift, list.originY + list.contentHeight - list.height));
        if (y !== list.contentY)
            list.contentY = y;
        __shown = item;
        __shownAt = list.contentY;
    }
    // The control last scrolled into sight, and where that left the list. While nothing else moves
    // the list, it stays in sight as rows settle their heights: rows made anew (the model reset)
    // grew once their text was laid out, and took a row shown at the list's end out of sight.
    property Item __shown: null
    property real __shownAt: 0
    onContentHeightChanged: {
        if (__shown && __shown.activeFocus && contentY === __shownAt)
            Qt.callLater(__showAgain);
    }
    function __showAgain() {
        if (__shown && __shown.activeFocus && contentY === __shownAt)
            showFocused(__shown);
    }

    // The part of the list (its header, a row or its footer) that item lies in, or null.
    function __partOf(item) {
        var part = null;
        for (var up = item; up; up = up.parent) {
            if (up === list)
                return part;
            if (up.parent === list.contentItem)
                part = up;
        }
        return null;
    }
    // Where a part stands in the model's order: -1 the header, the rows by index, count the
    // footer; -2 for a section or a row on its way out.
    function __placeOf(part) {
        if (part === list.headerItem)
            return -1;
        if (part === list.footerItem)
            return list.count;
        var index = part.DelegateModel.itemsIndex;
        return index >= 0 ? index : -2;
    }
    // The part at place, a row made at once (in sight) where the list has not made it yet: a row
    // being made beyond the edges, its bindings not yet applied, is finished.
    function __partAt(place) {
        if (place < 0)
            return list.headerItem;
        if (place >= list.count)
            return list.footerItem;
        var row = list.itemAtIndex(place);
        if (!row) {
            list.positionViewAtIndex(place, ListView.Contain);
            row = list.itemAtIndex(place);
        }
        return row;
    }
    // The controls of part that Tab stops at, in their order.
    function __stopsIn(part) {
        var stops = [];
        if (!part || !part.visible || !part.enabled)
            return stops;
        for (var next = part.nextItemInFocusChain(true); next && next !== part && stops.indexOf(next) < 0
             && list.__partOf(next) === part; next = next.nextItemInFocusChain(true)) {
            stops.push(next);
        }
        return stops;
    }
    // The stop after (forward) or before the k-th stop of the part at place, in the model's
    // order; null past the list's end.
    function __stopNextTo(place, stops, k, forward) {
        var step = forward ? 1 : -1;
        if (k + step >= 0 && k + step < stops.length)
            return stops[k + step];
        for (var p = place + step; p >= -1 && p <= list.count; p += step) {
            var found = __stopsIn(__partAt(p));
            if (found.length > 0)
                return found[forward ? 0 : found.length - 1];
        }
        return null;
    }
    function __contains(item) {
        for (var up = item; up; up = up.parent) {
            if (up === list)
                return true;
        }
        return false;
    }
    // Where Tab (forward) or Shift+Tab from previous goes, where the window sent it to item;
    // null where the list has no say. From the list itself, where the focus fell with a row made
    // anew before it came back, Tab goes on from the control that had it.
    function __tabTarget(item, previous, forward) {
        var from = previous ? __partOf(previous) : null;
        var stops = from ? __stopsIn(from) : [];
        var k = stops.indexOf(previous);
        var standing = __standingFor(previous);
        if (standing) {
            // From the control that cannot take the focus, which is no stop: between the stops of
            // its part before it and those after it.
            from = __focusedRow;
            stops = __stopsIn(from);
            var after = 0;
            while (after < stops.length && Functions.precedes(stops[after], standing))
                ++after;
            k = forward ? after - 1 : after;
        } else if (__refocusDue && __focusLost(previous) && __focusedPlace >= 0 && list.count > 0) {
            __refocusDue = false;
            from = __partAt(Math.min(__focusedPlace, list.count - 1));
            stops = __stopsIn(from);
            k = Math.min(__focusedStop, stops.length - 1);
        }
        var entering = !standing && k < 0 && __partOf(item) !== null;
        if (!standing && k < 0 && !entering)
            return null;
        // The first control beyond the list the way Tab goes, found before the list makes rows
        // to look for a stop: scrolling may take away the rows item and its neighbours lie in.
        var beyond = item;
        for (var steps = 0; beyond && __contains(beyond) && steps < 10000; ++steps)
            beyond = beyond.nextItemInFocusChain(forward);
        var y = list.contentY;
        var target = !entering ? __stopNextTo(__placeOf(from), stops, k, forward)
                               : forward ? __stopNextTo(-2, [], 0, true) : __stopNextTo(list.count + 1, [], 0, false);
        if (target)
            return target;
        // Out of the list, the list where it was.
        list.contentY = y;
        return beyond;
    }
    // The frame of control in part, which tells whether the keyboard gave it its focus.
    function __ringOf(control, part) {
        var items = [part];
        while (items.length > 0) {
            var at = items.shift();
            if (at.control === control && at.byKeyboard !== undefined)
                return at;
            for (var i = 0; i < at.children.length; ++i)
                items.push(at.children[i]);
        }
        return null;
    }
    // The focus to target, for the window's choice from.
    function __steer(target, reason, from) {
        __steering = true;
        __steeredFrom = from;
        __steeredTo = target;
        __steeredReason = reason;
        target.forceActiveFocus(reason);
        __steering = false;
        Qt.callLater(__forgetSteer);
    }
    function __forgetSteer() {
        __steeredFrom = null;
        __steeredTo = null;
    }
    // Whether the focus on item is one the list's changes left there, not the user: on the list
    // itself, on a part of it that is no stop (a row the view made current), or on the control of
    // a row that leaves.
    function __focusLost(item) {
        if (!item || !__contains(item))
            return false;
        if (item === list || item === __leavingControl)
            return true;
        var part = __partOf(item);
        return part !== null && __stopsIn(part).indexOf(item) < 0;
    }
    // The focused control, where the focus on item stands for it (YrFocusRing): on it hidden, or
    // around it disabled (its request runs); null otherwise. Read when the focus moves as well,
    // while the items around the control are told one by one that they are disabled.
    function __standingFor(item) {
        var control = __focusedControl;
        if (!item || !control || !__focusedRow || __partOf(control) !== __focusedRow)
            return null;
        var around = false;
        var disabled = false;
        for (var up = control; up; up = up.parent) {
            disabled = disabled || !up.enabled;
            around = around || up === item;
        }
        return around && (disabled || !control.visible) ? control : null;
    }
    // The focused control, where it is still in the list and can take the focus.
    function __keptControl() {
        var control = __focusedControl;
        if (!control || !__focusedRow || __partOf(control) !== __focusedRow || !control.visible || !control.enabled)
            return null;
        return __stopsIn(__focusedRow).indexOf(control) >= 0 ? control : null;
    }
    // The focused row leaves or is made anew: the focus goes to the row at place once the list
    // has placed its rows, never back to the leaving control (the view frees it).
    function __leave(place) {
        __leavingControl = __focusedControl;
        __focusedControl = null;
        __focusedRow = null;
        __focusedPlace = place;
        __refocusDue = true;
    }
    function __focusReason() {
        return __focusedByKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason;
    }
    // The focus back where it was, once the view has placed the rows after a change: on the
    // focused control's row, or the row that took its place.
    // pressCarried: a key held down on the focused control as the model reset; the view has just
    // made the rows anew, the key still down.
    function __refocus(pressCarried) {
        // An inactive window gives the focus back once active again, a disabled list (its page's
        // request running) once enabled again; the list then.
        if (!__refocusDue || !__window || !__window.active || !list.enabled)
            return;
        __refocusDue = false;
        var key = __focusedKey;
        __focusedKey = undefined;
        if (!__focusLost(__window.activeFocusItem))
            return;
        list.forceLayout();
        if (key !== undefined) {
            var found = __placeOfKey(key, __focusedPlace);
            if (found >= 0)
                __focusedPlace = found;
        }
        // Only the row the key went down on takes its release.
        if (key === undefined || found < 0)
            pressCarried = false;
        var place = Math.min(__focusedPlace, list.count - 1);
        if (place < 0)
            return;
        var stops = __stopsIn(__partAt(place));
        if (stops.length === 0)
            return;
        var stop = stops[Math.min(__focusedStop, stops.length - 1)];
        __steer(stop, __focusReason(), null);
        if (pressCarried)
            __carryPress(stop);
    }
    // A key held down on a control whose row was made anew: its release reaches the new control,
    // which never saw it go down and would do nothing. The new control acts on it as a button
    // acts on its Space.
    function __carryPress(control) {
        __dropPress();
        __releaseTo = control;
        control.Keys.released.connect(__pressReleased);
    }
    function __dropPress() {
        if (__releaseTo)
            __releaseTo.Keys.released.disconnect(__pressReleased);
        __releaseTo = null;
    }
    function __pressReleased(event) {
        if (event.isAutoRepeat)
            return;
        var control = __releaseTo;
        __dropPress();
        // Pressed again meanwhile (a key's repeat): the control acts by itself.
        if (event.key !== Qt.Key_Space || control.pressed)
            return;
        if (control.checkable)
            control.toggle();
        control.clicked();
        event.accepted = true;
    }
    // The key of the model's row, from its key roles.
    function __keyOf(row) {
        var model = list.model;
        var index = model.index(row, 0);
        return JSON.stringify(keyRoles.map(function (role) { return model.data(index, role); }));
    }
    // The place of the row whose key is key, or -1: looked for from the place it had outward, where
    // it mostly still is.
    function __placeOfKey(key, from) {
        var rows = list.model.rowCount();
        var keyAt = function (row) {
            return row >= 0 && row < rows && __keyOf(row) === key;
        };
        for (var d = 0; from + d < rows || from - d >= 0; ++d) {
            if (keyAt(from + d))
                return from + d;
            if (d > 0 && keyAt(from - d))
                return from - d;
        }
        return -1;
    }

    // Up and Down step from a row's control to the row above or below, PageUp and PageDown a page
    // of rows, Home and End to the first and the last row, as desktop lists step their current
    // row: the focus goes to the same control of that row (its first where it has no such), with
    // its frame, and the row is scrolled into sight. Rows with no control are passed over; past
    // either end the key goes on, as in desktop lists. A control that takes the key itself (a text
    // area's lines) keeps it, and the header's controls take none.
    function __stepKey(event) {
        if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
            return;
        var forward = event.key === Qt.Key_Down || event.key === Qt.Key_PageDown || event.key === Qt.Key_End;
        if (!forward && event.key !== Qt.Key_Up && event.key !== Qt.Key_PageUp && event.key !== Qt.Key_Home)
            return;
        var control = __window ? __window.activeFocusItem : null;
        // From a control disabled or hidden under the focus as from the control.
        var standing = __standingFor(control);
        if (standing)
            control = standing;
        var part = control ? __partOf(control) : null;
        if (!part || part === list.headerItem || part === list.footerItem)
            return;
        var place = __placeOf(part);
        if (place < 0 || !standing && __stopsIn(part).indexOf(control) < 0)
            return;
        // Looking for a row may scroll the list to make one: where none is found, it stays.
        var y = list.contentY;
        var row = null;
        switch (event.key) {
        case Qt.Key_Down:
            row = __rowWithStops(place + 1, list.count - 1);
            break;
        case Qt.Key_Up:
            row = __rowWithStops(place - 1, 0);
            break;
        case Qt.Key_PageDown:
            var below = __pageFrom(part, place, 1);
            row = __rowWithStops(below, list.count - 1) || __rowWithStops(below - 1, place + 1);
            break;
        case Qt.Key_PageUp:
            var above = __pageFrom(part, place, -1);
            row = __rowWithStops(above, 0) || __rowWithStops(above + 1, place - 1);
            break;
        case Qt.Key_End:
            row = __rowWithStops(list.count - 1, place + 1);
            break;
        case Qt.Key_Home:
            row = __rowWithStops(0, place - 1);
            break;
        }
        if (!row) {
            list.contentY = y;
            return;
        }
        event.accepted = true;
        var stops = __stopsIn(row);
        var same = stops.filter(function (stop) { return stop.objectName === control.objectName; });
        __steer(same.length > 0 ? same[0] : stops[0], forward ? Qt.TabFocusReason : Qt.BacktabFocusReason, null);
    }
    // The first row from place from to place to, either way, with a control to take the focus.
    function __rowWithStops(from, to) {
        var step = to >= from ? 1 : -1;
        for (var p = from; p >= 0 && p < list.count && (p - to) * step <= 0; p += step) {
            var row = __partAt(p);
            if (row && __stopsIn(row).length > 0)
                return row;
        }
        return null;
    }
    // The place of the row a page away from the row part at place, the way step goes: the last one
    // that starts within the list's height (less a header on top) of it, one row at least.
    function __pageFrom(part, place, step) {
        var page = list.height - (list.headerItem && list.headerPositioning !== ListView.InlineHeader
                                  ? list.headerItem.height : 0);
        var top = part.y;
        var p = place;
        while (p + step >= 0 && p + step < list.count) {
            var next = __partAt(p + step);
            if (!next || Math.abs(next.y - top) > page)
                break;
            p += step;
        }
        return p !== place ? p : place + step;
    }

    // The focused control to show once the rows have slid into place.
    property Item __showWhenPlaced: null
    onSlidingChanged: {
        if (!sliding && __showWhenPlaced)
            Qt.callLater(__showPlaced);
    }
    // Once a row whose height was held meanwhile has taken its own, which moves the rows below.
    function __showPlaced() {
        var item = __showWhenPlaced;
        __showWhenPlaced = null;
        if (!item || !item.activeFocus)
            return;
        list.forceLayout();
        showFocused(item);
    }

    property Item __lastFocused: null
    property bool __steering: false
    property Item __steeredFrom: null
    property Item __steeredTo: null
    property int __steeredReason: Qt.OtherFocusReason
    // Where the focus stands among the list's controls: the place of its part (-2: not in the
    // list) and which of the part's stops; and whether the keyboard gave it.
    property int __focusedPlace: -2
    property int __focusedStop: -1
    property Item __focusedRing: null
    property bool __focusedByKeyboard: false
    // The focused control and its part, while the focus is on a stop of the list.
    property Item __focusedControl: null
    property Item __focusedRow: null
    // The focused control of a row that left the model or was made anew.
    property Item __leavingControl: null
    // The key of the focused row across the model's reset, until the focus is back.
    property var __focusedKey: undefined
    // The model reset under the focused control, or its row left: the focus, once the list's
    // changes have taken it, goes to the same control of the row at __focusedPlace.
    property bool __refocusDue: false
    // Set while the focus goes back to the control the view took it from.
    property bool __keeping: false
    // The model is resetting under the focused row: once the view has made its rows anew (it
    // tells its count then), the focus goes back at once, before a key can reach the list.
    property bool __resetPending: false
    // The focused control was held down by a key as the model reset.
    property bool __pressCarried: false
    // The control that takes the release of a key held down on its row before the row was made
    // anew.
    property Item __releaseTo: null

    // Read from the window itself, not through a binding: the list moves the focus again while
    // the window tells the last move.
    function __followFocus() {
        var item = __window.activeFocusItem;
        var previous = __lastFocused;
        __lastFocused = item;
        if (!item)
            return;
        // The window ends a focus move by giving its own choice the focus again where another
        // took it meanwhile, or, where its choice lay in a row that the look for a stop scrolled
        // away, the list: the list's choice stands.
        if ((item === __steeredFrom || item === list) && __steeredTo && previous === __steeredTo && !__steering
                && __steeredTo.visible) {
            var to = __steeredTo;
            __forgetSteer();
            __steer(to, __steeredReason, null);
            return;
        }
        var reason = item.focusReason;
        if (!__steering && (reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason)) {
            var target = __tabTarget(item, previous, reason === Qt.TabFocusReason);
            if (target && target !== item) {
                __steer(target, reason, item);
                return;
            }
        }
        // The view made a row current and gave it the focus: back at once to the control, the list
        // where the user left it. The focus that fell on the list stays there (a row scrolled far
        // away is freed), unless the focused row left or was made anew: the focus goes to its row
        // once the rows are placed. Never at once to a control the view may be freeing.
        if (!__steering && reason !== Qt.MouseFocusReason && item !== __focusedControl && __focusLost(item)) {
            var kept = __refocusDue || item === list ? null : __keptControl();
            if (kept) {
                __keeping = true;
                __steer(kept, __focusReason(), null);
                __keeping = false;
                return;
            }
            if (__refocusDue) {
                Qt.callLater(__refocus);
                return;
            }
        }
        if (item === list)
            return;
        var part = __partOf(item);
        var stop = part ? __stopsIn(part).indexOf(item) : -1;
        // The focused control gets the focus back by no move of the user's (the window active
        // again, the list enabled again after its page's request): the list stays where the user
        // left it, and does not follow the control as rows change their heights afterwards. Shown
        // again, a row that a failed restore's error line had pushed partly out of sight scrolled
        // the list by that line, for a row about to leave.
        var back = stop >= 0 && item === __focusedControl && !__steering
                && (reason === Qt.ActiveWindowFocusReason || reason === Qt.OtherFocusReason);
        if (stop >= 0) {
            __focusedPlace = __placeOf(part);
            __focusedStop = stop;
            if (item !== __releaseTo)
                __dropPress();
            __focusedControl = item;
            __focusedRow = part;
            __focusedRing = __ringOf(item, part);
            __focusedByKeyboard = __focusedRing !== null && __focusedRing.byKeyboard;
            __refocusDue = false;
            __leavingControl = null;
        } else if (!__contains(item) && __window.active && list.enabled) {
            // Moved on; the focus the window took with its activation comes back as it left, and
            // so does the focus a disabled list lost (its page's request running).
            __dropPress();
            __focusedPlace = -2;
            __focusedControl = null;
            __focusedRow = null;
            __refocusDue = false;
        }
        if (back)
            __shown = null;
        else if (!__keeping)
            showFocused(item);
    }

    Connections {
        target: list.__window
        function onActiveFocusItemChanged() {
            list.__followFocus();
        }
    }
    Connections {
        target: list.__focusedRing
        function onByKeyboardChanged() {
            list.__focusedByKeyboard = list.__focusedRing.byKeyboard;
        }
    }
    Connections {
        target: list
        function onCountChanged() {
            if (!list.__resetPending)
                return;
            list.__resetPending = false;
            var pressCarried = list.__pressCarried;
            list.__pressCarried = false;
            list.__refocus(pressCarried);
        }
    }
    Connections {
        target: list.model && list.model.modelReset !== undefined ? list.model : null
        // A control of the header or the footer stays; one of a row is made anew.
        function onModelAboutToBeReset() {
            list.__focusedKey = undefined;
            if (!list.__focusedControl || list.__focusedRow === list.headerItem || list.__focusedRow === list.footerItem)
                return;
            var place = list.__placeOf(list.__focusedRow);
            if (place < 0)
                return;
            if (list.keyRoles.length > 0)
                list.__focusedKey = list.__keyOf(place);
            // A click on the control hides its frame: held down with the frame, by a key.
            var control = list.__focusedControl;
            list.__pressCarried = list.__focusedByKeyboard && (control.pressed === true || control === list.__releaseTo);
            list.__leave(place);
            list.__resetPending = true;
        }
        function onModelReset() {
            if (list.__refocusDue)
                Qt.callLater(list.__refocus);
        }
        // The focused row goes: the row that takes its place gets the focus at once, not once
        // the row has faded out.
        function onRowsAboutToBeRemoved(parent, first, last) {
            // The place the focus goes back to moves with the rows before it that leave meanwhile
            // (the blocks of one change leave last first).
            if (list.__refocusDue && !list.__focusedControl && list.__focusedPlace > first)
                list.__focusedPlace = Math.max(first, list.__focusedPlace - (last - first + 1));
            if (!list.__focusedControl || !list.__focusedRow)
                return;
            var place = list.__placeOf(list.__focusedRow);
            if (place < first || place > last)
                return;
            list.__leave(first);
            Qt.callLater(list.__refocus);
        }
    }

    focus: true
    // deviation: the arrows move the focus from a row's control to another row's (__stepKey), not
    // the view's current row. The view gave the focus to that row itself, which shows no frame. A
    // list whose rows hold no control may take them again.
    keyNavigationEnabled: false
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    // The list's own bar, for a page that places it elsewhere.
    readonly property ScrollBar verticalBar: ScrollBar.vertical

    ScrollBar.vertical: YrScrollBar {
        rightShift: list.scrollShift ? 5 : 0
    }

    add: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 450; easing.type: Easing.OutCubic }
    }
    remove: Transition {
        NumberAnimation { property: "opacity"; to: 0; duration: 200 }
    }
    // Rows below a removed one wait for it to fade, then slide up.
    removeDisplaced: Transition {
        SequentialAnimation {
            PauseAnimation { duration: 200 }
            ParallelAnimation {
                NumberAnimation { property: "y"; duration: 250; easing.type: Easing.OutCubic }
                NumberAnimation { property: "opacity"; to: 1.0; duration: 250 }
            }
        }
    }

    Component.onCompleted: {
        forceActiveFocus();
        // Connected in script: a page may handle the list's keys as well.
        list.Keys.pressed.connect(__stepKey);
    }
}
