import QtQuick 2.12
import QtQuick.Window 2.2
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as Functions

// The frame that shows which control has the keyboard focus, shown while the keyboard gave it
// (Tab, Shift+Tab, a shortcut), as desktop toolkits do: a click or the program giving the focus
// shows nothing, a click on the control hides it, and a key that reaches the control shows it
// again before the control acts on the key. The focus that leaves with the window's activation
// (to another program or to a dialog of this one) or with the control disabled, and comes back
// the same way, comes back as it left.
// Placed inside the control; drawn just outside it, or on its edge with `inside` where the
// control has room there or stands at the window's edge. The control needs a `focusReason` (a
// Qt Quick Controls control, a text field or a text area).
Item {
    id: ring

    property Item control: parent
    property bool inside: false
    // Where the control draws less than its size (a check box across a whole row): the width of
    // what it draws from its left edge, and its height about the middle.
    property real drawnWidth: parent.width
    property real drawnHeight: parent.height

    // The keyboard gave the control its last focus, and no click on it came since.
    readonly property bool byKeyboard: __byKeyboard
    readonly property bool shown: control.activeFocus && __byKeyboard
    readonly property bool controlEnabled: control.enabled

    property bool __byKeyboard: false
    // The focus left with the window or with the control disabled, not moved by the user.
    property bool __leftByItself: false
    readonly property real __extent: inside ? 0 : Math.ceil(CommonConstants.YrFocusRingGap * localSettings.scale) + frame.border.width

    z: 100
    x: -__extent
    y: Math.round((parent.height - drawnHeight) / 2) - __extent
    width: drawnWidth + 2 * __extent
    height: drawnHeight + 2 * __extent

    Connections {
        target: ring.control

        function onActiveFocusChanged() {
            if (!ring.control.activeFocus) {
                // The control tells why the focus went. Qt counts the window active while a
                // dialog over it has the keys: the reason, not the window, tells that the focus
                // went with the window's.
                var reason = ring.control.focusReason;
                ring.__leftByItself = !ring.control.enabled || !ring.Window.active
                        || reason === Qt.ActiveWindowFocusReason || reason === Qt.PopupFocusReason;
                ring.__leftJustNow = true;
                Qt.callLater(ring.__turnEnded);
                if (!ring.control.enabled)
                    ring.__stand();
                return;
            }
            ring.__endStand();
            switch (ring.control.focusReason) {
            case Qt.TabFocusReason:
            case Qt.BacktabFocusReason:
            case Qt.ShortcutFocusReason:
                ring.__byKeyboard = true;
                break;
            case Qt.MouseFocusReason:
                ring.__byKeyboard = false;
                break;
            default:
                // The window, a pop-up or the control's enabling gave it back; anything else is
                // the program's doing.
                if (!ring.__leftByItself)
                    ring.__byKeyboard = false;
            }
            ring.__leftByItself = false;
        }
    }
    // A key that reaches the control shows the frame before the control acts on it (each handler
    // of the control's Keys sees a key first); the key goes on. A modifier alone acts on
    // nothing: the Alt of Alt+Tab to another program shows no frame.
    function __keyArrived(event) {
        switch (event.key) {
        case Qt.Key_Shift:
        case Qt.Key_Control:
        case Qt.Key_Meta:
        case Qt.Key_Alt:
        case Qt.Key_AltGr:
        case Qt.Key_Super_L:
        case Qt.Key_Super_R:
        case Qt.Key_Hyper_L:
        case Qt.Key_Hyper_R:
        case Qt.Key_CapsLock:
        case Qt.Key_NumLock:
        case Qt.Key_ScrollLock:
            return;
        }
        __byKeyboard = true;
    }
    // Connected in script: a Connections to the control's Keys is called without the event.
    property Item __keysOf: null
    function __watchKeys() {
        if (__keysOf) {
            __keysOf.Keys.pressed.disconnect(__hiddenKey);
            __keysOf.Keys.pressed.disconnect(__keyArrived);
        }
        __keysOf = control;
        if (control) {
            control.Keys.pressed.connect(__hiddenKey);
            control.Keys.pressed.connect(__keyArrived);
        }
    }
    onControlChanged: __watchKeys()
    Component.onCompleted: __watchKeys()

    // A control disabled with its page loses the focus before it tells it is disabled, and gets
    // it back only after it tells it is enabled again: each is told within the same turn.
    property bool __leftJustNow: false
    function __turnEnded() {
        __leftJustNow = false;
    }
    onControlEnabledChanged: {
        if (!controlEnabled && __leftJustNow) {
            __leftByItself = true;
            __stand();
        } else if (!controlEnabled && __leftByItself && control.focus) {
            // Disabled while its focus was away with the window: the focus stands for it once back.
            __stand();
        } else if (controlEnabled) {
            __endStand();
            if (!control.activeFocus)
                Qt.callLater(__enabledWithoutFocus);
        }
    }
    // Enabled again without the focus back: a later focus is a new one. Not while the window is
    // away: the focus comes back with it.
    function __enabledWithoutFocus() {
        if (controlEnabled && !control.activeFocus && ring.Window.active)
            __leftByItself = false;
    }

    // The control disabled under the focus (its request runs, its page waits): Qt gives the focus
    // to the nearest focus scope around it, and Tab from there went to the window's first control
    // (Qt Quick tabs from the window where nothing on the way takes Tab). As toolkits move on from
    // a control disabled under the focus, the focus stands there for the control until the user
    // moves it: Tab and Shift+Tab go on from the control, a list around it steps its arrows from it
    // (YrScrollableListView), and the control, enabled again while the focus still stands, has it
    // back as it left (Qt gives it). Other keys reach no control.
    property bool __stands: false
    // The item the focus stands on, whose keys the frame watches.
    property Item __standingOn: null

    function __stand() {
        __stands = true;
        __followStand();
    }
    function __endStand() {
        if (__standingOn)
            __standingOn.Keys.pressed.disconnect(__standingKey);
        __standingOn = null;
        __stands = false;
    }
    // The focus on an item around the control stands for it; moved anywhere else, it has moved on.
    // No focus at all: the window is away, and gives the focus back where it was.
    function __followStand() {
        var window = ring.Window.window;
        var at = window ? window.activeFocusItem : null;
        if (!at)
            return;
        var around = false;
        for (var up = control.parent; up && !around; up = up.parent)
            around = up === at;
        if (!around || control.enabled) {
            __endStand();
            return;
        }
        if (at === __standingOn)
            return;
        if (__standingOn)
            __standingOn.Keys.pressed.disconnect(__standingKey);
        __standingOn = at;
        at.Keys.pressed.connect(__standingKey);
    }
    function __standingKey(event) {
        var window = ring.Window.window;
        if (__stands && window && window.activeFocusItem === __standingOn)
            __tabKey(event);
    }
    Connections {
        target: ring.__stands ? ring.Window.window : null
        function onActiveFocusItemChanged() {
            ring.__followStand();
        }
    }
    Component.onDestruction: __endStand()

    // Qt leaves the focus, and the keys, with a control hidden under it (a scan's chevron once
    // the scan runs): Tab and Shift+Tab go on from it, as from a disabled one, the arrows go on
    // to the list around it, and no other key acts on it while it shows nothing.
    function __hiddenKey(event) {
        if (control.visible || __tabKey(event))
            return;
        switch (event.key) {
        case Qt.Key_Up:
        case Qt.Key_Down:
        case Qt.Key_PageUp:
        case Qt.Key_PageDown:
        case Qt.Key_Home:
        case Qt.Key_End:
            return;
        }
        event.accepted = true;
    }

    // Tab or Shift+Tab in event from the control that cannot take the focus: to the control Tab
    // reaches from it in the window's order, or nowhere where none can take it (the whole page
    // disabled). Qt's own look from a disabled or hidden item never ends where it finds nothing,
    // and from a hidden one stops on an item that is no control: the window's controls are gone
    // through from its start instead. Whether the key was one of them.
    function __tabKey(event) {
        if ((event.modifiers & (Qt.ControlModifier | Qt.AltModifier)) !== 0)
            return false;
        var forward = true;
        if (event.key === Qt.Key_Backtab || event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))
            forward = false;
        else if (event.key !== Qt.Key_Tab)
            return false;
        event.accepted = true;
        var root = ring.Window.window ? ring.Window.window.contentItem : null;
        var first = root ? root.nextItemInFocusChain(forward) : null;
        if (!first || first === root || !first.enabled || !first.visible)
            return true;
        var next = first;
        for (var n = 0; n < 100000; ++n) {
            if (forward ? Functions.precedes(control, next) : Functions.precedes(next, control))
                break;
            next = next.nextItemInFocusChain(forward);
            // Past the last one, round to the first.
            if (!next || next === first) {
                next = first;
                break;
            }
        }
        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
        return true;
    }

    Rectangle {
        id: frame

        objectName: "focusFrame"
        anchors.fill: parent
        visible: ring.shown
        radius: Math.round(CommonConstants.radiusSmall * localSettings.scale)
        color: "transparent"
        border.width: Math.ceil(CommonConstants.YrFocusRingWidth * localSettings.scale)
        border.color: CommonConstants.YrFocusRingColor
    }

    // Sees a press on the control without taking it, which goes on to the control. A mouse
    // area that let the press go counted the pointer as over it for good.
    Item {
        x: -ring.x
        y: -ring.y
        width: ring.parent.width
        height: ring.parent.height

        // Each press, not the handler's activation: a list keeps the release from a control its
        // click disabled (a component switch while its request runs), and the handler then stayed
        // active, so no later click hid the frame.
        PointHandler {
            onGrabChanged: {
                if (point.state === EventPoint.Pressed)
                    ring.__byKeyboard = false;
            }
        }
    }
}
