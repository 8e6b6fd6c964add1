/*
 * Applies a list of named text changes to a settings structure and gives back a new structure. The
 * metadata of the settings type is first flattened into a map of fields, against which each dotted
 * name is walked and its text checked while a tree of changes is built. The current settings are
 * serialized to a second tree, cleared of old nodes if the list asks for it, overlaid with the
 * changes and read back. One form of UpdateSettings lets failures out as exceptions; the other
 * checks the list beforehand and turns failures into result codes and validation messages.
 */
#include "qel_common/settings_tools/settings_update.h"

#include <boost/lexical_cast.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/tools/process_tools.h"
#include "qel_common/tools/setting_values.h"
#include "settings_errors.h"
#include "ura/rtl/objclient.h"
#include "ura/storage/fields.h"
#include "ura/storage/storage_tools.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::tools {

namespace {

constexpr const char* kWhere = "qel_common/settings_tools";

#define SETTINGS_CHECK(expression) ::qel::tools::detail::CheckResult(kWhere, __LINE__, (expression))

// The arguments are positional and belong to the number: 78 is sent with the setting's name and
// the length limit, 379 with the refused value and then the name, 939 with the error's text.
constexpr std::int32_t kMessageValueTooLong = 78;
constexpr std::int32_t kMessageCannotParse = 379;
constexpr std::int32_t kMessageUpdateFailed = 939;

using ura::TracerOf;

// Records the fields of structure id under the key keyId, then goes down into the type of each
// field. The two ids differ for an embedded structure, whose fields count as fields of the
// structure around it. That is why the walked set holds pairs: a structure 2 that is embedded in 1
// and is also the type of a field has to be walked as (2, 1) and as (2, 2).
void BuildFieldMapOnce(std::uint32_t id, std::uint32_t keyId, ura::IStructMetaInfoProvider* provider, FieldMap& map,
                       std::set<std::pair<std::uint32_t, std::uint32_t>>& walked) {
    // A structure that holds itself (directly or further down) would otherwise never end.
    if (!walked.insert({id, keyId}).second) return;
    const ura::detail::struct_meta_info* meta = nullptr;
    // A type without metadata ends the walk here quietly. This is the normal end for plain value
    // types, because the walk below goes into the type of every field without asking what it is.
    if (ura::Failed(provider->GetStructMetaInfo(id, &meta)) || !meta) return;
    for (const ura::detail::struct_field_info* field = meta->fields; field && !ura::detail::IsFieldTableEnd(*field);
         ++field) {
        std::uint32_t flags = field->marker;
        if (flags & ura::detail::kFieldFlagEmbedded) {
            // keyId is passed on unchanged: if structure 1 embeds structure 2, a field "a" of 2 is
            // recorded as {1, "a"}, and the embedded structure gets no name part of its own.
            BuildFieldMapOnce(field->type, keyId, provider, map, walked);
            continue;
        }
        // For these fields the flags that matter later, such as the list flag, are read from the
        // extra data in place of the field's own marker.
        if (field->extra &&
            ((flags & ura::detail::kFieldFlagWrapper) || (flags & 0xFFF) == ura::detail::kFieldWrapperKind))
            flags = *static_cast<const std::uint32_t*>(field->extra);
        // A name that occurs twice under the same key keeps the entry written last.
        map[{keyId, field->name}] = {field->type, flags};
        BuildFieldMapOnce(field->type, field->type, provider, map, walked);
    }
}

// A refused value as the traces show it: nothing of the proxy setting's, of any other's nothing
// before its last "@", where a password would stand.
std::string TracedRefusedValue(const std::string& name, const std::string& value) {
    return IsProxySettingName(name) ? std::string("***") : MaskRejectedText(value);
}

// An error's text about a value with the value as its traces show it.
std::string WithTracedValue(std::string message, const std::string& value, const std::string& shown) {
    // An empty value would be found at every position and the loop below would not end.
    if (value.empty() || value == shown) return message;
    // The search goes on behind the inserted text, since that text may contain the value itself:
    // with value "*" shown as "***", searching from the same place again would replace without
    // end.
    for (std::size_t at = message.find(value); at != std::string::npos; at = message.find(value, at + shown.size()))
        message.replace(at, value.size(), shown);
    return message;
}

// Has to agree with IsHiddenSettingName, which decides what is left out of a dump and which nodes
// ClearNodes keeps.
bool IsHiddenPart(const std::string& part) {
    return part == "unique_id" || part.compare(0, 10, "nodisplay_") == 0;
}

// Gives at least one part, even for an empty name, and keeps empty parts: "A..B" becomes "A", ""
// and "B". AppendToNode relies on the first point, as it stores the value when it reaches the last
// part.
std::vector<std::string> SplitName(const std::string& name) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

ura::objptr_t<ura::IStorage> OpenOrCreate(ura::IStorage* node, const std::string& part) {
    ura::objptr_t<ura::IStorage> child;
    const ura::result_t r = node->OpenNode(part.c_str(), child.Ref());
    if (ura::Succeeded(r)) return child;
    // Only the codes for a missing node lead to creating one. Another failure is thrown, so that a
    // node that exists but cannot be opened is not covered up by a new one.
    if (r != ura::errors::eFileNotFound && r != ura::errors::ePathNotFound && r != ura::errors::eNotFound)
        detail::ThrowFailed(kWhere, __LINE__, r);
    child.reset();
    SETTINGS_CHECK(node->CreateNode(part.c_str(), child.Ref()));
    return child;
}

// The library's integer rule for a 16-bit field, settled on the text before any arithmetic: one
// optional sign, then digits and nothing else; unsigned values wrap modulo 2^16 with a minus
// sign, signed ones keep their range. The library's converter computed in a signed int first
// and overflowed on texts it went on to refuse.
void CheckSixteenBitText(const std::string& text, bool isSigned) {
    const bool negative = !text.empty() && text[0] == '-';
    std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // Refuses an empty text and a sign without digits.
    if (i == text.size()) throw boost::bad_lexical_cast();
    std::uint32_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') throw boost::bad_lexical_cast();
        magnitude = magnitude * 10 + static_cast<std::uint32_t>(text[i] - '0');
        // Checked after each digit, so the number cannot overflow however long the text is: the
        // largest value carried into the next step is 65535, which gives at most 655359.
        if (magnitude > 65535) throw boost::bad_lexical_cast();
    }
    // The negative side reaches one further: "-32768" passes and "32768" is refused. For an
    // unsigned field the sign plays no part here, so "-1" passes with a magnitude of 1.
    if (isSigned && magnitude > (negative ? 32768u : 32767u)) throw boost::bad_lexical_cast();
}

}  // namespace

