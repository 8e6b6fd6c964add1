/*
 * Writes structures described by field tables into a tree of named nodes and values, and reads
 * them back. GetStorageService picks a service by interface id, and Serve creates it on first use.
 * A write starts in Serializer, which puts the structure id on the root before Walker follows the
 * field table. A read goes the other way: the root's id selects a table from the registry, Walker
 * fills a new object, and a failure is passed back as a StorageError. The registry is guarded by
 * one mutex, and a type missing from its built-in list must be registered before it can be read or
 * written as a nested field.
 */
#include <boost/lexical_cast.hpp>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "qel_common/records/app_settings.h"
#include "qel_common/records/ods_settings.h"
#include "qel_common/records/task_settings.h"
#include "storage_services.h"
#include "tree_storage.h"
#include "ura/rtl/objclient.h"
#include "ura/rtl/object_factory.h"
#include "ura/storage/fields.h"
#include "ura/storage/storage.h"
#include "ura/storage/storage_tools.h"
#include "ura/text/conversions.h"
#include "ura/util/rtl_impl/meta_info_provider.h"

namespace platform::storage {

namespace {

using ura::detail::struct_field_info;
using ura::detail::struct_meta_info;
using ura::types::variant_t;

// Guards each access to Registry(). It is not recursive, so code that holds it must not call
// FindStructMetaInfo or RegisterStructMetaInfo, since both lock it.
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Maps a structure id to its field table. The function-local static is filled on the first call,
// so a registration made during static initialisation elsewhere still finds the built-in entries.
// The map holds bare pointers, so a registered table must outlive later lookups.
std::map<ura::types::serid_t, const struct_meta_info*>& Registry() {
    static std::map<ura::types::serid_t, const struct_meta_info*> registry{
        {qel::settings::AppSettings::serid, &qel::settings::kAppSettingsMetaInfo},
        {qel::settings::OdsSettings::serid, &qel::settings::kOdsSettingsMetaInfo},
        {qel::settings::ScanScope::serid, &qel::settings::kScanScopeMetaInfo},
        {qel::settings::ScanRunSettings::serid, &qel::settings::kScanRunSettingsMetaInfo},
        // Task settings
        {qel::settings::ContainerScanSettings::serid, &qel::settings::kContainerScanSettingsMetaInfo},
        {qel::settings::BehaviorDetectionSettings::serid, &qel::settings::kBehaviorDetectionSettingsMetaInfo},
        {qel::settings::AntiCryptorSettings::serid, &qel::settings::kAntiCryptorSettingsMetaInfo},
        {qel::settings::WebThreatProtectionSettings::serid, &qel::settings::kWebThreatProtectionSettingsMetaInfo},
        {qel::settings::DeviceControlSettings::serid, &qel::settings::kDeviceControlSettingsMetaInfo},
        {qel::settings::NetworkThreatProtectionSettings::serid,
         &qel::settings::kNetworkThreatProtectionSettingsMetaInfo},
        {qel::settings::AppControlSettings::serid, &qel::settings::kAppControlSettingsMetaInfo},
        {qel::settings::WebControlSettings::serid, &qel::settings::kWebControlSettingsMetaInfo},
    };
    return registry;
}

// The width of four is a minimum: index 7 gives item_0007 and 12345 gives item_12345. The buffer
// fits the five-character prefix, the 20 digits of the largest 64-bit index and the terminator, 26
// bytes in all.
std::string ItemName(std::size_t index) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "item_%04zu", index);
    return buffer;
}

