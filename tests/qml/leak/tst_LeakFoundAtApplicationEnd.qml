import QtQuick 2.8
import QtTest 1.2

// Run by expect_leak_found.sh, never alone: the runner must fail this file for the object that
// the application holds and loses only as it goes.
TestCase {
    name: "LeakFoundAtApplicationEnd"

    function test_objectLostAtApplicationEnd() {
        leakProbe.loseAtApplicationEnd();
    }
}
