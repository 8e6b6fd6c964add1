#pragma once

// Applying a change list to a settings structure: the change tree with its checks against the
// structure's fields, the clearing of what a whole settings file leaves out, and the merge.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "qel_common/records/app_settings.h"
#include "qel_common/settings_tools/policy_mandatoriness.h"
#include "qel_common/settings_tools/settings_storage.h"
#include "ura/util/rtl_impl/meta_info_provider.h"

namespace qel::tools {

// {structure id, field name} -> {field type id, field flags}.
using FieldMap = std::map<std::pair<std::uint32_t, std::string>, std::pair<std::uint32_t, std::uint32_t>>;

// Adds the fields of structure id under keyId, and those of the structures they hold under
// their own ids. A structure met again below itself is not walked twice.
void BuildFieldMap(std::uint32_t id, std::uint32_t keyId, ura::IStructMetaInfoProvider* provider, FieldMap& map);

// Throws boost::bad_lexical_cast when text does not fit the numeric field type.
void CheckValueText(std::uint32_t type, const std::string& text);

// Places one change into the change tree. Structural faults throw std::runtime_error whose text
// is the offending name part; a value that does not fit throws boost::bad_lexical_cast.
void AppendToNode(const FieldMap& map, std::uint32_t settingsId, const std::string& name, const std::string& text,
                  ura::IStorage* tree, bool isNoDisplayAccepted);

// The change list as a tree laid out like the serialised settings.
ura::objptr_t<ura::IStorage> MakeNode(ura::IServiceLocator* locator, ura::types::serid_t settingsId,
                                      const qel::settings::SettingsChangeList& changes);

// "0x" and lower-case hexadecimal digits; 0 as "0".
std::string SerIdToString(ura::types::serid_t id);

void AddValidationMessage(qel::ValidationMessages& messages, std::int32_t id, const std::string& first,
                          const std::string& second);
void AddValidationMessage(qel::ValidationMessages& messages, std::int32_t id, const char* text);

// 0, or 0x8000004B with message 78 for each value longer than 4096 bytes.
ura::result_t ValidateChangeList(const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages);

// The core of the update; throws instead of reporting.
any_struct_t UpdateSettings(ura::IServiceLocator* locator, const any_struct_t& settings,
                            const qel::settings::SettingsChangeList& changes);

// 0 with result replaced by the updated settings; 0x80000046 for a list of another settings
// type; 0x8000004B with messages 78, 379 or 939 (or none, for service failures) otherwise.
ura::result_t UpdateSettings(ura::IServiceLocator* locator, const any_struct_t& settings,
                             const qel::settings::SettingsChangeList& changes, any_struct_t& result,
                             qel::ValidationMessages& messages);

}  // namespace qel::tools
