/*
 * Converts settings structures to storage trees and back, merges and filters such trees, and dumps
 * them as "name=value" lines under "[section]" headings. Writing starts with Serialize; if filters
 * are given, the named entries are copied into a second tree, and the chosen tree is dumped.
 * Merging is shared by the filter copy and by callers that lay changes over existing settings.
 * List items are told from fields by their names alone, and a merge may renumber them. Changes to
 * trees check their storage calls, while dumping mostly ignores failed reads and carries on.
 */
#include "qel_common/settings_tools/settings_storage.h"

#include <sstream>
#include <stdexcept>

#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/tools/setting_values.h"
#include "qel_common/tools/variant_to_string.h"
#include "settings_errors.h"
#include "ura/rtl/objclient.h"
#include "ura/storage/storage_tools.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::tools {

namespace {

constexpr const char* kWhere = "qel_common/settings_tools";

#define SETTINGS_CHECK(expression) ::qel::tools::detail::CheckResult(kWhere, __LINE__, (expression))

using ura::TracerOf;

// A new empty tree; a factory that answers no tree is a failure here, never a null tree later.
ura::objptr_t<ura::IStorage> NewTree(ura::IServiceLocator* locator) {
    ura::objptr_t<ura::IStorage> tree;
    const ura::result_t r = ura::storage::CreateStorage(locator, nullptr, false, "root", tree);
    SETTINGS_CHECK(r);
    if (!tree) detail::ThrowFailed(kWhere, __LINE__, ura::errors::eUnexpected);
    return tree;
}

// A failed lookup is ignored, so the dump goes on with the name as the call left it.
std::string ValueNameAt(ura::IStorage* node, std::uint32_t index) {
    std::string name;
    (void)ura::storage::GetValueName(node, index, name);
    return name;
}

// Like ValueNameAt it drops the result: callers get the name as the call left it and no sign of a
// failure.
std::string NodeNameOf(ura::IStorage* node) {
    std::string name;
    (void)ura::storage::GetName(node, name);
    return name;
}

// The text a stored value is dumped as.
std::string DumpText(const ura::types::variant_t& value) {
    // The two string kinds are unpacked here and the rest goes to VariantToString. The conversion
    // from UTF-16 is lossy, so a dumped text need not match the stored one character for
    // character.
    if (value.tag() == ura::types::kVariantString16)
        return ura::text::ConvertUtf16ToMultibyteLossy(value.as_string16());
    if (value.tag() == ura::types::kVariantString8) return ura::text::ToStdString(value.as_string8());
    if (value.empty()) return std::string();
    return VariantToString(value);
}

}  // namespace

// Ten is the length of "nodisplay_". A shorter name is compared as it is and does not match, so no
// length check is needed first. The match is on the start of the name: "nodisplay_x" is hidden,
// "x_nodisplay_" is not.
bool IsHiddenSettingName(const std::string& name) {
    return name == "unique_id" || name.compare(0, 10, "nodisplay_") == 0;
}

// The set gives the names sorted and without duplicates: b and a come out as 'a', 'b'. An empty
// set gives an empty text.
std::string JoinFilterNames(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += "'" + name + "'";
    }
    return text;
}

ura::objptr_t<ura::IStorage> Serialize(ura::IServiceLocator* locator, const any_struct_t& settings) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "ura::objptr_t<ura::IStorage> qel::tools::Serialize(ura::IServiceLocator*, const any_struct_t&)");
    ura::objptr_t<ura::IStorage> tree = NewTree(locator);
    ura::objptr_t<ura::IStorageSerializer> serializer;
    SETTINGS_CHECK(ura::GetInterface(locator, serializer.Ref()));
    const ura::serializable_ref ref{settings.value(), settings.meta(), settings.allocator()};
    SETTINGS_CHECK(serializer->Write(&ref, tree.get(), 0, 0));
    return tree;
}

