// scenario: demo
// window manager: openbox
import QtQuick 2.15

// The Reports list's rows under titles scrolled sideways by the scroll bar, and under a last
// column narrowed at the titles' end.
ReportsColumnsCase {
    name: "ShellReportsColumns"
    gestures: ["bar", "narrow at the end"]
}
