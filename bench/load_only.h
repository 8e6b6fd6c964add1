#pragma once

// `--load-only` before a benchmark's own arguments: the benchmark starts as it always does, loads
// its part of the interface through the program's registration, waits for its first page and ends
// there, measuring nothing. The tests start every benchmark that loads the interface this way, so
// one that no longer starts fails there, not first in bench/run-all.

#include <cstdio>
#include <cstring>

namespace vorn::bench {

// Whether argv[1] is --load-only; takes it out of argc and argv, so the benchmark's own arguments
// and the application object see the rest.
inline bool TakeLoadOnly(int& argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--load-only") != 0) return false;
    for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];  // argv[argc] is null
    --argc;
    return true;
}

// What a benchmark started with --load-only ends with, once what loaded is up.
inline int Loaded(const char* what) {
    std::printf("loaded: %s\n", what);
    return 0;
}

}  // namespace vorn::bench
