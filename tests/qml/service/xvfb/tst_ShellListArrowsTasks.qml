// scenario: ok
// window manager: openbox
import QtQuick 2.8

// The arrows in Settings and in the scan tasks (see ListArrowsCase).
ListArrowsCase {
    name: "ShellListArrowsTasks"

    arrowTags: ["settings, after Tab", "settings, after a click", "scan tasks, after Tab", "scan tasks, after a click"]
}
