#pragma once

// The reader of /proc/<pid>/maps behind procfs::IParser.

#include <istream>

#include "loader/app_core/procfs.h"

namespace app_core::standin {

// Parses the text of a maps file into maps: each line keyed by its start address, the lines of
// one file sharing a record. Only executable mappings of a file get kExecutableFile and a
// non-zero mapNumber. False when a line is malformed (maps is then left as filled so far).
bool ParseProcMaps(std::istream& text, procfs::procfsMaps& maps);

// The root locator's parser: each call makes a new one.
ura::result_t CreateProcParser(void** out);

}  // namespace app_core::standin
