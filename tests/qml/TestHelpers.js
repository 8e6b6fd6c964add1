.pragma library

// Every object below item (item included) for which accept(object) holds, depth first.
function findAll(item, accept) {
    var found = [];
    function visit(object) {
        if (accept(object))
            found.push(object);
        var children = object.children || [];
        var seenContent = false;
        for (var i = 0; i < children.length; ++i) {
            seenContent = seenContent || children[i] === object.contentItem;
            visit(children[i]);
        }
        // A popup's or window's content is not among its children.
        if (object.contentItem && object.contentItem !== object && !seenContent)
            visit(object.contentItem);
    }
    visit(item);
    return found;
}

function findByName(item, name) {
    var found = findAll(item, function (object) { return object.objectName === name; });
    return found.length > 0 ? found[0] : null;
}

// What is wrong with the rows a list of stored objects (the storage page's or its confirmation
// window's) shows now, "" when nothing. Each row in sight shows the title wanted(index).title
// (the window's label, the page's check box), then wanted(index).lines lines (its error line
// when it has one, each detail line), every one drawn: shown, at full opacity, not empty,
// across no side of the list, each below the one before it and inside its row; the row's last
// line lies above the next row's title, and the next row begins where the row ends.
function storageRowsFault(list, wanted) {
    function textOf(line) {
        return line.objectName === "rowCheckBox" ? line.text : line.textValue;
    }
    var made = 0;
    var above = null;
    for (var i = 0; i < list.count; ++i) {
        var row = list.itemAtIndex(i);
        if (!row || row.y + row.height <= list.contentY || row.y >= list.contentY + list.height) {
            above = null;
            continue;
        }
        ++made;
        var want = wanted(i);
        var title = findAll(row, function (o) {
            return (o.objectName === "rowTitle" || o.objectName === "rowCheckBox") && o.visible;
        })[0];
        if (!title)
            return "row " + i + " shows no title";
        if (textOf(title) !== want.title)
            return "row " + i + " titled " + textOf(title) + ", not " + want.title;
        if (row.opacity !== 1)
            return "row " + i + " not yet at full opacity";
        var lines = [title].concat(findAll(row, function (o) {
            return (o.objectName === "errorLine" || o.objectName === "detailLine") && o.visible;
        }));
        if (lines.length !== 1 + want.lines)
            return "row " + i + " shows " + (lines.length - 1) + " lines of " + want.lines;
        var bottom = 0;
        for (var l = 0; l < lines.length; ++l) {
            var line = lines[l];
            var what = "row " + i + " line " + l + " (" + textOf(line) + ")";
            if (line.width <= 0 || line.height <= 0)
                return what + " not drawn: " + line.width + " x " + line.height;
            var inList = line.mapToItem(list, 0, 0);
            if (inList.x < 0 || inList.x + line.width > list.width + 0.5)
                return what + " across the list's side: x " + inList.x + ", width " + line.width + " of " + list.width;
            var top = line.mapToItem(row, 0, 0).y;
            if (top < bottom - 0.5)
                return what + " at " + top + " over the line above, ending at " + bottom;
            bottom = top + line.height;
            if (bottom > row.height + 0.5)
                return what + " ends at " + bottom + " past the row's height " + row.height;
        }
        var titleTop = row.y + title.mapToItem(row, 0, 0).y;
        if (above !== null && above.y + above.bottom > titleTop + 0.5)
            return "row " + (i - 1) + "'s last line ends at " + (above.y + above.bottom) + ", under row " + i
                   + "'s title at " + titleTop;
        if (above !== null && Math.abs(above.y + above.height + list.spacing - row.y) > 0.5)
            return "row " + i + " at " + row.y + ", apart from row " + (i - 1) + " ending at " + (above.y + above.height);
        above = { y: row.y, height: row.height, bottom: bottom };
    }
    return made > 0 ? "" : "no row in sight";
}

// The text items showing exactly text.
function textsShowing(item, text) {
    return findAll(item, function (object) {
        return object.textFormat !== undefined && object.text !== undefined && String(object.text).indexOf(text) >= 0;
    });
}

// The task name's fit as the interface first did it, one folder at a time, measuring every
// step: the reference that the shared library's faster fit must match on any path and width.
// metrics is a text-measuring object (text in, advanceWidth out), as the library takes.
function referenceElidePath(template, path, metrics, room) {
    function fill(text) {
        var at = template.indexOf("%1");
        return at < 0 ? template : template.substring(0, at) + text + template.substring(at + 2);
    }
    function measure(text) {
        metrics.text = text;
        return Math.ceil(metrics.advanceWidth);
    }
    var text = fill(path);
    var width = measure(text);
    if (width <= room || path.length === 0)
        return { width: width, text: text };
    var tokens = path.split("/");
    var n = tokens.length;
    var d = n === 2 ? 0 : Math.floor(n / 2);
    tokens[d] = "...";
    for (;;) {
        text = fill(tokens.join("/"));
        width = measure(text);
        if (width <= room || n === 1)
            break;
        if (d === 0) {
            tokens.splice(1, 1);
        } else if (d >= n - 2 || d > Math.floor(n / 2)) {
            tokens.splice(d - 1, 1);
            --d;
        } else {
            tokens.splice(d + 1, 1);
        }
        n = tokens.length;
    }
    return { width: width, text: text };
}