// Reads the tree back into a structure. When the serializer supplies an error object, the failure
// is turned into a ValueParseErrorException that names the setting and its value; without one,
// just the result code can be reported.
any_struct_t Deserialize(ura::IServiceLocator* locator, ura::objptr_t<ura::IStorage>& storage) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "ura::any_struct_t qel::tools::Deserialize(ura::IServiceLocator*, ura::objptr_t<ura::IStorage>&)");
    ura::objptr_t<ura::IStorageSerializer> serializer;
    SETTINGS_CHECK(ura::GetInterface(locator, serializer.Ref()));
    any_struct_t result;
    ura::objptr_t<ura::IStorageError> error;
    const ura::result_t r = serializer->Read(&result, storage.get(), 0, error.Ref());
    if (ura::Succeeded(r)) return result;
    if (!error) detail::ThrowFailed(kWhere, __LINE__, r);

    ura::objptr_t<ura::IStorageErrorLocation> where;
    SETTINGS_CHECK(error->QueryInterface(ura::IStorageErrorLocation::iid, ura::AsOut(where.Ref())));
    ura::storage_location location;
    (void)where->GetLocation(&location);
    const std::string path = ura::text::ToStdString(location.path);
    const std::string valueName = ura::text::ToStdString(location.valueName);
    // The full dotted name of the refused value: path "A.B" and value "Count" give "A.B.Count",
    // and a value at the root stands without a leading dot.
    const std::string name = path.empty() ? valueName : path + "." + valueName;
    ura::types::variant_t value;
    ura::objptr_t<ura::IStorage> node;
    // Reading the value again serves the report alone. If the node or the value cannot be had, the
    // variant stays as it was and the exception still names the setting.
    if (ura::Succeeded(where->GetNode(node.Ref())) && node) (void)node->GetValue(valueName.c_str(), &value, 0);
    ura::types::string16_t description;
    (void)error->GetDescription(&description);
    std::int32_t code = r;
    (void)error->GetCode(&code);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "deserialize error: " << ura::text::ConvertUtf16ToMultibyteLossy(description)
                                       << ", code: " << static_cast<int>(code));
    throw ValueParseErrorException{name, VariantToString(value)};
}

// Lays source over destination, changing destination only. Values with the same name are
// overwritten, nodes with the same name are merged level by level, and what source does not
// mention stays. List items that destination lacks are appended under the next free item name
// rather than under their own, so numbering goes on from the highest existing item. A failure part
// way leaves destination partly merged.
void MergeStorage(ura::IStorage* source, ura::IStorage* destination) {
    std::uint32_t count = 0;
    SETTINGS_CHECK(destination->GetValuesCount(&count));
    std::string highest;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        SETTINGS_CHECK(ura::storage::GetValueName(destination, i, name));
        // Names are compared as strings, which gives the numeric order as long as the item numbers
        // are padded to the same width: "item_0009" sorts before "item_0010", but an unpadded
        // "item_9" would sort after it.
        if (IsArrayItemName(name) && name > highest) highest = name;
    }
    SETTINGS_CHECK(source->GetValuesCount(&count));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        SETTINGS_CHECK(ura::storage::GetValueName(source, i, name));
        ura::types::variant_t value;
        SETTINGS_CHECK(source->GetValue(name.c_str(), &value, 0));
        ura::types::variant_t probe;
        // The probe shows whether destination already has the name. With item_0000 and item_0001
        // in place, a source item_0001 overwrites the old one, while a source item_0007 is stored
        // under the name that follows item_0001. Names that are not items are stored as they are.
        if (ura::Failed(destination->GetValue(name.c_str(), &probe, 0)) && IsArrayItemName(name)) {
            highest = NextArrayItemName(highest);
            name = highest;
        }
        SETTINGS_CHECK(destination->SetValue(name.c_str(), &value, 0));
    }

    // Node counts and names are not checked: a count that cannot be read walks nothing.
    std::uint32_t nodes = 0;
    (void)destination->GetNodesCount(&nodes);
    // Nodes are numbered apart from values, so the highest value name must not carry over into the
    // node pass.
    highest.clear();
    for (std::uint32_t i = 0; i < nodes; ++i) {
        ura::objptr_t<ura::IStorage> child;
        SETTINGS_CHECK(destination->GetNode(i, child.Ref()));
        const std::string name = NodeNameOf(child.get());
        if (IsArrayItemName(name) && name > highest) highest = name;
    }
    nodes = 0;
    (void)source->GetNodesCount(&nodes);
    for (std::uint32_t i = 0; i < nodes; ++i) {
        ura::objptr_t<ura::IStorage> child;
        SETTINGS_CHECK(source->GetNode(i, child.Ref()));
        std::string name = NodeNameOf(child.get());
        ura::objptr_t<ura::IStorage> target;
        // An existing node is merged into. A missing one is created empty, with a new number if it
        // is a list item, and the recursion below then fills it with the whole source subtree.
        if (ura::Failed(destination->OpenNode(name.c_str(), target.Ref()))) {
            if (IsArrayItemName(name)) {
                highest = NextArrayItemName(highest);
                name = highest;
            }
            SETTINGS_CHECK(destination->CreateNode(name.c_str(), target.Ref()));
        }
        MergeStorage(child.get(), target.get());
    }
}

