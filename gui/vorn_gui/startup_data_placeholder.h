#pragma once

// PLACEHOLDER until the start-up record is built: only the fields the shell reads, with their
// defaults. The real record replaces this file.

#include "ura/types/string.h"

namespace qel::loader {

struct StartupData {
    ura::types::string8_t controlSocketPath{"/var/run/bl4control"};
    ura::types::string8_t locale{"en_US.UTF-8"};
};

}  // namespace qel::loader
