// scenario: demo
// window manager: openbox
import QtQuick 2.15

// As tst_ShellReportsRetry.qml, the service answering too late for the calls' timeout for longer
// than the list's first read again, then well.
ReportsRetryCase {
    name: "ShellReportsRetryTimeout"

    function test_readAgainAtTheEnd_data() {
        return [
            { tag: "a later page, the wheel", first: false, timeout: true, gesture: "wheel" },
            { tag: "a later page, End", first: false, timeout: true, gesture: "end" },
            { tag: "the first page, the wheel", first: true, timeout: true, gesture: "wheel" },
        ];
    }

    // Guards what tst_ShellReportsRetry.qml's case does, each read of the page ended by the
    // call's timeout.
    // deviation: as there.
    function test_readAgainAtTheEnd(data) {
        checkReadAgainAtTheEnd(data);
    }
}
