// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// Tab and Shift+Tab round the Support pages.
TabRoundsCase {
    name: "ShellTabRoundsSupport"
    roundTags: ["support", "support tracing"]
}