// Accepts the prefix followed by at least one digit; the size test refuses a bare item_. ReadList
// relies on this to skip unique_id, which sits in the same node as a list's items.
bool IsItemName(const std::string& name) {
    if (name.compare(0, 5, "item_") != 0 || name.size() == 5) return false;
    for (std::size_t i = 5; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// Nothing checks that T is the real type behind the pointer. The caller must pair each type code
// with the C++ type the field was declared with.
template <class T>
const T& At(const void* base) {
    return *static_cast<const T*>(base);
}

// Copies a field into a variant, choosing the C++ type from the field's type code. ParseScalar is
// the reverse and must cover the same codes, or a field could be written but not read.
variant_t ScalarVariant(std::uint32_t type, const void* p) {
    using namespace ura::detail;
    switch (type) {
        case kFieldBool:
            return variant_t(At<bool>(p));
        case kFieldString8:
            return variant_t(At<ura::types::string8_t>(p));
        case kFieldString16:
            return variant_t(At<ura::types::string16_t>(p));
        // Eight-bit fields are characters, in the tree as in the change checks.
        case kFieldUInt8:
            return variant_t(static_cast<char>(At<std::uint8_t>(p)));
        case kFieldUInt16:
            return variant_t(At<std::uint16_t>(p));
        case kFieldUInt32:
            return variant_t(At<std::uint32_t>(p));
        case kFieldUInt64:
            return variant_t(At<std::uint64_t>(p));
        case kFieldInt8:
            return variant_t(static_cast<char>(At<std::int8_t>(p)));
        case kFieldInt16:
            return variant_t(At<std::int16_t>(p));
        case kFieldInt32:
            return variant_t(At<std::int32_t>(p));
        case kFieldInt64:
            return variant_t(At<std::int64_t>(p));
        case kFieldDouble:
        case kFieldDoubleSigned:
            return variant_t(At<double>(p));
        case kFieldFloat:
        case kFieldFloatSigned:
            // Widened to double, so both floating-point widths reach the tree as one variant type.
            return variant_t(static_cast<double>(At<float>(p)));
        default:
            return variant_t();
    }
}

// Takes the text by value because it is lowercased in place: "YES" becomes "yes" and sets true.
// Other text, such as "2" or an empty string, returns false and leaves out unchanged.
bool ParseBool(std::string text, bool& out) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "true" || text == "1" || text == "yes") return out = true, true;
    if (text == "false" || text == "0" || text == "no") return out = false, true;
    return false;
}

// Converts into a local first, so text that does not fit leaves the field as it was. For a 16-bit
// unsigned field "65535" is stored, while "70000" is out of range and returns false.
template <class T>
bool Cast(const std::string& text, void* p) {
    T value;
    if (!boost::conversion::try_lexical_convert(text, value)) return false;
    *static_cast<T*>(p) = value;
    return true;
}

// Sets the field from the value's UTF-16 text; false when the text does not fit the type.
bool ParseScalar(std::uint32_t type, const variant_t& value, void* p) {
    using namespace ura::detail;
    // Only text is accepted. A variant that holds a number or a bool directly is refused, even
    // where its value would fit the field.
    if (value.tag() != ura::types::kVariantString16 && value.tag() != ura::types::kVariantString8) return false;
    if (type == kFieldString16) {
        if (value.tag() == ura::types::kVariantString16)
            *static_cast<ura::types::string16_t*>(p) = value.as_string16();
        else
            *static_cast<ura::types::string16_t*>(p) =
                ura::text::ConvertUtf8ToUtf16(ura::text::ToStdString(value.as_string8()));
        return true;
    }
    // The remaining types are parsed from UTF-8, so both string variants share one path from here.
    const std::string text = value.tag() == ura::types::kVariantString16
                                 ? ura::text::ConvertUtf16ToUtf8(value.as_string16())
                                 : ura::text::ToStdString(value.as_string8());
    switch (type) {
        case kFieldString8:
            *static_cast<ura::types::string8_t*>(p) = ura::types::string8_t(text);
            return true;
        case kFieldBool:
            return ParseBool(text, *static_cast<bool*>(p));
        case kFieldUInt8:
            // For an eight-bit target the conversion takes a single character, not a number: "7"
            // stores the character code 55, and "12" fails.
            return Cast<std::uint8_t>(text, p);
        case kFieldUInt16:
            return Cast<std::uint16_t>(text, p);
        case kFieldUInt32:
            return Cast<std::uint32_t>(text, p);
        case kFieldUInt64:
            return Cast<std::uint64_t>(text, p);
        case kFieldInt8:
            return Cast<std::int8_t>(text, p);
        case kFieldInt16:
            return Cast<std::int16_t>(text, p);
        case kFieldInt32:
            return Cast<std::int32_t>(text, p);
        case kFieldInt64:
            return Cast<std::int64_t>(text, p);
        case kFieldDouble:
        case kFieldDoubleSigned:
            return Cast<double>(text, p);
        case kFieldFloat:
        case kFieldFloatSigned:
            return Cast<float>(text, p);
        default:
            return false;
    }
}

