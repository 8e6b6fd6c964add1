.pragma library

// Every fake model made by a page, newest last, so tests reach the instance a page declares.
var created = [];

function last() {
    return created.length > 0 ? created[created.length - 1] : null;
}
