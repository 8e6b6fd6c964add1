// The JSON change-file reader: the library's classic parser, then the walk into a change list.

#include <json/reader.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "qel_common/settings_tools/settings_tools_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(text, root, true)) return 0;
        qel::settings::SettingsChangeList list;
        (void)qel::tools::json::ConvertJsonToChangeList(nullptr, root, list);
    } catch (const std::exception&) {
        // The library's own exceptions (its nesting limit) are answers the loader turns into a result.
    }
    return 0;
}
