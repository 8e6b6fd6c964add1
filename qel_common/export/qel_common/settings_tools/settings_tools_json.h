#pragma once

// Settings change files in JSON form: every scalar leaf becomes one change named by its
// dotted member path, array elements and all-digit keys named as list items.

#include <json/value.h>

#include <map>
#include <string>

#include "qel_common/settings_tools/settings_tools.h"

namespace qel::tools::json {

// Walks node depth first, appending a change per scalar leaf; path holds the component of
// each level above. Throws std::out_of_range for an all-digit key beyond the int range.
void ConvertJsonNode(const Json::Value& node, std::map<int, std::string> path, qel::settings::SettingsChangeList& list,
                     int level);

// 0, or 0x8000004B (traced) when the walk failed; the changes before the failure stay.
ura::result_t ConvertJsonToChangeList(ura::IServiceLocator* locator, const Json::Value& root,
                                      qel::settings::SettingsChangeList& list);

// Reads a JSON change file into list. 0; the path check's failure; 0x8000004B when it cannot
// be opened; 0x8000005D (nothing changed) when it is no regular file; 0x80000310 when it is
// no JSON (list untouched) or its walk failed.
ura::result_t LoadChangeListJson(ura::IServiceLocator* locator, const qel::NativePath& path,
                                 qel::settings::SettingsChangeList& list);

}  // namespace qel::tools::json