// Adds to the map without clearing it first. The walked set lives for one call, so a second call
// walks the metadata again.
void BuildFieldMap(std::uint32_t id, std::uint32_t keyId, ura::IStructMetaInfoProvider* provider, FieldMap& map) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> walked;
    BuildFieldMapOnce(id, keyId, provider, map, walked);
}

// Tests whether the text can be read as the type and throws boost::bad_lexical_cast if not. The
// converted number is thrown away, since the tree keeps the text. In the integer cases the 0x1000
// bit selects the signed reading: 0x12 is tried as unsigned int, 0x1012 as int. Bits above the
// mask are ignored.
void CheckValueText(std::uint32_t type, const std::string& text) {
    switch (type & 0x1FFF) {
        case 0x0F:
        case 0x100F:
            if (text.size() != 1) throw boost::bad_lexical_cast();
            return;
        case 0x11:
            CheckSixteenBitText(text, false);
            return;
        case 0x12:
            (void)boost::lexical_cast<unsigned int>(text);
            return;
        case 0x13:
            (void)boost::lexical_cast<unsigned long>(text);
            return;
        case 0x1011:
            CheckSixteenBitText(text, true);
            return;
        case 0x1012:
            (void)boost::lexical_cast<int>(text);
            return;
        case 0x1013:
            (void)boost::lexical_cast<long>(text);
            return;
        case 0x20:
        case 0x1020:
            (void)boost::lexical_cast<double>(text);
            return;
        case 0x44:
        case 0x1044:
            (void)boost::lexical_cast<float>(text);
            return;
        // Other types pass unchecked, so a text that does not suit them is not refused at this
        // point.
        default:
            return;
    }
}

