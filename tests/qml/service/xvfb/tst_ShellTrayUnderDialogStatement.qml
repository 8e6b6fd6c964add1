// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The tray icon under the statement's confirmation, accepted and declined.
TrayUnderDialogCase {
    name: "ShellTrayUnderDialogStatement"
    kinds: ["statement", "statement declined"]
}
