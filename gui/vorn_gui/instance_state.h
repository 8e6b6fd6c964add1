#pragma once

// How this instance answers a later start that finds the lock held: the state line of the lock
// file, which the holder alone writes. "shown N" counts the show requests the running window
// has carried out; "ending" says the window is gone for good, so a later start waits for the
// lock and starts anew instead of asking to be shown.

#include <string>

class LockFile;

namespace qel::gui::instance_state {

inline constexpr char kEnding[] = "ending";

// main, once the lock is held; nullptr before the lock is released. The lock outlives the run.
void Attach(LockFile* lock) noexcept;
// GUI thread, inside the loop: a show request was carried out.
void Shown() noexcept;
// The loop has ended: no show request is carried out any more. Final.
void Ending() noexcept;
// Any thread, just before the process ends at once (a quit the GUI thread did not carry out in
// time): the lock's file removed, as the lock's release would remove it. Waits at most a moment
// for a state change under way; left alone where another thread is stuck in one.
void EndingNow() noexcept;

}  // namespace qel::gui::instance_state
