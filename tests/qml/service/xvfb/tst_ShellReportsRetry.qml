// scenario: demo
// window manager: openbox
import QtQuick 2.15

// The Reports list in a real window when the page after its first cannot be read, as a user met
// it: the system audit by day, scrolled to the end with the wheel, the service failing or too
// slow to answer for longer than the list's first read again, then well.
ReportsRetryCase {
    name: "ShellReportsRetry"

    function test_laterPageReadAgainAtTheEnd_data() {
        return [
            { tag: "failing, the wheel", first: false, timeout: false, gesture: "wheel" },
            { tag: "failing, End", first: false, timeout: false, gesture: "end" },
            { tag: "failing, Down on the last row", first: false, timeout: false, gesture: "down" },
            { tag: "timing out, the wheel", first: false, timeout: true, gesture: "wheel" },
            { tag: "timing out, End", first: false, timeout: true, gesture: "end" },
        ];
    }

    // Guards a later page that could not be read, the user at the list's end: the line said so,
    // the page was read again once a moment later, and once the service was well the wheel at the
    // end, End and waiting brought nothing: the view asked only when it came to the end, not
    // while it stayed there. Now each gesture at the end reads the page again, the list reads it
    // on its own too, again and again, and once the service is well the line goes and every row
    // of the day comes, once, in order, without the user scrolling away.
    // deviation: a failed page is read again at the user's gestures at the end and on its own
    // until it is read.
    function test_laterPageReadAgainAtTheEnd(data) {
        checkReadAgainAtTheEnd(data);
    }
}