// Walks a dotted name through the field map and the tree side by side, creating nodes on the way,
// and stores the text at the last part. For "L.item_0000.Name", "L" is looked up under the
// settings id and sets id to the type recorded for the list; the item name is accepted because the
// list flag is set; "Name" is then looked up under that same id. A refused name throws
// std::runtime_error with the offending part as its text, and nodes made before it stay in the
// tree.
void AppendToNode(const FieldMap& map, std::uint32_t settingsId, const std::string& name, const std::string& text,
                  ura::IStorage* tree, bool isNoDisplayAccepted) {
    const std::vector<std::string> parts = SplitName(name);
    ura::objptr_t<ura::IStorage> node(tree);
    std::uint32_t id = settingsId;
    std::uint32_t flags = 0;
    // Changed by field lookups only, so a list item keeps the setting of its list: an item of a
    // list marked as having no value is refused as a last part too.
    bool noValue = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (!isNoDisplayAccepted && IsHiddenPart(part)) throw std::runtime_error(part);
        const bool list = (flags & ura::detail::kFieldFlagList) != 0;
        bool checked = true;
        if (IsArrayItemName(part)) {
            if (!list) throw std::runtime_error(part);
            // List items are not checked against a type.
            checked = false;
            // Behind an item the walk stands inside one element, so the next part has to be a
            // field again. Clearing the flags also makes the item's node carry the type id below,
            // where the list node gets an empty one.
            if (!last) flags = 0;
        } else {
            // Directly below a list an item name must follow: "L.Name" is refused.
            if (list) throw std::runtime_error(part);
            const auto field = map.find({id, part});
            if (field == map.end()) throw std::runtime_error(part);
            id = field->second.first;
            flags = field->second.second;
            noValue = (flags & ura::detail::kFieldFlagNoValue) != 0;
            // A list cannot be given a text as a whole, just its items or their fields can.
            if (last && (flags & ura::detail::kFieldFlagList)) throw std::runtime_error(part);
        }
        if (last) {
            if (noValue) throw std::runtime_error(part);
            if (checked) CheckValueText(id, text);
            const ura::types::variant_t value{ura::types::string8_t(text)};
            // The value is stored as text whatever the type of the field is; CheckValueText has
            // just tested it.
            SETTINGS_CHECK(node->SetValue(part.c_str(), &value, 0));
            return;
        }
        ura::objptr_t<ura::IStorage> child = OpenOrCreate(node.get(), part);
        const ura::types::variant_t uniqueId = (flags & ura::detail::kFieldFlagList)
                                                   ? ura::types::variant_t()
                                                   : ura::types::variant_t(static_cast<std::uint32_t>(id));
        SETTINGS_CHECK(child->SetValue("unique_id", &uniqueId, 0));
        node = child;
    }
}

// Builds the tree of changes that UpdateSettings lays over the current settings. All the values
// are normalized before the first one is appended. One bad change makes the whole call throw, and
// the unfinished tree goes with it.
ura::objptr_t<ura::IStorage> MakeNode(ura::IServiceLocator* locator, ura::types::serid_t settingsId,
                                      const qel::settings::SettingsChangeList& changes) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "ura::objptr_t<ura::IStorage> qel::tools::MakeNode(ura::IServiceLocator*, ura::types::serid_t, const "
                 "qel::settings::SettingsChangeList&)");
    FieldMap map;
    {
        ura::objptr_t<ura::IStructMetaInfoProvider> provider;
        SETTINGS_CHECK(ura::GetInterface(locator, provider.Ref()));
        BuildFieldMap(settingsId, settingsId, provider.get(), map);
    }
    ura::objptr_t<ura::IStorage> tree;
    SETTINGS_CHECK(ura::storage::CreateStorage(locator, nullptr, false, "root", tree));
    if (!tree) detail::ThrowFailed(kWhere, __LINE__, ura::errors::eUnexpected);
    const ura::types::variant_t rootId(static_cast<std::uint32_t>(settingsId));
    SETTINGS_CHECK(tree->SetValue("unique_id", &rootId, 0));

    // Sorted by full name, so items with padded numbers are added in the order of their numbers,
    // whatever the order of the changes. When a name occurs more than once, the last change wins.
    std::map<std::string, std::string> ordered;
    for (const auto& change : changes.changes) {
        const std::string name = ura::text::ToStdString(change.name);
        const std::string text = ura::text::ToStdString(change.value);
        try {
            ordered[name] = NormalizeSettingValue(GetLastDottedPart(name), text);
        } catch (const std::runtime_error& error) {
            URA_TRACE_TO(
                tracer.get(), ura::kTraceDebug,
                "translate value error: " << WithTracedValue(error.what(), text, TracedRefusedValue(name, text)));
            // Carries the text as the caller gave it, whereas a value refused while appending is
            // reported below in its normalized form.
            throw ValueParseErrorException{name, text};
        }
    }
    // Two handlers are needed because boost::bad_lexical_cast derives from std::bad_cast and not
    // from std::runtime_error. A bad value becomes a ValueParseErrorException with the full name,
    // while a bad name is traced and thrown on unchanged.
    for (const auto& [name, text] : ordered) {
        try {
            AppendToNode(map, settingsId, name, text, tree.get(), changes.isNoDisplayAccepted);
        } catch (const boost::bad_lexical_cast& error) {
            URA_TRACE_TO(tracer.get(), ura::kTraceDebug, "append error: " << error.what());
            throw ValueParseErrorException{name, text};
        } catch (const std::runtime_error& error) {
            URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                         " append error: " << error.what() << " appending to node, key: [" << TracedSettingName(name)
                                           << "] value [" << TracedRefusedValue(name, text) << "]");
            throw;
        }
    }
    return tree;
}

