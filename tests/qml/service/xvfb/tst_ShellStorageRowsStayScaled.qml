// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The storage page's rows that stay keep their place at the interface's scale 1.5, set before the
// window is made (StorageRowsCase.rowsStay says what holds and what failed before).
StorageRowsCase {
    name: "ShellStorageRowsStayScaled"

    function initTestCase() {
        localSettings.scale = 1.5;
    }
    function cleanupTestCase() {
        localSettings.scale = 1;
    }
    function test_rowsStay_data() {
        return stayCases(["keys, top to bottom, the first failing", "clicks, top to bottom, the first failing",
                          "keys, every one failing"]);
    }
    function test_rowsStay(data) {
        rowsStay(data);
    }
}