// ---- the read error ----

class StorageError : public ura::IStorageError, public ura::IStorageErrorLocation {
public:
    using interfaces = ura::InterfaceList<ura::IStorageError, ura::IStorageErrorLocation>;
    StorageError(ura::result_t code, std::string description, ura::objptr_t<ura::IStorage> node, std::string path,
                 std::string valueName)
        : m_code(code),
          m_description(std::move(description)),
          m_node(std::move(node)),
          m_path(std::move(path)),
          m_valueName(std::move(valueName)) {}
    virtual ~StorageError() = default;

    ura::result_t GetCode(std::int32_t* code) override {
        if (!code) return ura::errors::eInvalidArgument;
        *code = m_code;
        return ura::sOk;
    }
    ura::result_t GetDescription(ura::types::string16_t* description) override {
        if (!description) return ura::errors::eInvalidArgument;
        *description = ura::text::ConvertUtf8ToUtf16(m_description);
        return ura::sOk;
    }
    // The caller receives its own reference, added before the pointer is handed out, and must
    // release it. A failure recorded without a node gives eNotFound, as does a null argument.
    ura::result_t GetNode(ura::IStorage** node) override {
        if (!node || !m_node) return ura::errors::eNotFound;
        m_node->AddRef();
        *node = m_node.get();
        return ura::sOk;
    }
    ura::result_t GetLocation(ura::storage_location* location) override {
        if (!location) return ura::errors::eInvalidArgument;
        location->path = ura::types::string8_t(m_path);
        location->valueName = ura::types::string8_t(m_valueName);
        return ura::sOk;
    }

private:
    ura::result_t m_code;
    std::string m_description;
    ura::objptr_t<ura::IStorage> m_node;
    std::string m_path;
    std::string m_valueName;
};

// A failure of the walk: the code and where it happened.
struct ReadFailure {
    ura::result_t code;
    std::string description;
    // The node in which the failing value was looked up. For a nested structure of unknown type
    // this is the parent node.
    ura::objptr_t<ura::IStorage> node;
    // Dotted path from the root to that node, empty for the root itself. The failing name is kept
    // apart in valueName.
    std::string path;
    std::string valueName;
};

// The root's path is empty, so its children get no leading dot: "" and "a" give "a", then "a" and
// "item_0002" give "a.item_0002".
std::string Join(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "." + name;
}

// ---- the walker ----

class Walker {
public:
    // Writes the fields in table order and stops at the first failure; what was already written
    // stays in the node. It does not write unique_id itself, because it also runs for embedded
    // structures, which share the parent's node and would overwrite the parent's id.
    ura::result_t Write(const struct_meta_info* meta, const void* value, ura::IStorage* node) {
        // The table has no length, so it must end with the entry IsFieldTableEnd recognises. A
        // null table counts as having no fields.
        for (const struct_field_info* field = meta->fields; field && !ura::detail::IsFieldTableEnd(*field); ++field) {
            const void* p = static_cast<const char*>(value) + field->offset;
            ura::result_t r = ura::sOk;
            // The flags are tested before the type, because a list's type code describes its
            // elements. A list of integers would otherwise be taken for a single integer.
            if (field->marker & ura::detail::kFieldFlagEmbedded) {
                const struct_meta_info* inner = FindStructMetaInfo(field->type);
                // An embedded structure gets no child node: its fields land beside the parent's,
                // so their names must not clash with the parent's names.
                r = inner ? Write(inner, p, node) : ura::errors::eMetaInfoNotFound;
            } else if (field->marker & ura::detail::kFieldFlagList) {
                r = WriteList(*field, p, node);
            } else if (ura::detail::IsScalarFieldType(field->type)) {
                const variant_t v = ScalarVariant(field->type, p);
                r = node->SetValue(field->name, &v, 0);
            } else {
                r = WriteStruct(field->type, p, node, field->name);
            }
            if (ura::Failed(r)) return r;
        }
        return ura::sOk;
    }