std::string SerIdToString(ura::types::serid_t id) {
    try {
        std::ostringstream out;
        // Makes a failed write throw instead of leaving a cut-off text. A normal id comes out in
        // hexadecimal with its base, so 255 gives "0xff".
        out.exceptions(std::ios::badbit | std::ios::failbit);
        out << std::showbase << std::hex << id;
        return out.str();
    } catch (...) {
        return "09e9f25f-5162-469d-af78-9cdac3fdec39";
    }
}

// The order of the two arguments matters, as the message refers to them by position.
void AddValidationMessage(qel::ValidationMessages& messages, std::int32_t id, const std::string& first,
                          const std::string& second) {
    qel::TranslatedMessage message;
    message.message = id;
    message.arguments.push_back(qel::TrArgument{ura::types::string8_t(first), std::nullopt});
    message.arguments.push_back(qel::TrArgument{ura::types::string8_t(second), std::nullopt});
    messages.push_back(std::move(message));
}

void AddValidationMessage(qel::ValidationMessages& messages, std::int32_t id, const char* text) {
    qel::TranslatedMessage message;
    message.message = id;
    // A null text becomes an empty argument, since the string could not be built from null.
    message.arguments.push_back(qel::TrArgument{ura::types::string8_t(text ? text : ""), std::nullopt});
    messages.push_back(std::move(message));
}

// Goes through the whole list, so one call reports each value that is too long instead of stopping
// at the first. A value of exactly the limit passes. The message names the setting and the limit
// but leaves out the value.
ura::result_t ValidateChangeList(const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages) {
    ura::result_t result = ura::sOk;
    for (const auto& change : changes.changes) {
        if (change.value.size() > kMaxSettingsLineLength) {
            AddValidationMessage(messages, kMessageValueTooLong, ura::text::ToStdString(change.name),
                                 std::to_string(kMaxSettingsLineLength));
            result = ura::errors::eUnspecified;
        }
    }
    return result;
}

namespace {

// Removes the top-level nodes of the current settings so that the changes replace them instead of
// mixing with them. Values directly at the root stay, and so do mandatory nodes. Hidden nodes stay
// as well unless the list may name them, because AppendToNode would refuse a change that puts them
// back. A failure is traced and ends the clearing without an exception, and the update goes on
// with what is left.
void ClearNodes(ura::IServiceLocator* locator, ura::ITracer* tracer, ura::IStorage* storage,
                ura::types::serid_t settingsId, bool isNoDisplayAccepted) {
    URA_TRACE_TO(tracer, ura::kTraceDebug,
                 "ClearNodes"
                     << "() "
                     << "isNoDisplayAccepted=" << (isNoDisplayAccepted ? "1" : "0"));
    ura::objptr_t<qel::IPolicyMandatorinessProvider> mandatorinessProvider;
    ura::result_t r = ura::GetInterface(locator, mandatorinessProvider.Ref());
    if (ura::Failed(r)) {
        URA_TRACE_FAILED_RESULT(tracer, "ura::GetInterface(sl, mandatorinessProvider.Ref())", r,
                                "Cannot get qel.IPolicyMandatorinessProvider");
        // Without the provider it cannot be told which nodes are mandatory, so none is removed.
        return;
    }
    std::uint32_t count = 0;
    r = storage->GetNodesCount(&count);
    if (ura::Failed(r)) {
        URA_TRACE_FAILED_RESULT(tracer, "storage->GetNodesCount(count)", r);
        return;
    }
    // Moves on only past a kept node, since a removal brings the next node to the same index. With
    // A, B and C, where B is mandatory: A is removed at 0, B is kept at 0, and C is removed at 1.
    // The count is read once before the loop, and each step deals with one node.
    std::uint32_t toRemoveIdx = 0;
    for (std::uint32_t step = 0; step < count; ++step) {
        std::string name;
        r = ura::storage::GetNodeName(storage, toRemoveIdx, name);
        if (ura::Failed(r)) {
            URA_TRACE_FAILED_RESULT(tracer, "ura::storage::GetNodeName(storage, toRemoveIdx, name)", r);
            return;
        }
        if ((!isNoDisplayAccepted && IsHiddenSettingName(name)) ||
            mandatorinessProvider->IsMandatory(settingsId, ura::types::string8_t(name.data(), name.size()))) {
            ++toRemoveIdx;
            URA_TRACE_TO(tracer, ura::kTraceDebug,
                         "ClearNodes"
                             << ": "
                             << "skipped: " << name);
            continue;
        }
        r = storage->RemoveNode(name.c_str());
        if (ura::Failed(r)) {
            URA_TRACE_FAILED_RESULT(tracer, "storage->RemoveNode(name.c_str())", r);
            return;
        }
        URA_TRACE_TO(tracer, ura::kTraceDebug,
                     "ClearNodes"
                         << ": "
                         << "removed: " << name);
    }
}

}  // namespace

