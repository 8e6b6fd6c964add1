#pragma once

// What tests/support/qmutex_shim.cpp sees of Qt's mutexes; only for a test that names that file
// among its sources.

namespace vorn::test {

// The QMutex locks the calling thread holds now, each lock of a recursive mutex counted. A lock
// Qt takes inside its own library may go unseen; every lock taken from the test's code and the
// libraries it links statically is seen.
int QMutexesHeldByThisThread();

}  // namespace vorn::test
