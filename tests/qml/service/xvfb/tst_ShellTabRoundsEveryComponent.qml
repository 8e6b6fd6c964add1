// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// Tab and Shift+Tab round Settings with every component switchable, a row each: a file of its
// own, as with the other lists' rounds it took 215 s of 300 on two loaded cores.
TabRoundsCase {
    name: "ShellTabRoundsEveryComponent"
    roundTags: ["settings, every component"]
}
