// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// Tab and Shift+Tab round the Reports pages. With the other pages' rounds in one file they took
// 288 s of its 300 on a loaded machine.
TabRoundsCase {
    name: "ShellTabRoundsReports"
    roundTags: ["reports, statistics", "reports, events"]
}
