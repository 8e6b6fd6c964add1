#include <json/reader.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <stdexcept>

#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/settings_tools/settings_tools_json.h"
#include "settings_file.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::tools::json {

namespace {

using ura::TracerOf;

bool IsAllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// An all-digit key names a list item; std::out_of_range beyond the int range.
std::string ComponentOf(std::string key) {
    if (!IsAllDigits(key)) return key;
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "item_%04d", std::stoi(key, nullptr, 10));
    return buffer;
}

std::string KeyText(const Json::ValueConstIterator& member) {
    // An array element's key is its index.
    return member.key().asString();
}

// The walk, with the path shared down the levels and the bytes of names still allowed.
void ConvertNode(const Json::Value& node, std::map<int, std::string>& path, qel::settings::SettingsChangeList& list,
                 int level, std::size_t& namesLeft) {
    if (!node.isObject() && !node.isArray()) return;
    for (auto member = node.begin(); member != node.end(); ++member) {
        const Json::Value& value = *member;
        if (value.size() != 0) {
            path[level] = ComponentOf(KeyText(member));
            ConvertNode(value, path, list, level + 1, namesLeft);
            continue;
        }
        if (value.isNull() || value.isArray() || value.isObject()) continue;
        std::string key = KeyText(member);
        if (key.compare(0, 10, "nodisplay_") == 0) continue;
        key = ComponentOf(std::move(key));
        std::size_t length = key.size();
        for (int i = 0; i < level; ++i) length += path[i].size() + 1;
        if (length > namesLeft) throw std::length_error("settings change names are too long");
        namesLeft -= length;
        std::string name;
        name.reserve(length);
        for (int i = 0; i < level; ++i) name += path[i] + ".";
        name += key;
        list.changes.push_back(
            qel::settings::SettingChange{ura::types::string8_t(name), ura::types::string8_t(value.asString())});
    }
}

}  // namespace

void ConvertJsonNode(const Json::Value& node, std::map<int, std::string> path, qel::settings::SettingsChangeList& list,
                     int level) {
    // Every leaf repeats the names of all its levels: a small file must not ask for gigabytes.
    std::size_t namesLeft = kMaxChangeNamesSize;
    ConvertNode(node, path, list, level, namesLeft);
}

ura::result_t ConvertJsonToChangeList(ura::IServiceLocator* locator, const Json::Value& root,
                                      qel::settings::SettingsChangeList& list) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "result_t qel::tools::json::ConvertJsonToChangeList(ura::IServiceLocator*, const Json::Value&, "
                 "qel::settings::SettingsChangeList&)");
    try {
        ConvertJsonNode(root, {}, list, 0);
    } catch (const std::exception& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot read settings from json: " << error.what());
        return ura::errors::eUnspecified;
    }
    return ura::sOk;
}

ura::result_t LoadChangeListJson(ura::IServiceLocator* locator, const qel::NativePath& path,
                                 qel::settings::SettingsChangeList& list) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "result_t qel::tools::json::LoadChangeListJson(ura::IServiceLocator*, const qel::NativePath&, "
                 "qel::settings::SettingsChangeList&)"
                     << path);
    qel::tools::detail::SettingsFile file;
    const ura::result_t opened = file.Open(tracer.get(), path);
    if (ura::Failed(opened)) return opened;

    // The buffer owns the descriptor from here on and closes it.
    __gnu_cxx::stdio_filebuf<char> buffer(file.Release(), std::ios::in);
    std::istream stream(&buffer);
    try {
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(stream, root, true)) {
            URA_TRACE_TO(tracer.get(), ura::kTraceError, "Invalid json file " << path);
            return ura::errors::eSyntaxError;
        }
        list.clearNodes = true;
        if (ura::Failed(ConvertJsonToChangeList(locator, root, list))) {
            URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot convet from json to ChangeList " << path);
            return ura::errors::eSyntaxError;
        }
    } catch (const std::exception& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot read settings from file " << path << ": " << error.what());
        return ura::errors::eSyntaxError;
    }
    return ura::sOk;
}

}  // namespace qel::tools::json
