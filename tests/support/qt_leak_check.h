#pragma once

// The leak check of the Qt Quick Test runners, made at their own end rather than the process's.
//
// Qt Quick's image and texture caches are left unreachable, not freed, as the application and
// Qt's globals go, and only whole allocation stacks, read by the slow unwinder through Qt's code
// that keeps no frame pointers, told those from ours at exit: that unwinding took two thirds of
// every file's CPU time. Looked for once everything of the runner's own is gone and before Qt's
// end, no cache of Qt's is lost yet, so the frame-pointer unwinder serves: a leak of ours is
// found there, with the frames of our code that made it.
//
// An executable that compiles qt_leak_check.cpp turns the check at exit off for itself (children
// such as the stand-in service keep theirs) and must call LeaksFoundNow at its end.

class QQmlEngine;

namespace vorn::test {

// Whether leaks were found and reported (on stderr, as at exit) now; false when leak checks are
// off (detect_leaks=0) or the build has no AddressSanitizer.
bool LeaksFoundNow();

// "leakProbe" on engine's root context: leakProbe.loseObject() loses an object made by our code,
// for the test that the runner still finds a leak (tests/qml/leak).
void AddLeakProbe(QQmlEngine* engine);

}  // namespace vorn::test
