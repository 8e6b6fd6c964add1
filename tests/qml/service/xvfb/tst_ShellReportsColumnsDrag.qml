// scenario: demo
// window manager: openbox
import QtQuick 2.15

// The Reports list's rows under titles scrolled sideways by a drag in the titles or the rows.
ReportsColumnsCase {
    name: "ShellReportsColumnsDrag"
    gestures: ["beside", "rows"]
}
