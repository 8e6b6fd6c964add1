#pragma once

// Qt's global thread pool, made whole at the start. Qt converts a large picture in parts on that
// pool and waits on the GUI thread until every part is done: a page's picture, shown for the
// first time, is converted so. A part handed to a pool thread that cannot start (the user's
// thread limit spent) is never done, and the pool counts that thread as busy for good: the
// window would freeze for good, also once threads can be made again. So the pool's threads are
// made while threads can be made and kept for the process's life, and the pool is held to what
// it made: a part always finds a thread that exists, or waits its turn for one.

namespace qel::gui {

// main, before the application object. Makes the pool's threads and keeps them; false unless
// every one of them started (the user's thread limit reached), and the program must then not
// start: a thread that did not start is counted busy for good, and the application object's end
// waits for the pool to be idle.
[[nodiscard]] bool KeepQtPoolThreads();

}  // namespace qel::gui
