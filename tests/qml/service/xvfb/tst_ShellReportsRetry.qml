// scenario: demo
// window manager: openbox
import QtQuick 2.15

// The Reports list in a real window when a page of it cannot be read, as a user met it: the
// system audit by day, the service failing for longer than the list's first read again, then
// well. The timeouts' cases are in tst_ShellReportsRetryTimeout.qml.
ReportsRetryCase {
    name: "ShellReportsRetry"

    function test_readAgainAtTheEnd_data() {
        return [
            { tag: "a later page, the wheel", first: false, timeout: false, gesture: "wheel" },
            { tag: "a later page, End", first: false, timeout: false, gesture: "end" },
            { tag: "a later page, Down on the last row", first: false, timeout: false, gesture: "down" },
            { tag: "the first page, the wheel", first: true, timeout: false, gesture: "wheel" },
        ];
    }

    // Guards a page that could not be read, the user at the list's end. A later page: the line
    // said so, the page was read again once a moment later, and once the service was well the
    // wheel at the end, End and waiting brought nothing: the view asked only when it came to the
    // end, not while it stayed there. A first page: the list said so where its rows would be and
    // was never read again. Now each gesture at the end (over an empty list, anywhere) reads the
    // page again, the list reads it on its own too, again and again, and once the service is well
    // the failure goes and every row of the day comes, once, in order, without the user
    // scrolling away.
    // deviation: a failed page, the first one too, is read again at the user's gestures at the
    // end and on its own until it is read; the empty list's text takes the failure's colour.
    function test_readAgainAtTheEnd(data) {
        checkReadAgainAtTheEnd(data);
    }
}
