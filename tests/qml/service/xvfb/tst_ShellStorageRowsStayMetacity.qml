// scenario: ok
// window manager: metacity
import QtQuick 2.8
import QtTest 1.2

// The storage page's rows that stay keep their place under a second window manager, metacity,
// which gives the window back its activation after the confirmation in its own time; with the
// list at its top and at its end, a failed removal and a slow product (StorageRowsCase.rowsStay
// says what holds and what failed before).
StorageRowsCase {
    name: "ShellStorageRowsStayMetacity"

    function test_rowsStay_data() {
        return stayCases(["keys, top to bottom, the first failing", "clicks, top to bottom, the first failing",
                          "keys, 2,000 objects", "clicks, 2,000 objects", "keys, at the top of the list",
                          "keys, at the list's end", "keys, at the list's end, the last row going",
                          "keys, a removal failing", "clicks, a removal failing", "keys, a slow product"]);
    }
    function test_rowsStay(data) {
        rowsStay(data);
    }
}