// Copies the entries named in filters into destination and erases each name once it is found, so
// what is left in filters on return matched nothing. Names are full dotted paths from the node
// where the walk began, but the copies are laid flat: an entry "A.B" arrives in destination as
// "B", without its parent. The walk ends as soon as no filter is left.
void CopyFilteredEntries(ura::IStorage* node, std::set<std::string>& filters, std::string prefix,
                         ura::IStorage* destination) {
    if (!prefix.empty()) prefix += ".";
    std::uint32_t count = 0;
    SETTINGS_CHECK(node->GetValuesCount(&count));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        SETTINGS_CHECK(ura::storage::GetValueName(node, i, name));
        ura::types::variant_t value;
        SETTINGS_CHECK(node->GetValue(name.c_str(), &value, 0));
        // With prefix "A." and name "x" the lookup is for "A.x"; at the root the prefix is empty
        // and the bare name is looked up.
        const auto found = filters.find(prefix + name);
        if (found == filters.end()) continue;
        if (IsArrayItemName(name)) {
            // An item lands in a node named after its list.
            ura::objptr_t<ura::IStorage> list;
            SETTINGS_CHECK(destination->CreateNode(NodeNameOf(node).c_str(), list.Ref()));
            SETTINGS_CHECK(list->SetValue(name.c_str(), &value, 0));
        } else {
            SETTINGS_CHECK(destination->SetValue(name.c_str(), &value, 0));
        }
        filters.erase(found);
        if (filters.empty()) return;
    }
    std::uint32_t nodes = 0;
    (void)node->GetNodesCount(&nodes);
    for (std::uint32_t i = 0; i < nodes; ++i) {
        ura::objptr_t<ura::IStorage> child;
        SETTINGS_CHECK(node->GetNode(i, child.Ref()));
        const std::string name = NodeNameOf(child.get());
        const std::string full = prefix + name;
        const auto found = filters.find(full);
        if (found != filters.end()) {
            // A matched list item gets no node of its own: its content is merged straight into
            // destination. Another node first gets a node under its own name there.
            ura::objptr_t<ura::IStorage> target(destination);
            if (!IsArrayItemName(name)) {
                target.reset();
                SETTINGS_CHECK(destination->CreateNode(name.c_str(), target.Ref()));
            }
            MergeStorage(child.get(), target.get());
            filters.erase(found);
            if (filters.empty()) return;
        }
        // The walk goes down even into a node that was just copied whole, because another filter
        // may name something inside it and would otherwise be reported as unused.
        CopyFilteredEntries(child.get(), filters, full, destination);
        if (filters.empty()) return;
    }
}

