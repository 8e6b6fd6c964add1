import QtQuick 2.8
import QtTest 1.2

// Run by expect_leak_found.sh, never alone: the runner must fail this file for the object it loses.
TestCase {
    name: "LeakFound"

    function test_objectLost() {
        leakProbe.loseObject();
    }
}
