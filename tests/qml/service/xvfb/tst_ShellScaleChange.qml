// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The desktop's scale changed under the network's and the storage's confirmations, a pop-up up,
// and with the windows closed (ScaleChangeCase says what holds).
ScaleChangeCase {
    name: "ShellScaleChange"
    rows: [
        { tag: "96, 144, 96 under the network's confirmation", kind: "network off",
          steps: [{ dpi: 144, scale: 1.5 }, { dpi: 96, scale: 1 }] },
        { tag: "96, 120, 96 under the storage's confirmation", kind: "storage remove",
          steps: [{ dpi: 120, scale: 1.25 }, { dpi: 96, scale: 1 }] },
        { tag: "96, 144, 96 with every window closed", kind: "network off", closed: true,
          steps: [{ dpi: 144, scale: 1.5 }, { dpi: 96, scale: 1 }] }
    ]
}
