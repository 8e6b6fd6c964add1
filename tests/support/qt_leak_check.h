#pragma once

// The leak check of the Qt Quick Test runners, made once the application object is gone with
// everything it owns, rather than at the process's exit.
//
// At exit only whole allocation stacks, read by the slow unwinder through Qt's code that keeps no
// frame pointers, told Qt's leftovers from ours: that unwinding took two thirds of every file's
// CPU time. Right after the application's end one thing of Qt's is lost that the suppressions
// (tests/qml/lsan.supp) do not match in short stacks: the textures the software scene graph made
// from images, which its render context drops unfreed as it goes with the application.
// QtTextureWatch names them to LeakSanitizer as Qt's while they are still held; whatever is lost
// after that is ours, reported with the frames of our code that made it (the frame-pointer
// unwinder serves), what an object the application owns forgets at its end included.
//
// An executable that compiles qt_leak_check.cpp turns the check at exit off for itself (children
// such as the stand-in service keep theirs), keeps a QtTextureWatch for its application's life
// and calls LeaksFoundNow once the application is gone.

#include <memory>

class QQmlEngine;

namespace vorn::test {

// Declared right after the application object, in the same scope: it follows the application's
// windows' scene graphs and, as it goes, names to LeakSanitizer the textures they still hold.
class QtTextureWatch {
public:
    QtTextureWatch();
    ~QtTextureWatch();
    QtTextureWatch(const QtTextureWatch&) = delete;
    QtTextureWatch& operator=(const QtTextureWatch&) = delete;

private:
    class Windows;
    std::unique_ptr<Windows> m_windows;
};

// Whether leaks were found and reported (on stderr, as at exit) now; false when leak checks are
// off (detect_leaks=0) or the build has no AddressSanitizer.
bool LeaksFoundNow();

// "leakProbe" on engine's root context, for the tests that the runner still finds a leak of our
// code (tests/qml/leak): leakProbe.loseObject() loses an object at once, and
// leakProbe.loseAtApplicationEnd() gives one to an object the application owns, which loses it
// only as the application goes.
void AddLeakProbe(QQmlEngine* engine);

}  // namespace vorn::test