    // Mirrors Write, field by field. Fields absent from the tree are skipped, so value must
    // already hold its defaults. On failure, the fields read so far remain changed and failure
    // says where the walk stopped.
    ura::result_t Read(const struct_meta_info* meta, void* value, ura::IStorage* node, const std::string& path,
                       ReadFailure& failure) {
        for (const struct_field_info* field = meta->fields; field && !ura::detail::IsFieldTableEnd(*field); ++field) {
            void* p = static_cast<char*>(value) + field->offset;
            ura::result_t r = ura::sOk;
            if (field->marker & ura::detail::kFieldFlagEmbedded) {
                const struct_meta_info* inner = FindStructMetaInfo(field->type);
                // The path is passed on unchanged, because embedded fields live in the same node
                // as the parent's.
                r = inner ? Read(inner, p, node, path, failure)
                          : Fail(failure, ura::errors::eMetaInfoNotFound, node, path, field->name);
            } else if (field->marker & ura::detail::kFieldFlagList) {
                r = ReadList(*field, p, node, path, failure);
            } else if (ura::detail::IsScalarFieldType(field->type)) {
                r = ReadScalar(field->type, p, node, path, field->name, failure);
            } else {
                ura::objptr_t<ura::IStorage> child;
                if (ura::Failed(node->OpenNode(field->name, child.Ref()))) continue;  // absent: the default stays
                // The type comes from the parent's field table. The unique_id stored in the child
                // is not consulted.
                const struct_meta_info* inner = FindStructMetaInfo(field->type);
                r = inner ? Read(inner, p, child.get(), Join(path, field->name), failure)
                          : Fail(failure, ura::errors::eMetaInfoNotFound, node, path, field->name);
            }
            if (ura::Failed(r)) return r;
        }
        return ura::sOk;
    }

private:
    // Records where the walk failed and returns the code, so a caller can fill the failure and
    // return in one statement.
    static ura::result_t Fail(ReadFailure& failure, ura::result_t code, ura::IStorage* node, const std::string& path,
                              const std::string& name) {
        failure = ReadFailure{
            code,
            code == ura::errors::eMetaInfoNotFound ? "Unknown structure type" : "Value does not fit the field's type",
            node, path, name};
        return code;
    }

    // Creates a child node, stamps it with the structure id and writes the fields inside it. Both
    // nested fields and list elements that are structures come through here.
    ura::result_t WriteStruct(std::uint32_t type, const void* value, ura::IStorage* node, const char* name) {
        const struct_meta_info* inner = FindStructMetaInfo(type);
        if (!inner) return ura::errors::eMetaInfoNotFound;
        ura::objptr_t<ura::IStorage> child;
        ura::result_t r = node->CreateNode(name, child.Ref());
        if (ura::Failed(r)) return r;
        const variant_t id(type);
        r = child->SetValue("unique_id", &id, 0);
        if (ura::Failed(r)) return r;
        return Write(inner, value, child.get());
    }

    // Writes a list as one child node with items named by ItemName. The node is created even for
    // an empty list, which lets ReadList tell an empty list, which it clears, from an absent one,
    // which keeps its default.
    ura::result_t WriteList(const struct_field_info& field, const void* list, ura::IStorage* node) {
        const auto* access = static_cast<const ura::detail::field_list_access*>(field.extra);
        if (!access) return ura::errors::eInvalidArgument;
        ura::objptr_t<ura::IStorage> child;
        ura::result_t r = node->CreateNode(field.name, child.Ref());
        if (ura::Failed(r)) return r;
        // A list has no structure id of its own, so unique_id is written with an empty variant.
        const variant_t none;
        r = child->SetValue("unique_id", &none, 0);
        if (ura::Failed(r)) return r;
        const bool scalar = ura::detail::IsScalarFieldType(field.type);
        for (std::size_t i = 0; i < access->size(list); ++i) {
            const std::string item = ItemName(i);
            if (scalar) {
                const variant_t v = ScalarVariant(field.type, access->at(list, i));
                r = child->SetValue(item.c_str(), &v, 0);
            } else {
                r = WriteStruct(field.type, access->at(list, i), child.get(), item.c_str());
            }
            if (ura::Failed(r)) return r;
        }
        return ura::sOk;
    }