// Leaves the given settings untouched and returns a new structure. The changes are turned into a
// tree first, so a bad name or value throws before the current settings are serialized.
any_struct_t UpdateSettings(ura::IServiceLocator* locator, const any_struct_t& settings,
                            const qel::settings::SettingsChangeList& changes) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "ura::any_struct_t qel::tools::UpdateSettings(ura::IServiceLocator*, const any_struct_t&, const "
                 "qel::settings::SettingsChangeList&)");
    const ura::types::serid_t settingsId = settings.meta() ? settings.meta()->id : 0;
    ura::objptr_t<ura::IStorage> changeTree = MakeNode(locator, settingsId, changes);
    ura::objptr_t<ura::IStorage> current = Serialize(locator, settings);
    // Has to come before the merge, or it would remove the nodes the changes have just brought in.
    // Without clearing, old list items that the changes do not name stay in their lists.
    if (changes.clearNodes) ClearNodes(locator, tracer.get(), current.get(), settingsId, changes.isNoDisplayAccepted);
    MergeStorage(changeTree.get(), current.get());
    return Deserialize(locator, current);
}

// Checks the type and the lengths before any work is done. The result is assigned only on success,
// so after a failure the caller's structure is as it was.
ura::result_t UpdateSettings(ura::IServiceLocator* locator, const any_struct_t& settings,
                             const qel::settings::SettingsChangeList& changes, any_struct_t& result,
                             qel::ValidationMessages& messages) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "result_t qel::tools::UpdateSettings(ura::IServiceLocator*, const any_struct_t&, const "
                 "qel::settings::SettingsChangeList&, ura::any_struct_t&, qel::ValidationMessages&)");
    const ura::types::serid_t settingsId = settings.meta() ? settings.meta()->id : 0;
    // The change list says which settings type it was made for; applied to another type, its names
    // would be looked up among the wrong fields. This refusal adds no validation message, just a
    // trace.
    if (settingsId != changes.settingsId) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError,
                     "Expected settings type " << SerIdToString(settingsId) << " but current type is "
                                               << SerIdToString(changes.settingsId));
        return ura::errors::eInvalidArgument;
    }
    const ura::result_t validated = ValidateChangeList(changes, messages);
    if (ura::Failed(validated)) {
        URA_TRACE_FAILED_RESULT(tracer.get(), "ValidateChangeList(changes, messages)", validated,
                                "Cannot validate change list");
        return validated;
    }
    try {
        // The updated structure is held in a local first, so an exception on the way cannot leave
        // result half changed.
        any_struct_t updated = UpdateSettings(locator, settings, changes);
        result = std::move(updated);
        return ura::sOk;
    } catch (const ValueParseErrorException& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError,
                     "Cannot parse value '" << TracedRefusedValue(error.name, error.value) << "' for setting '"
                                            << TracedSettingName(error.name) << "'");
        AddValidationMessage(messages, kMessageCannotParse, error.value, error.name);
    } catch (const std::runtime_error& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot update settings: " << error.what());
        // Failures other than a refused value share this message, with the exception's own text as
        // its argument. For a refused name that text is just the offending part, not the full
        // name.
        AddValidationMessage(messages, kMessageUpdateFailed, error.what());
    } catch (...) {
        // No message is added here, so a caller may get the failure code with an empty message
        // list.
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "Unexpected error");
    }
    return ura::errors::eUnspecified;
}

}  // namespace qel::tools
