#pragma once

// Reading the product's start-up configuration: vorn.ini, pcid and agreements.ini. Nothing here
// reports a failure to main: a missing file leaves the defaults, a malformed one stops the
// reading where the problem is.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "loader/startup/startup_data.h"

namespace qel::settings {
struct AppSettings;
}

namespace qel::loader {

using Tree = boost::property_tree::ptree;

// Where the three files are; the product's own paths by default.
struct ConfigFiles {
    std::string vornIni;
    std::string pcid;
    std::string agreements;
};
ConfigFiles ProductConfigFiles();

// The whole start-up reading: the three files into data (when given), then the trace folder
// of ordinary users moved to their own folder.
void ReadStartupConfig(settings::AppSettings& settings, StartupData* data);
void ReadStartupConfig(settings::AppSettings& settings);
void ReadStartupConfig(settings::AppSettings& settings, StartupData* data, bool localeApplied);
// The same from the given files, for the given user, with userLogRoot (ending in '/') as the
// folder under which ordinary users' trace folders lie.
void ReadStartupConfig(settings::AppSettings& settings, StartupData* data, const ConfigFiles& files, uid_t uid,
                       const std::string& userLogRoot);

// The three files only; exceptions are swallowed, what was read before them stays.
void ReadStartupData(StartupData& data);
void ReadStartupData(StartupData& data, const ConfigFiles& files);

// False when the file gave no entries (missing, unreadable by status, or empty).
bool ReadVornIni(const std::string& path, StartupData& data);
void ReadMachineIdFile(const std::string& path, StartupData& data);
void ReadAgreements(const std::string& path, StartupData& data);

// Leaves the tree empty when the path's status cannot be read; parser errors are thrown.
void ReadIniFile(const std::string& path, Tree& tree);
void ReadVornIniTree(Tree& tree);
void ReadVornIniTree(const std::string& path, Tree& tree);

// ReadVornIniTree then ReadDumpConfigFromTree; every exception is swallowed.
void ReadDumpConfig(DumpConfig& config);
void ReadDumpConfig(const std::string& vornIni, DumpConfig& config);
// Exceptions of malformed timeouts and oversized memory numbers reach the caller.
void ReadDumpConfigFromTree(const Tree& tree, DumpConfig& config);

// "off", "auto", "N%", "NMB", "lowest|highest/N%/MMB"; anything else Auto, 50, 2000.
// A percentage above 255 does not fit and counts as no value. A size beyond unsigned long
// throws std::out_of_range ("stoul").
MemoryLimit ParseMemoryRestartPolicy(const std::string& text);
// A number and a unit (ms, s, m, h) in milliseconds; 0 for anything else.
std::uint64_t ParseDurationMs(const std::string& text);

// Value readers: true when the key holds a value of the kind that fits the field, which is
// then set; otherwise the field is left as it was.
bool GetBool(const Tree& tree, const char* key, bool& value);
bool GetString(const Tree& tree, const char* key, ura::types::string8_t& value);
bool GetHexInt(const Tree& tree, const char* key, std::int32_t& value);

}  // namespace qel::loader