    ura::result_t ReadScalar(std::uint32_t type, void* p, ura::IStorage* node, const std::string& path,
                             const std::string& name, ReadFailure& failure) {
        variant_t value;
        if (ura::Failed(node->GetValue(name.c_str(), &value, 0))) return ura::sOk;  // absent: the default stays
        bool parsed = false;
        try {
            // The text conversions may throw. An exception caught here is reported like any other
            // value that does not fit, with its path and name.
            parsed = ParseScalar(type, value, p);
        } catch (const std::exception&) {
            parsed = false;
        }
        return parsed ? ura::sOk : Fail(failure, ura::errors::eInvalidArgument, node, path, name);
    }

    // Replaces the list's contents with the items found, in the order the node enumerates them.
    // The number in a name is not used as an index: item_0005 followed by item_0002 become
    // elements 0 and 1.
    ura::result_t ReadList(const struct_field_info& field, void* list, ura::IStorage* node, const std::string& path,
                           ReadFailure& failure) {
        const auto* access = static_cast<const ura::detail::field_list_access*>(field.extra);
        if (!access) return Fail(failure, ura::errors::eInvalidArgument, node, path, field.name);
        ura::objptr_t<ura::IStorage> child;
        if (ura::Failed(node->OpenNode(field.name, child.Ref()))) return ura::sOk;  // absent: the default stays
        // Cleared only once the node is known to exist, so defaults are replaced rather than
        // extended.
        access->clear(list);
        const std::string listPath = Join(path, field.name);
        std::uint32_t count = 0;
        if (ura::detail::IsScalarFieldType(field.type)) {
            if (ura::Failed(child->GetValuesCount(&count))) count = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string name;
                // The name is checked before append, so unique_id and other stray values add no
                // element to the list.
                if (ura::Failed(ura::storage::GetValueName(child.get(), i, name)) || !IsItemName(name)) continue;
                // The new element is appended first and parsed in place. If its text does not fit,
                // the whole read fails with a path such as "a" and a value name such as
                // "item_0003".
                const ura::result_t r =
                    ReadScalar(field.type, access->append(list), child.get(), listPath, name, failure);
                if (ura::Failed(r)) return r;
            }
            return ura::sOk;
        }
        const struct_meta_info* inner = FindStructMetaInfo(field.type);
        if (!inner) return Fail(failure, ura::errors::eMetaInfoNotFound, node, path, field.name);
        if (ura::Failed(child->GetNodesCount(&count))) count = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            ura::objptr_t<ura::IStorage> element;
            std::string name;
            // Child nodes that cannot be opened or named, or whose names are not item names, are
            // passed over without failing the read.
            if (ura::Failed(child->GetNode(i, element.Ref())) ||
                ura::Failed(ura::storage::GetName(element.get(), name)) || !IsItemName(name))
                continue;
            // Each element extends the path with its item name, so a bad field in the third
            // element of list a is reported under "a.item_0002".
            const ura::result_t r = Read(inner, access->append(list), element.get(), Join(listPath, name), failure);
            if (ura::Failed(r)) return r;
        }
        return ura::sOk;
    }
};

// The structure id a tree's root names.
bool RootId(ura::IStorage* storage, ura::types::serid_t& id) {
    // Returns false when the id is absent, is not UTF-16 text or is not a number that fits.
    // Serializer::Read treats all three like an unregistered id.
    variant_t value;
    if (ura::Failed(storage->GetValue("unique_id", &value, 0)) || value.tag() != ura::types::kVariantString16)
        return false;
    return boost::conversion::try_lexical_convert(ura::text::ConvertUtf16ToUtf8(value.as_string16()), id);
}

// ---- the services ----

class ProcessAllocator : public ura::IAllocator {
public:
    using interfaces = ura::InterfaceList<ura::IAllocator>;
    virtual ~ProcessAllocator() = default;
    // A request for zero bytes is raised to one, since malloc(0) may return null and look like a
    // failed allocation.
    void* Alloc(std::uint64_t size) override { return std::malloc(size ? size : 1); }
    // The same minimum matters more here, because realloc with size zero may free the block.
    void* Realloc(void* block, std::uint64_t size) override { return std::realloc(block, size ? size : 1); }
    void Free(void* block) override { std::free(block); }
};

