// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtQuick.Window 2.2
import QtTest 1.2

// The desktop's scale changed under the network's confirmation, a pop-up up (ScaleChangeCase says
// what holds). Each row has a file of its own: on a loaded machine one takes about 100 s.
ScaleChangeCase {
    name: "ShellScaleChange"
    rows: [
        { tag: "96, 144, 96 under the network's confirmation", kind: "network off",
          steps: [{ dpi: 144, scale: 1.5 }, { dpi: 96, scale: 1 }] }
    ]

    // The scale changed while the window is maximized (ScaleChangeCase).
    function test_scaleChangeMaximized() {
        scaleChangeMaximized();
    }
}