namespace {

// refuseLineFeeds: for a reader of the text, where a line feed in a value would end its line and
// make the rest a line of its own (a value "x\nCount=99" would read back as a change Count=99).
void DumpValues(ura::IStorage* node, std::ostream& out, const std::string& prefix, bool refuseLineFeeds) {
    std::uint32_t count = 0;
    (void)node->GetValuesCount(&count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = ValueNameAt(node, i);
        if (IsHiddenSettingName(name)) continue;
        ura::types::variant_t value;
        (void)node->GetValue(name.c_str(), &value, 0);
        const std::string text = SettingValueToString(name, DumpText(value));
        if (refuseLineFeeds && text.find('\n') != std::string::npos)
            throw std::invalid_argument("settings value with a line feed: " + prefix + name);
        out << prefix << name << "=" << text << "\n";
    }
}

// Writes the values of the node first, then its children. The prefix goes into section headings
// alone: the values under "[A.B]" are written as "x=1", not as "A.B.x=1". Hidden nodes are left
// out with everything below them.
void Dump(ura::IStorage* node, std::string prefix, std::ostream& out, bool refuseLineFeeds) {
    DumpValues(node, out, std::string(), refuseLineFeeds);
    if (!prefix.empty()) prefix += ".";
    std::uint32_t nodes = 0;
    (void)node->GetNodesCount(&nodes);
    for (std::uint32_t i = 0; i < nodes; ++i) {
        ura::objptr_t<ura::IStorage> child;
        if (ura::Failed(node->GetNode(i, child.Ref())) || !child) continue;
        const std::string name = NodeNameOf(child.get());
        if (IsHiddenSettingName(name)) continue;
        std::uint32_t values = 0;
        (void)child->GetValuesCount(&values);
        // A child is a section if it is a list item itself or has at least one visible value that
        // is not a list item. Otherwise, without nodes of its own, it is a plain list: child "L"
        // with the value item_0000 set to 5 gives the line "L.item_0000=5" and no heading.
        bool section = IsArrayItemName(name);
        for (std::uint32_t v = 0; !section && v < values; ++v) {
            const std::string valueName = ValueNameAt(child.get(), v);
            section = !IsHiddenSettingName(valueName) && !IsArrayItemName(valueName);
        }
        if (!section) {
            std::uint32_t grandchildren = 0;
            (void)child->GetNodesCount(&grandchildren);
            if (grandchildren == 0) {
                // A list of plain values stands where it is, under its own name.
                DumpValues(child.get(), out, name + ".", refuseLineFeeds);
                continue;
            }
        }
        const std::string full = prefix + name;
        // A node that holds nothing but other nodes gets no heading; its name still appears in the
        // headings below it.
        if (values > 0) out << "[" << full << "]\n";
        Dump(child.get(), full, out, refuseLineFeeds);
    }
}

}  // namespace

void DumpStorageValues(ura::IStorage* node, std::ostream& out, const std::string& prefix) {
    DumpValues(node, out, prefix, false);
}

void DumpStorage(ura::IStorage* node, std::string prefix, std::ostream& out) {
    Dump(node, std::move(prefix), out, false);
}

void WriteSettings(ura::IServiceLocator* locator, const any_struct_t& settings, const std::vector<std::string>& filters,
                   std::ostream& out) {
    ura::objptr_t<ura::IStorage> tree = Serialize(locator, settings);
    if (!filters.empty()) {
        ura::objptr_t<ura::IStorage> filtered = NewTree(locator);
        // CopyFilteredEntries uses this set up, so the caller's filters stay whole. A name still
        // in it afterwards matched nothing, and the call fails before a line is written.
        std::set<std::string> left(filters.begin(), filters.end());
        CopyFilteredEntries(tree.get(), left, std::string(), filtered.get());
        if (!left.empty()) throw WriteSettingsUnusedFiltersException{left};
        tree = filtered;
    }
    DumpStorage(tree.get(), std::string(), out);
}

// Throws std::invalid_argument for a value with a line feed. The lines before that value are
// already in the stream by then, so a caller has to discard the output on an exception.
void WriteSettingsForReading(ura::IServiceLocator* locator, const any_struct_t& settings, std::ostream& out) {
    const ura::objptr_t<ura::IStorage> tree = Serialize(locator, settings);
    Dump(tree.get(), std::string(), out, true);
}

ura::types::string8_t SettingsToString(ura::IServiceLocator* locator, const any_struct_t& settings) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    static constexpr const char* kSignature =
        "ura::types::string8_t qel::tools::SettingsToString(ura::IServiceLocator*, const any_struct_t&)";
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug, kSignature);
    // An empty result has two meanings: there were no settings, or writing them failed with a
    // std::runtime_error, which is traced below and not passed on. Exceptions of other kinds reach
    // the caller.
    if (settings.empty()) return ura::types::string8_t();
    try {
        std::ostringstream stream;
        WriteSettings(locator, settings, {}, stream);
        std::string text = stream.str();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return ura::types::string8_t(text);
    } catch (const std::runtime_error& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, kSignature << error.what());
        return ura::types::string8_t();
    }
}

}  // namespace qel::tools
