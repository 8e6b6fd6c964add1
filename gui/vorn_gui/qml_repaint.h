#pragma once

// The repaint walk of the interface's script library, done natively: the windows ask their whole
// item tree to repaint every second, and walking it in script woke the garbage collector and cost
// most of an idle window's time.

namespace qel::gui {

// Registers the singleton `Repaint` of yr.qt.repaint 1.0; its `below(item[, except])` asks item
// and every item below it to repaint, parents before children, all but except and what is below
// it.
void RegisterRepaintSingleton();

}  // namespace qel::gui
