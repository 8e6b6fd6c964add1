import QtQuick 2.8
import QtTest 1.2

// What the tests of when the focus frame shows share: the frame told from the window's picture
// as it is now, by the pixels of its colour, before anything moves the focus.
KeyboardCase {
    // Tab until the control named name holds the focus: that control.
    function tabTo(name) {
        for (var step = 0; step < 12; ++step) {
            var control = tab();
            if (control.objectName === name)
                return control;
        }
        verify(false, "Tab reaches " + name + "; the focus is on " + window.activeFocusItem);
        return null;
    }

    // The pixels of the frame's colour within the rectangle of control's frame in picture.
    function framePixels(control, picture) {
        var ring = ringOf(control);
        var ratio = desktop.devicePixelRatio(window);
        var from = ring.mapToItem(window.contentItem, 0, 0);
        var rect = Qt.rect(Math.floor(from.x * ratio), Math.floor(from.y * ratio), Math.ceil(ring.width * ratio) + 1,
                           Math.ceil(ring.height * ratio) + 1);
        return desktop.pixelsOfColour(picture, rect, find(ring, "focusFrame").border.color, 24);
    }
    // The control has the focus and the window shows its frame now: the frame's colour runs along
    // its sides (half of them at least, at one pixel: the corners are rounded, and a side at a
    // fraction of a pixel blends into two), as it does not with the focus elsewhere. The focus
    // comes back as a shortcut gives it.
    function checkRingShown(control, where) {
        var name = describe(control, where);
        verify(control.activeFocus, name + " has the focus");
        verify(ringOf(control).shown, name + " shows its frame");
        settle();
        var frame = find(ringOf(control), "focusFrame");
        var least = Math.floor((frame.width + frame.height - 4 * frame.radius) * desktop.devicePixelRatio(window));
        var shown = framePixels(control, steadyPicture(control));
        if (!__sink)
            __sink = createTemporaryObject(__sinkComponent, window.contentItem);
        __sink.forceActiveFocus(Qt.OtherFocusReason);
        var plain = framePixels(control, desktop.picture(window));
        control.forceActiveFocus(Qt.ShortcutFocusReason);
        verify(shown - plain >= least, name + ": " + shown + " pixels of the frame's colour about it, " + plain
               + " with the focus elsewhere; a frame draws " + least + " more at least");
    }
}
