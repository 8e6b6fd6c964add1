// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// A click on the Reports and Support pages' controls shows no focus frame.
FocusRingClicksCase {
    name: "ShellFocusRingReportsSupport"
    clickTags: ["reports, period", "reports, search", "reports, event field", "support tracing, level",
        "support tracing, folder"]
}
