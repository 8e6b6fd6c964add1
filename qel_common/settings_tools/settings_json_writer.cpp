/*
 * Turns a settings structure into indented JSON with display texts. The serializer writes the
 * structure through a depth filter into a JSON storage backed by memory, and the finished text is
 * parsed back into a tree, since the display changes work on JSON values. On that tree, values are
 * first replaced by their display texts, then hidden members are dropped, and the result goes to
 * the caller's stream. A text that does not parse is thrown as a failure, not returned.
 */
#include <json/reader.h>
#include <json/writer.h>

#include <sstream>

#include "qel_common/settings_tools/settings_tools_json.h"
#include "qel_common/settings_tools/storage_filter.h"
#include "qel_common/tools/setting_values.h"
#include "settings_errors.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/util/memory_io/memory_io.h"

namespace qel::tools::json {

namespace {

constexpr const char* kWhere = "qel_common/settings_tools_json";

// A macro rather than a function, so that __LINE__ is the line of the call being checked.
#define SETTINGS_JSON_CHECK(expression) ::qel::tools::detail::CheckResult(kWhere, __LINE__, (expression))

template <class I>
ura::objptr_t<I> Lookup(ura::IServiceLocator* locator) {
    ura::objptr_t<I> service;
    ura::result_t r;
    try {
        // An exception from the lookup is turned into a result code, so both kinds of failure
        // reach the one check below.
        r = ura::GetInterface(locator, service.Ref());
    } catch (...) {
        r = ura::ReportCurrentException(nullptr, nullptr);
    }
    SETTINGS_JSON_CHECK(r);
    return service;
}

// "*", "*.*", ... ten levels; the last one also covers everything below it.
storage_filter::Masks DepthMasks() {
    storage_filter::Masks masks;
    masks.reserve(10);
    std::string mask = "*";
    for (int level = 0; level < 10; ++level) {
        masks.push_back(ura::types::basic_string_t<char>(mask));
        mask += ".*";
    }
    return masks;
}

}  // namespace

void ToDisplayValues(Json::Value& node) {
    for (auto member = node.begin(); member != node.end(); ++member) {
        Json::Value& value = *member;
        // size() is 0 for numbers, strings and booleans, so this branch takes just filled lists
        // and structures.
        if (value.size() != 0) {
            ToDisplayValues(value);
            continue;
        }
        // An empty list or structure has no text; asking for one would fail the whole document.
        if (value.isArray() || value.isObject()) continue;
        const std::string key = member.key().asString();
        const std::string original = value.asString();
        std::string text = SettingValueToString(key, original);
        if (key == "RunMissedStartRules" || key == "UseWorkingTimeout")
            text = text == "true" ? "1" : "0";
        else if (text == "true")
            text = "Yes";
        else if (text == "false")
            text = "No";
        // An unchanged value keeps its JSON type: a number whose display text equals its own text
        // stays a number, while a boolean true becomes the string "Yes". Assigning in place adds
        // or removes no member, so the iterator stays valid.
        if (text != original) value = Json::Value(text);
    }
}

void RemoveHiddenMembers(Json::Value& node) {
    if (node.isArray()) {
        for (Json::Value& element : node) RemoveHiddenMembers(element);
        return;
    }
    if (!node.isObject()) return;
    // getMemberNames() returns a separate list, so removing members inside the loop does not
    // disturb the iteration.
    for (const std::string& name : node.getMemberNames()) {
        if (name == "unique_id" || name.compare(0, 10, "nodisplay_") == 0)
            node.removeMember(name);
        else if (!node[name].empty())
            RemoveHiddenMembers(node[name]);
    }
}

ura::result_t SettingsToJson(ura::IServiceLocator* locator, const ura::any_struct_t& settings, std::ostream& out) {
    // Declared before the stream that writes into it, so that it is destroyed after the stream.
    ura::types::basic_string_t<char> text;
    ura::objptr_t<ura::IIO> stream = ura::memory_io::detail::CreateMemoryIO(&text);

    ura::objptr_t<ura::IJsonStorageFactory> factory = Lookup<ura::IJsonStorageFactory>(locator);
    ura::objptr_t<ura::IStorage> jsonStorage;
    SETTINGS_JSON_CHECK(factory->CreateJsonStorage(stream.get(), 0, 0, jsonStorage.Ref()));
    ura::objptr_t<ura::IStorage> filter;
    SETTINGS_JSON_CHECK(storage_filter::CreateStorageFilter(DepthMasks(), jsonStorage.get(), filter.Ref()));

    ura::objptr_t<ura::IStorageSerializer> serializer = Lookup<ura::IStorageSerializer>(locator);
    const ura::serializable_ref ref{settings.value(), settings.meta(), settings.allocator()};
    SETTINGS_JSON_CHECK(serializer->Write(&ref, filter.get(), 5, 0));
    // The storage itself writes the text, not the filter in front of it.
    SETTINGS_JSON_CHECK(jsonStorage->Flush());

    Json::Value root;
    Json::Reader reader;
    std::istringstream document(std::string(text.data(), text.size()));
    // A rejected or empty text would be written as a null or partial document and pass as success.
    if (!reader.parse(document, root, true) || root.isNull())
        detail::ThrowFailed(kWhere, __LINE__, ura::errors::eSyntaxError);
    ToDisplayValues(root);
    RemoveHiddenMembers(root);
    out << Json::StyledWriter().write(root);
    return ura::sOk;
}

}  // namespace qel::tools::json
