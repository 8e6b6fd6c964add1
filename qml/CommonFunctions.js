.pragma library

// Shared helpers of the interface. The library is shared, so the window registered here is
// seen by every importer.

var appWindow = {};

function setAppWindow(win) {
    appWindow = win;
}

function getAppWindow() {
    return appWindow;
}

// Lines that a text of value's length needs at maxLength characters a line.
function getNeededLinesCount(value, maxLength) {
    var length = value.length;
    if (length <= maxLength)
        return 1;
    return Math.ceil(length / maxLength);
}

function getStringValue(value) {
    return value === undefined ? "" : value;
}

// func on obj and on every object below it, parents before children, depth first.
function iterateChildren(obj, func) {
    func(obj);
    // Read once: each read of "children" makes a new list object, and the repaint walks the
    // whole tree every second.
    var children = obj.children;
    if (!children)
        return;
    for (var i = 0, count = children.length; i < count; ++i)
        iterateChildren(children[i], func);
}

function updateRecursive(obj) {
    iterateChildren(obj, function (item) {
        if (typeof item.update === "function")
            item.update();
    });
}

// template's first "%1" replaced by text, taken literally (no "$" patterns).
function fillTemplate(template, text) {
    var at = template.indexOf("%1");
    if (at < 0)
        return template;
    return template.substring(0, at) + text + template.substring(at + 2);
}

// A one-line text of template with path put in for "%1", the path's middle folders giving way
// to "..." until the text fits availableWidth. Returns {width, text}; the width may still
// exceed availableWidth, the caller then elides at the right.
function elidePath(template, path, fontMetrics, availableWidth) {
    function measure(text) {
        fontMetrics.text = text;
        return Math.ceil(fontMetrics.advanceWidth);
    }

    var text = fillTemplate(template, path);
    var width = measure(text);
    if (width <= availableWidth || path.length === 0)
        return { width: width, text: text };

    var tokens = path.split("/");
    var n = tokens.length;
    var d = n === 2 ? 0 : Math.floor(n / 2);
    tokens[d] = "...";
    for (;;) {
        text = fillTemplate(template, tokens.join("/"));
        width = measure(text);
        if (width <= availableWidth || n === 1)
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
