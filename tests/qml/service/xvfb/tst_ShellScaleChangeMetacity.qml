// scenario: ok
// window manager: metacity
import QtQuick 2.8
import QtTest 1.2

// The desktop's scale changed under the network's confirmation, a pop-up up, under a second
// window manager (ScaleChangeCase says what holds).
ScaleChangeCase {
    name: "ShellScaleChangeMetacity"
    rows: [
        { tag: "96, 144, 96 under the network's confirmation", kind: "network off",
          steps: [{ dpi: 144, scale: 1.5 }, { dpi: 96, scale: 1 }] }
    ]
}
