#pragma once

// The writing side of the product configuration: a guarded read-modify-write of vorn.ini and
// the watchdog and dump keys put back into a tree.

#include <functional>
#include <string>

#include "loader/startup/config_reader.h"
#include "ura/result.h"

namespace ura {
class ITracer;
}

namespace qel::loader {

// Changes the tree; true when something changed that must be written.
using IniModifier = std::function<bool(Tree&)>;

// 0 when vorn.ini was rewritten, 1 when the modifier changed nothing, a failure code otherwise.
// Calls within the process run one after another; the rename makes each rewrite appear whole.
ura::result_t ModifyVornIni(const IniModifier& modifier, ura::ITracer* tracer);
ura::result_t ModifyVornIni(const std::string& vornIni, const IniModifier& modifier, ura::ITracer* tracer);

void WriteDumpConfig(Tree& tree, const DumpConfig& config);
void PutString(Tree& tree, const char* key, const std::string& value);
void PutBool(Tree& tree, const char* key, bool value);
std::string MemoryRestartPolicyToString(const MemoryLimit& limit);

}  // namespace qel::loader
