// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The desktop's scale changed under the storage's confirmation, a pop-up up, to a fractional
// scale (ScaleChangeCase says what holds).
ScaleChangeCase {
    name: "ShellScaleChangeStorage"
    rows: [
        { tag: "96, 120, 96 under the storage's confirmation", kind: "storage remove",
          steps: [{ dpi: 120, scale: 1.25 }, { dpi: 96, scale: 1 }] }
    ]
}
