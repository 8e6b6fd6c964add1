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
