#pragma once

// Settings change files in JSON form: every scalar leaf becomes one change named by its
// dotted member path, array elements and all-digit keys named as list items.

#include <json/value.h>

#include <map>
#include <ostream>
#include <string>

#include "qel_common/settings_tools/settings_tools.h"
#include "ura/util/rtl_impl/any_struct.h"

namespace qel::tools::json {

// Walks node depth first, appending a change per scalar leaf; path holds the component of
// each level above. Throws std::out_of_range for an all-digit key beyond the int range.
void ConvertJsonNode(const Json::Value& node, std::map<int, std::string> path, qel::settings::SettingsChangeList& list,
                     int level);

// 0, or 0x8000004B (traced) when the walk failed; the changes before the failure stay.
ura::result_t ConvertJsonToChangeList(ura::IServiceLocator* locator, const Json::Value& root,
                                      qel::settings::SettingsChangeList& list);

// Reads a JSON change file into list. 0; the path check's failure; 0x8000004B (nothing changed)
// when it cannot be opened or read, is larger than kMaxChangeFileSize, or parsing it and its
// changes would hold more than three times its size (and more than kMinChangeFileWork);
// 0x8000005D (nothing changed) when it is no regular file; 0x80000310 when it is no JSON (list
// untouched) or its walk failed (also when its changes pass that bound after all).
ura::result_t LoadChangeListJson(ura::IServiceLocator* locator, const qel::NativePath& path,
                                 qel::settings::SettingsChangeList& list);

// Leaves replaced by their display texts: enumeration values by name, true and false as Yes and
// No ("1" and "0" for RunMissedStartRules and UseWorkingTimeout). Empty lists and structures stay.
void ToDisplayValues(Json::Value& node);
// Removes "unique_id" and members beginning with "nodisplay_", at every depth.
void RemoveHiddenMembers(Json::Value& node);

// The settings as a styled JSON document for people to read. 0; every failure is a
// ura::CheckResultFailedException, with nothing written (a text the JSON reader rejects, too).
ura::result_t SettingsToJson(ura::IServiceLocator* locator, const ura::any_struct_t& settings, std::ostream& out);

}  // namespace qel::tools::json
