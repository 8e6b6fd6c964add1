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
