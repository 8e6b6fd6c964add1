#include <json/reader.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>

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

// What the walk may still take: bytes of change names, and heap bytes of change texts.
struct WalkBounds {
    std::size_t namesLeft = kMaxChangeNamesSize;
    std::uint64_t textsLeft = UINT64_MAX;
};

// The walk, with the path shared down the levels.
void ConvertNode(const Json::Value& node, std::map<int, std::string>& path, qel::settings::SettingsChangeList& list,
                 int level, WalkBounds& bounds) {
    if (!node.isObject() && !node.isArray()) return;
    for (auto member = node.begin(); member != node.end(); ++member) {
        const Json::Value& value = *member;
        if (value.size() != 0) {
            path[level] = ComponentOf(KeyText(member));
            ConvertNode(value, path, list, level + 1, bounds);
            continue;
        }
        if (value.isNull() || value.isArray() || value.isObject()) continue;
        std::string key = KeyText(member);
        if (key.compare(0, 10, "nodisplay_") == 0) continue;
        key = ComponentOf(std::move(key));
        std::size_t length = key.size();
        for (int i = 0; i < level; ++i) length += path[i].size() + 1;
        if (length > bounds.namesLeft) throw std::length_error("settings change names are too long");
        bounds.namesLeft -= length;
        std::string name;
        name.reserve(length);
        for (int i = 0; i < level; ++i) name += path[i] + ".";
        name += key;
        const std::string text = value.asString();
        // Its record is already counted: the list was made for every leaf.
        const std::uint64_t texts = detail::ChangeCost(name.size(), text.size()) - sizeof(qel::settings::SettingChange);
        if (texts > bounds.textsLeft) throw std::length_error("settings changes are too large");
        bounds.textsLeft -= texts;
        list.changes.push_back(qel::settings::SettingChange{ura::types::string8_t(name), ura::types::string8_t(text)});
    }
}

ura::result_t ConvertWithin(ura::IServiceLocator* locator, const Json::Value& root,
                            qel::settings::SettingsChangeList& list, WalkBounds bounds) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "result_t qel::tools::json::ConvertJsonToChangeList(ura::IServiceLocator*, const Json::Value&, "
                 "qel::settings::SettingsChangeList&)");
    try {
        std::map<int, std::string> path;
        ConvertNode(root, path, list, 0, bounds);
    } catch (const std::exception& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot read settings from json: " << error.what());
        return ura::errors::eUnspecified;
    }
    return ura::sOk;
}

// What parsing a text takes beside the text, told from a pass over it that keeps nothing: every
// value is a node of the parser's tree, strings and comments are copied into it, and every
// scalar may become a change. Errs on the large side where it cannot tell (a string before a
// comment and a colon counts as a value); a text the parser will refuse may be misjudged.
struct JsonShape {
    std::uint64_t scalars = 0;
    std::uint64_t tree = 0;
};

// A parsed value's node in its container's map: the tree's links, the key and the value.
constexpr std::uint64_t kJsonNode = detail::HeapBlock(32 + 16 + 40);
// The record that holds a value's comments, once per value that has any.
constexpr std::uint64_t kJsonComments = detail::HeapBlock(3 * 32);

bool IsJsonDelimiter(char c) {
    return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"' || c == '/' ||
           std::isspace(static_cast<unsigned char>(c));
}

// Stops once the tree passes `bound`: the text is refused then, whatever the rest holds.
JsonShape MeasureJson(std::string_view text, std::uint64_t bound) {
    JsonShape shape;
    std::uint64_t longest = 0;   // the parser decodes a string into a copy before it keeps it
    std::uint64_t comments = 0;  // gathered in one text before they are handed to a value
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n && shape.tree <= bound;) {
        const char c = text[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < n && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            const std::uint64_t length = std::min(end, n) - i - 1;
            i = end + 1;
            longest = std::max(longest, length);
            shape.tree += detail::HeapBlock(length + 5);
            std::size_t next = i;
            while (next < n && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
            if (next < n && text[next] == ':') continue;  // a member's name, kept in its node
            shape.tree += kJsonNode;
            ++shape.scalars;
        } else if (c == '/' && i + 1 < n && (text[i + 1] == '*' || text[i + 1] == '/')) {
            const bool block = text[i + 1] == '*';
            std::size_t end = block ? text.find("*/", i + 2) : text.find('\n', i + 2);
            end = end == std::string_view::npos ? n : end + (block ? 2 : 1);
            comments += end - i;
            shape.tree += kJsonComments + detail::HeapBlock(end - i + 1);
            i = end;
        } else if (c == '[' || c == '{') {
            shape.tree += kJsonNode;
            ++i;
        } else if (IsJsonDelimiter(c)) {
            ++i;
        } else {
            // A number, true, false, null or what the parser will refuse: a scalar kept in its node.
            while (i < n && !IsJsonDelimiter(text[i])) ++i;
            shape.tree += kJsonNode;
            ++shape.scalars;
        }
    }
    shape.tree += longest + comments;
    return shape;
}

}  // namespace

void ConvertJsonNode(const Json::Value& node, std::map<int, std::string> path, qel::settings::SettingsChangeList& list,
                     int level) {
    // Every leaf repeats the names of all its levels: a small file must not ask for gigabytes.
    WalkBounds bounds;
    ConvertNode(node, path, list, level, bounds);
}

ura::result_t ConvertJsonToChangeList(ura::IServiceLocator* locator, const Json::Value& root,
                                      qel::settings::SettingsChangeList& list) {
    return ConvertWithin(locator, root, list, WalkBounds());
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

    try {
        std::string text;
        if (!file.ReadAll(text)) {
            URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot read file " << path);
            return ura::errors::eUnspecified;
        }
        // The parser's tree costs many times the text of a list of small values: a file whose
        // parse and changes would pass the bound is refused before it is parsed.
        const std::uint64_t budget = detail::ChangeFileWorkBudget(file.Size());
        const JsonShape shape = MeasureJson(text, budget);
        const std::uint64_t records = shape.scalars * sizeof(qel::settings::SettingChange);
        if (text.size() + shape.tree > budget || shape.tree + records > budget) {
            URA_TRACE_TO(tracer.get(), ura::kTraceError,
                         "Cannot read settings from file " << path << ": reading it would take more than " << budget
                                                           << " bytes");
            return ura::errors::eUnspecified;
        }
        Json::Value root;
        {
            Json::Reader reader;
            if (!reader.parse(text.data(), text.data() + text.size(), root, true)) {
                URA_TRACE_TO(tracer.get(), ura::kTraceError, "Invalid json file " << path);
                return ura::errors::eSyntaxError;
            }
        }
        // The tree holds all the walk needs.
        std::string().swap(text);
        list.clearNodes = true;
        list.changes.reserve(list.changes.size() + static_cast<std::size_t>(shape.scalars));
        WalkBounds bounds;
        bounds.textsLeft = budget - shape.tree - records;
        if (ura::Failed(ConvertWithin(locator, root, list, bounds))) {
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
