// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// Tab and Shift+Tab round the pages whose controls lie in a list's rows: Storage and Settings.
TabRoundsCase {
    name: "ShellTabRoundsLists"
    roundTags: ["storage", "settings"]
}