// Keeps no fields, and each call makes its own Walker, so the single instance Serve hands out
// carries nothing from one call to the next.
class Serializer : public ura::IStorageSerializer {
public:
    using interfaces = ura::InterfaceList<ura::IStorageSerializer>;
    virtual ~Serializer() = default;

    ura::result_t Write(const ura::serializable_ref* structure, ura::IStorage* storage, std::uint32_t /*flags*/,
                        std::uint32_t /*reserved*/) override {
        if (!structure || !structure->meta || !structure->value || !storage) return ura::errors::eInvalidArgument;
        try {
            // Walker leaves the root's id to its caller. Without this value, Read could not tell
            // which field table to use.
            const variant_t id(structure->meta->id);
            ura::result_t r = storage->SetValue("unique_id", &id, 0);
            if (ura::Failed(r)) return r;
            return Walker().Write(structure->meta, structure->value, storage);
        } catch (const std::bad_alloc&) {
            return ura::errors::eOutOfMemory;
        }
    }

    // Reads into a separate object and moves it to the caller only after the whole walk succeeds,
    // so a failed read leaves structure unchanged. The error object is optional, and the
    // out-of-memory returns do not set it.
    ura::result_t Read(ura::any_struct_t* structure, ura::IStorage* storage, std::uint32_t /*reserved*/,
                       ura::IStorageError** error) override {
        if (!structure || !storage) return ura::errors::eInvalidArgument;
        ReadFailure failure{ura::sOk, {}, {}, {}, {}};
        ura::result_t r = ura::sOk;
        try {
            ura::types::serid_t id = 0;
            // The lookup runs only when RootId succeeded; a missing id and an unknown one both end
            // in eMetaInfoNotFound.
            const struct_meta_info* meta = RootId(storage, id) ? FindStructMetaInfo(id) : nullptr;
            if (!meta) {
                r = failure.code = ura::errors::eMetaInfoNotFound;
                failure.description = "Unknown structure type";
                failure.node = storage;
                failure.valueName = "unique_id";
            } else {
                // The caller's allocator is preferred. The malloc-based one steps in only when
                // structure has none.
                ura::objptr_t<ura::IAllocator> allocator(structure->allocator());
                if (!allocator) allocator = ura::Object<ProcessAllocator, ura::SimpleObjectFactory>::Create();
                // There is no source object to copy from. What this new object contains is what
                // remains in fields the tree does not mention.
                void* value = meta->descriptor->Clone(nullptr, allocator.get());
                if (!value) return ura::errors::eOutOfMemory;
                // Wrapped before the walk, with the table and allocator that belong to the value,
                // so it is not left as a bare pointer when the walk fails or throws.
                ura::any_struct_t built = ura::any_struct_t::adopt(value, meta, allocator);
                r = Walker().Read(meta, value, storage, std::string(), failure);
                if (ura::Succeeded(r)) {
                    *structure = std::move(built);
                    return ura::sOk;
                }
            }
            // Reached for an unknown root type and for a failed walk alike. The detached pointer
            // passes the reference to the caller, who must release it.
            if (error)
                *error = ura::Object<StorageError, ura::SimpleObjectFactory>::Create(
                             failure.code, failure.description, failure.node, failure.path, failure.valueName)
                             .detach();
            return r;
        } catch (const std::bad_alloc&) {
            return ura::errors::eOutOfMemory;
        }
    }
};

class StorageFactory : public ura::IStorageFactory, public ura::IJsonStorageFactory {
public:
    using interfaces = ura::InterfaceList<ura::IStorageFactory, ura::IJsonStorageFactory>;
    virtual ~StorageFactory() = default;

