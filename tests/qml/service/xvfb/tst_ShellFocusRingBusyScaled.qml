// scenario: ok
// window manager: openbox
import QtQuick 2.8

// A component's switch, which its request disables, on a desktop whose font resolution sets the
// scale to 1.5 (see FocusRingBusyCase).
FocusRingBusyCase {
    name: "ShellFocusRingBusyScaled"

    controls: ["component switch"]
}
