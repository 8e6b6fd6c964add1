// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The desktop's scale changed with every window closed, each opened again after the change
// (ScaleChangeCase says what holds).
ScaleChangeCase {
    name: "ShellScaleChangeClosed"
    rows: [
        { tag: "96, 144, 96 with every window closed", kind: "network off", closed: true,
          steps: [{ dpi: 144, scale: 1.5 }, { dpi: 96, scale: 1 }] }
    ]
}
