// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The arrows in a storage list of 40 objects and in an event's details (see ListArrowsCase).
ListArrowsCase {
    name: "ShellListArrows"

    arrowTags: ["storage, 40 objects, after Tab", "storage, 40 objects, after a click"]

    // An event's fields are text areas: Up and Down step from field to field where the text has no
    // line that way, Home and End stay the text's own.
    function test_eventDetails() {
        shellOnMainPage();
        var page = openPage("reports, events");
        var details = find(page, "eventInfo");
        var events = find(page, "eventsListView");
        var last = details.count - 1;
        verify(last >= 2, "an event of three fields at least");
        var state = function () { return events.currentIndex + " " + details.model.currentEventIdx; };
        for (var step = 0; step < 10 && controlKey(window.activeFocusItem) !== "fieldValue@0"; ++step)
            tab();
        compare(controlKey(window.activeFocusItem), "fieldValue@0", "Tab reaches the first field");
        arrowTo(details, "fieldValue", "Up", 0, state, "at the first field");
        arrowTo(details, "fieldValue", "Down", 1, state, "from the first field");
        arrowTo(details, "fieldValue", "End", 1, state, "in the second field");
        compare(window.activeFocusItem.cursorPosition, window.activeFocusItem.length, "End at the text's end");
        var fields = [];
        for (var field = 0; field <= last; ++field)
            fields.push(field);
        var below = pageFrom(details, fields, 1, 1);
        arrowTo(details, "fieldValue", "Page_Down", below, state, "from the second field");
        for (field = below; field < last; ++field)
            arrowTo(details, "fieldValue", "Down", field + 1, state, "from field " + field);
        arrowTo(details, "fieldValue", "Down", last, state, "at the last field");
        arrowTo(details, "fieldValue", "Up", last - 1, state, "from the last field");
        goBack(["MainWindow"]);
    }
}
