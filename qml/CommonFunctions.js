.pragma library
.import yr.qt.repaint 1.0 as Native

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

// Whether item a comes before item b in their window's tree of items, the order Tab goes in: a
// parent before what lies in it, the items in it in their order.
function precedes(a, b) {
    var pathOf = function (item) {
        var path = [];
        for (var up = item; up; up = up.parent)
            path.unshift(up);
        return path;
    };
    var toA = pathOf(a);
    var toB = pathOf(b);
    var common = 0;
    while (common < toA.length && common < toB.length && toA[common] === toB[common])
        ++common;
    if (common === toA.length || common === toB.length || common === 0)
        return common === toA.length && common < toB.length;
    var inCommon = toA[common - 1].children;
    for (var i = 0; i < inCommon.length; ++i) {
        if (inCommon[i] === toA[common])
            return true;
        if (inCommon[i] === toB[common])
            return false;
    }
    return false;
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

// The same walk as iterateChildren with each item's update(), done natively: it runs every second
// over the whole window. except, when given, is left out with everything below it.
function updateRecursive(obj, except) {
    Native.Repaint.below(obj, except === undefined ? null : except);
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
//
// The folders go in a fixed order: the middle one becomes "...", then while "..." is not next
// to the file name its right neighbour goes, unless "..." stands right of the middle, when its
// left one goes; next to the file name the folders on its left go, nearest first; the file name
// goes last. Every step after the first only drops characters, so the width never grows along
// the way and the first step that fits is found by a search: a path of a thousand folders is
// measured a dozen times, not a thousand times over its whole length.
function elidePath(template, path, fontMetrics, availableWidth) {
    function measure(text) {
        fontMetrics.text = text;
        return Math.ceil(fontMetrics.advanceWidth);
    }

    var text = fillTemplate(template, path);
    var width = measure(text);
    if (width <= availableWidth || path.length === 0)
        return { width: width, text: text };

    // Step k keeps tokens[0, left[k]), then "...", then tokens(right[k], end).
    var tokens = path.split("/");
    var count = tokens.length;
    var left = [];
    var right = [];
    var l = count === 2 ? 0 : Math.floor(count / 2);
    var r = l;
    for (;;) {
        left.push(l);
        right.push(r);
        var n = l + count - r;
        if (n === 1)
            break;
        if (l === 0)
            ++r;
        else if (l >= n - 2 || l > Math.floor(n / 2))
            --l;
        else
            ++r;
    }

    var widths = [];
    function stepText(k) {
        return fillTemplate(template, tokens.slice(0, left[k]).concat(["..."], tokens.slice(right[k] + 1)).join("/"));
    }
    function fits(k) {
        if (widths[k] === undefined)
            widths[k] = measure(stepText(k));
        return widths[k] <= availableWidth;
    }

    // The short end first: the step that fits is usually near it, and short texts are cheap.
    var last = left.length - 1;
    var found = last;
    if (fits(last)) {
        var stride = 1;
        var miss = last - stride;
        while (miss >= 0 && fits(miss)) {
            found = miss;
            stride *= 2;
            miss = found - stride;
        }
        // Steps up to miss do not fit (or there are none), found does: halve the gap.
        if (miss < -1)
            miss = -1;
        while (found - miss > 1) {
            var middle = Math.floor((found + miss) / 2);
            if (fits(middle))
                found = middle;
            else
                miss = middle;
        }
    }
    text = stepText(found);
    if (fontMetrics.text !== text)
        measure(text);
    return { width: widths[found], text: text };
}
