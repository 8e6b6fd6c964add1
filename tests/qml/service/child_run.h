#pragma once

// A short-lived child of the real-window runner (xdotool, xprop, xwininfo), run to its end.
//
// Made with posix_spawn, which shares the parent's memory until the exec, instead of QProcess,
// which forks: a fork of the sanitized runner copies the page tables of its large mappings and
// the exec tears them down again, in the kernel, for each of the hundreds of calls a file makes.

#include <string>
#include <vector>

namespace vorn::test {

struct ChildRun {
    bool started = false;   // the program was found and began
    bool finished = false;  // it ended before the deadline; it was killed otherwise
    int exitCode = -1;      // its exit status, -1 when a signal ended it
    std::string out;
    std::string err;  // its standard error, or why it could not start or end
};

// Runs words[0] (looked up on PATH) with the rest as its arguments and standard input from
// /dev/null, until it ends or timeoutMs passes; then it is killed. Its end counts, not the end
// of its output: a child it leaves behind holding the pipes is not waited for.
ChildRun RunChild(const std::vector<std::string>& words, int timeoutMs);

}  // namespace vorn::test
