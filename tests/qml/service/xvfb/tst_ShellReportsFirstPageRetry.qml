// scenario: demo
// window manager: openbox
import QtQuick 2.15

// The Reports list in a real window when its first page cannot be read: the system audit picked
// while the service fails or is too slow to answer for longer than the list's first read again,
// then well.
ReportsRetryCase {
    name: "ShellReportsFirstPageRetry"

    function test_firstPageReadAgain_data() {
        return [
            { tag: "failing, the wheel", first: true, timeout: false, gesture: "wheel" },
            { tag: "timing out, the wheel", first: true, timeout: true, gesture: "wheel" },
        ];
    }

    // Guards a first page that could not be read: the list said so where its rows would be, and
    // was never read again, whatever the user did and however long the service had been well
    // (another period or source read it). Now the wheel over the list reads the page again, the
    // list reads it on its own too, again and again, and once the service is well every row of
    // the day comes, once, in order.
    // deviation: a failed first page is read again at the user's wheel and on its own until it is
    // read, and the text that says so takes the failure's colour.
    function test_firstPageReadAgain(data) {
        checkReadAgainAtTheEnd(data);
    }
}
