#pragma once

class QCoreApplication;

namespace qel::gui {

// Lets other threads (the signal reader, the restart checker) end the Qt event loop. A request
// reaches the application only while its loop runs: one made before the loop starts is kept
// and delivered when it starts, one made after it ended (or after the application is gone) is
// dropped. Calling QCoreApplication::quit() from those threads directly would miss a loop that
// has not started and could touch an application object being destroyed.
class QuitGate {
public:
    // Called on the main thread from inside the running loop, and right after it returned.
    static void Open(QCoreApplication* application);
    static void Close();

    // Any thread. Posts a quit to the application while the gate is open.
    static void RequestQuit();

    // Whether a request is waiting for the loop to start.
    static bool IsQuitPending();
    // Back to the state before the first loop: requests wait again. For tests.
    static void Reset();
};

}  // namespace qel::gui
