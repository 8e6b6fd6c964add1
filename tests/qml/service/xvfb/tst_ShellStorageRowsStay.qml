// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The storage page's rows that stay keep their place on the screen through a restore of ticked
// rows of a scrolled list, and the list moves by itself only to keep the focused row in sight
// (StorageRowsCase.rowsStay says what holds and what failed before).
StorageRowsCase {
    name: "ShellStorageRowsStay"

    function test_rowsStay_data() {
        return stayCases(["keys, top to bottom, the first failing", "clicks, top to bottom, the first failing",
                          "keys, 2,000 objects", "clicks, 2,000 objects", "keys, bottom to top, the focused first failing",
                          "keys, top to bottom, the focused last failing", "keys, every one failing",
                          "keys, none failing", "clicks, rows apart, none failing",
                          "keys, a slow product, the focused last failing", "clicks, a slow product",
                          "keys, a slow product, every one failing"]);
    }
    function test_rowsStay(data) {
        rowsStay(data);
    }
}
