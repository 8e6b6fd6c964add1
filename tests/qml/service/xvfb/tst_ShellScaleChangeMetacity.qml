// scenario: ok
// window manager: metacity
import QtQuick 2.8
import QtTest 1.2

// The desktop's scale changed under the network's confirmation, a pop-up up, under a second
// window manager (ScaleChangeCase says what holds), one that keeps windows to the size steps Qt
// gives it: the window came back from 144 as 1002x582, not 1000x580.
ScaleChangeCase {
    name: "ShellScaleChangeMetacity"
    rows: [
        { tag: "96, 144, 96 under the network's confirmation", kind: "network off",
          steps: [{ dpi: 144, scale: 1.5 }, { dpi: 96, scale: 1 }] }
    ]

    // Maximized over the change, and at a size of the user's (ScaleChangeCase).
    function test_scaleChangeMaximized() {
        scaleChangeMaximized();
    }
    function test_scaleChangeResized() {
        scaleChangeResized([1002, 582], [{ dpi: 144, scale: 1.5 }, { dpi: 96, scale: 1 }]);
    }
}