    // The stream is ignored, and a null root name becomes an empty one. The caller owns the
    // reference that detach gives up.
    ura::result_t CreateStorage(ura::IIO* /*stream*/, const char* rootName, ura::IStorage** storage) override {
        if (!storage) return ura::errors::eInvalidArgument;
        try {
            *storage = ura::object::make<TreeStorage>(rootName ? rootName : "").detach();
            return ura::sOk;
        } catch (const std::bad_alloc&) {
            return ura::errors::eOutOfMemory;
        }
    }
    // Stored trees are not read back by anything here.
    ura::result_t OpenStorage(ura::IIO*, bool, ura::IStorage**) override { return ura::errors::eNotSupported; }

    // Unlike CreateStorage, this needs a stream, which is handed to the tree. The root is named
    // "root", and the two integer arguments are ignored.
    ura::result_t CreateJsonStorage(ura::IIO* stream, std::uint32_t, std::uint32_t, ura::IStorage** storage) override {
        if (!stream || !storage) return ura::errors::eInvalidArgument;
        try {
            *storage = ura::object::make<TreeStorage>("root", ura::objptr_t<ura::IIO>(stream)).detach();
            return ura::sOk;
        } catch (const std::bad_alloc&) {
            return ura::errors::eOutOfMemory;
        }
    }
};

class MetaInfoProvider : public ura::IStructMetaInfoProvider {
public:
    using interfaces = ura::InterfaceList<ura::IStructMetaInfoProvider>;
    virtual ~MetaInfoProvider() = default;
    ura::result_t GetStructMetaInfo(ura::types::serid_t id, const struct_meta_info** out) override {
        if (!out) return ura::errors::eInvalidArgument;
        const struct_meta_info* meta = FindStructMetaInfo(id);
        // On an unknown id out is left untouched, so callers must check the result before using
        // it.
        if (!meta) return ura::errors::eMetaInfoNotFound;
        *out = meta;
        return ura::sOk;
    }
};

// The older provider the lookup falls back to: the same records at slot 4.
class FallbackMetaInfoProvider : public ura::IMetaInfoProvider {
public:
    using interfaces = ura::InterfaceList<ura::IMetaInfoProvider>;
    virtual ~FallbackMetaInfoProvider() = default;
    ura::result_t GetStructMetaInfo(ura::types::serid_t id, const struct_meta_info** out) override {
        if (!out) return ura::errors::eInvalidArgument;
        const struct_meta_info* meta = FindStructMetaInfo(id);
        if (!meta) return ura::errors::eMetaInfoNotFound;
        *out = meta;
        return ura::sOk;
    }
};

// Each T has its own static instance, created on the first request and shared by later ones.
// QueryInterface then selects the interface the caller asked for.
template <class T>
ura::result_t Serve(ura::iid_t iid, void** out) {
    try {
        // Initialisation of a local static runs once even with concurrent callers. If creation
        // throws, the static stays uninitialised and the next call tries again.
        static const auto service = ura::Object<T, ura::SimpleObjectFactory>::Create();
        return service->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    }
}

}  // namespace

// Adds a table, or replaces the one already stored under the same id, built-in entries included. A
// null table is ignored.
void RegisterStructMetaInfo(const struct_meta_info* meta) {
    if (!meta) return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry()[meta->id] = meta;
}

// Returns null for an unknown id. The lock covers only the lookup and is released before
// returning, which lets Walker call this at every nesting level.
const struct_meta_info* FindStructMetaInfo(ura::types::serid_t id) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const auto found = Registry().find(id);
    return found == Registry().end() ? nullptr : found->second;
}

ura::result_t GetStorageService(ura::iid_t iid, void** out) {
    if (!out) return ura::errors::eInvalidArgument;
    switch (iid) {
        case ura::IStorageFactory::iid:
        // Both factory interfaces are served by the same StorageFactory instance.
        case ura::IJsonStorageFactory::iid:
            return Serve<StorageFactory>(iid, out);
        case ura::IStorageSerializer::iid:
            return Serve<Serializer>(iid, out);
        case ura::IStructMetaInfoProvider::iid:
            return Serve<MetaInfoProvider>(iid, out);
        case ura::IMetaInfoProvider::iid:
            return Serve<FallbackMetaInfoProvider>(iid, out);
        default:
            return ura::errors::eNoInterface;
    }
}

}  // namespace platform::storage
