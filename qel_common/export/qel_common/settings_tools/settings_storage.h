#pragma once

// Settings structures to storage trees and back through the framework's storage services, the
// tree operations the settings tools are built from, and the INI-like text of a tree.

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ura/rtl/object.h"
#include "ura/storage/storage.h"
#include "ura/types/string.h"
#include "ura/util/rtl_impl/any_struct.h"

namespace qel::tools {

using ura::any_struct_t;

// A value that does not fit its setting: the setting's dotted name, then the value's text.
// Derives from nothing, so no handler of standard exceptions takes it.
struct ValueParseErrorException {
    std::string name;
    std::string value;
};

// Filter names that matched nothing.
struct WriteSettingsUnusedFiltersException {
    std::set<std::string> names;
};

// "unique_id" or a name beginning with "nodisplay_".
bool IsHiddenSettingName(const std::string& name);

// The names in set order, each between apostrophes, separated by ", ".
std::string JoinFilterNames(const std::set<std::string>& names);

// The settings as a tree with root "root". Throws ura::CheckResultFailedException when the
// storage cannot be made or the serializer fails.
ura::objptr_t<ura::IStorage> Serialize(ura::IServiceLocator* locator, const any_struct_t& settings);
// The structure the tree holds; ValueParseErrorException for a value that does not fit.
any_struct_t Deserialize(ura::IServiceLocator* locator, ura::objptr_t<ura::IStorage>& storage);

// Copies every value and node of source into destination; list items that destination lacks
// are appended after its last item.
void MergeStorage(ura::IStorage* source, ura::IStorage* destination);
// Copies the entries whose dotted names are in filters flat into destination, removing each
// found name from the set.
void CopyFilteredEntries(ura::IStorage* node, std::set<std::string>& filters, std::string prefix,
                         ura::IStorage* destination);

// The settings (all, or only the entries named by filters) as INI-like text. Throws
// WriteSettingsUnusedFiltersException, writing nothing, when a filter matches nothing.
void WriteSettings(ura::IServiceLocator* locator, const any_struct_t& settings, const std::vector<std::string>& filters,
                   std::ostream& out);
void DumpStorage(ura::IStorage* node, std::string prefix, std::ostream& out);
// WriteSettings without filters, for a reader of the text: throws std::invalid_argument, naming
// the setting, when a value holds a line feed, which would read back as a line of its own.
void WriteSettingsForReading(ura::IServiceLocator* locator, const any_struct_t& settings, std::ostream& out);
void DumpStorageValues(ura::IStorage* node, std::ostream& out, const std::string& prefix);

// The text of the whole settings without trailing line feeds; empty for an empty holder or
// after a runtime error (traced).
ura::types::string8_t SettingsToString(ura::IServiceLocator* locator, const any_struct_t& settings);

}  // namespace qel::tools
