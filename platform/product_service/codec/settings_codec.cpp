/*
 * Converts settings records between their in-memory layout and JSON, guided by field tables
 * instead of code for each record. DecodeSettings looks up the table by serid, has the descriptor
 * make a value on a malloc-backed allocator and lets Walker fill it from JSON. EncodeSettings runs
 * Walker the other way, starting from the table the record itself carries. Walker recurses through
 * nested structures, looking up each one's table with MetaOf. Problems found on the way are thrown
 * as CodecError, so a caller gets a complete result or none.
 */
#include "settings_codec.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "codec.h"
#include "qel_common/records/task_settings.h"
#include "ura/rtl/object_factory.h"
#include "ura/storage/fields.h"

namespace product_service::codec {

namespace {

using ura::detail::struct_field_info;
using ura::detail::struct_meta_info;

// Holds no state: blocks come straight from the C heap, so one instance can free what another
// allocated.
class HeapAllocator : public ura::IAllocator {
public:
    using interfaces = ura::InterfaceList<ura::IAllocator>;
    virtual ~HeapAllocator() = default;
    // malloc(0) may return null, which would look like a failed allocation; asking for 1 byte
    // keeps null for real failures. In Realloc the same step avoids a size of 0, which may free
    // the block.
    void* Alloc(std::uint64_t size) override { return std::malloc(size ? size : 1); }
    void* Realloc(void* block, std::uint64_t size) override { return std::realloc(block, size ? size : 1); }
    void Free(void* block) override { std::free(block); }
};

// The reference is never to a record without a field table, so callers may walk fields at once.
const struct_meta_info& MetaOf(std::uint32_t serid) {
    const struct_meta_info* meta = qel::settings::FindTaskSettingsMetaInfo(serid);
    if (!meta || !meta->fields) throw CodecError("unknown settings structure " + std::to_string(serid));
    return *meta;
}

[[noreturn]] void Mistyped(const std::string& path) {
    throw CodecError("settings field '" + path + "' is of another type");
}

// The cast is unchecked: the type code in the field table is the only thing that says what lies at
// p, so T must match that code.
template <class T>
T& At(void* p) {
    return *static_cast<T*>(p);
}
template <class T>
const T& At(const void* p) {
    return *static_cast<const T*>(p);
}

// Stores a number only if T can hold it, so nothing is cut down silently: for a uint8 field 255 is
// stored, while 256 and -1 are refused. jsoncpp counts a real without a fraction as integral, so
// 3.0 passes and 3.5 does not.
template <class T>
void ReadInteger(const Json::Value& value, void* p, const std::string& path) {
    if (!value.isIntegral() || value.isBool()) Mistyped(path);
    if constexpr (std::numeric_limits<T>::is_signed) {
        // asInt64 throws jsoncpp's own exception for a number out of range; testing first turns
        // that case into a CodecError that names the field.
        if (!value.isInt64()) Mistyped(path);
        const std::int64_t v = value.asInt64();
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) Mistyped(path);
        At<T>(p) = static_cast<T>(v);
    } else {
        if (!value.isUInt64()) Mistyped(path);
        const std::uint64_t v = value.asUInt64();
        if (v > std::numeric_limits<T>::max()) Mistyped(path);
        At<T>(p) = static_cast<T>(v);
    }
}

// Write and Read must stay mirror images: the same type codes, the same flattening of embedded
// structures and the same list access, or a record written by one is refused or misread by the
// other.
class Walker {
public:
    static Json::Value Write(const struct_meta_info& meta, const void* value, int depth) {
        // The outermost structure is at depth 0, so a depth equal to kMaxArgumentDepth is still
        // accepted.
        if (depth > kMaxArgumentDepth) throw CodecError("settings nest too deep");
        Json::Value object(Json::objectValue);
        WriteFields(meta, value, object, depth);
        return object;
    }

    // Fills the structure at value in place. Each field in the table has to be present, so none
    // silently keeps its earlier content; JSON members that no field names are passed over. A
    // throw leaves the fields before it already written, and the caller owns that half-filled
    // value.
    static void Read(const struct_meta_info& meta, const Json::Value& object, void* value, const std::string& path,
                     int depth) {
        if (depth > kMaxArgumentDepth) throw CodecError("settings nest too deep");
        if (!object.isObject()) Mistyped(path);
        for (const struct_field_info* field = meta.fields; !ura::detail::IsFieldTableEnd(*field); ++field) {
            void* p = static_cast<char*>(value) + field->offset;
            // Names the field for error messages, growing with the nesting: field b in the third
            // element of list a becomes "a[2].b".
            const std::string name = path.empty() ? field->name : path + "." + field->name;
            if (field->marker & ura::detail::kFieldFlagEmbedded) {
                // An embedded structure has no JSON object of its own. Its fields are read from
                // the same object, and path stays as it is because the embedding field's name does
                // not appear in the JSON.
                Read(MetaOf(field->type), object, p, path, depth + 1);
                continue;
            }
            // Tested first because the const operator[] gives a null value for an absent member,
            // which would hide that it is missing.
            if (!object.isMember(field->name)) throw CodecError("settings field '" + name + "' is missing");
            const Json::Value& item = object[field->name];
            if (field->marker & ura::detail::kFieldFlagList)
                ReadList(*field, item, p, name, depth);
            else
                ReadOne(field->type, item, p, name, depth);
        }
    }

private:
    static void WriteFields(const struct_meta_info& meta, const void* value, Json::Value& object, int depth) {
        for (const struct_field_info* field = meta.fields; !ura::detail::IsFieldTableEnd(*field); ++field) {
            const void* p = static_cast<const char*>(value) + field->offset;
            if (field->marker & ura::detail::kFieldFlagEmbedded) {
                // Passes the same object on, so the embedded fields land beside the outer ones,
                // where Read looks for them.
                WriteFields(MetaOf(field->type), p, object, depth + 1);
            } else if (field->marker & ura::detail::kFieldFlagList) {
                const auto* access = static_cast<const ura::detail::field_list_access*>(field->extra);
                if (!access) throw CodecError(std::string("list field '") + field->name + "' cannot be walked");
                // Set to an array before the loop, so an empty list is written as [] and not as
                // null, which ReadList would refuse. The reference points into object, so the
                // appends go straight to the member.
                Json::Value& list = object[field->name] = Json::Value(Json::arrayValue);
                for (std::size_t i = 0; i < access->size(p); ++i)
                    list.append(WriteOne(field->type, access->at(p, i), depth));
            } else {
                object[field->name] = WriteOne(field->type, p, depth);
            }
        }
    }

    static Json::Value WriteOne(std::uint32_t type, const void* p, int depth) {
        using namespace ura::detail;
        switch (type) {
            case kFieldBool:
                return At<bool>(p);
            case kFieldString8:
                return EncodeString8(At<ura::types::string8_t>(p));
            case kFieldString16:
                return EncodeString16(At<ura::types::string16_t>(p));
            case kFieldUInt8:
                return At<std::uint8_t>(p);
            case kFieldUInt16:
                return At<std::uint16_t>(p);
            case kFieldUInt32:
                return At<std::uint32_t>(p);
            case kFieldUInt64:
                return Json::UInt64(At<std::uint64_t>(p));
            case kFieldInt8:
                return At<std::int8_t>(p);
            case kFieldInt16:
                return At<std::int16_t>(p);
            case kFieldInt32:
                return At<std::int32_t>(p);
            case kFieldInt64:
                return Json::Int64(At<std::int64_t>(p));
            case kFieldDouble:
            case kFieldDoubleSigned:
                return At<double>(p);
            case kFieldFloat:
            case kFieldFloatSigned:
                return At<float>(p);
            default:
                // A code that is no scalar is taken as the serid of a nested structure, which
                // becomes a JSON object one level deeper. A code that is neither ends in MetaOf's
                // exception.
                return Write(MetaOf(type), p, depth + 1);
        }
    }

    static void ReadList(const struct_field_info& field, const Json::Value& item, void* p, const std::string& path,
                         int depth) {
        const auto* access = static_cast<const ura::detail::field_list_access*>(field.extra);
        if (!access) throw CodecError("list field '" + path + "' cannot be walked");
        if (!item.isArray()) Mistyped(path);
        // Emptied first, so the list ends up with just the JSON's elements. Each one is then
        // appended and filled in place through the pointer append returns.
        access->clear(p);
        for (Json::ArrayIndex i = 0; i < item.size(); ++i)
            ReadOne(field.type, item[i], access->append(p), path + "[" + std::to_string(i) + "]", depth);
    }

    static void ReadOne(std::uint32_t type, const Json::Value& item, void* p, const std::string& path, int depth) {
        using namespace ura::detail;
        switch (type) {
            case kFieldBool:
                if (!item.isBool()) Mistyped(path);
                At<bool>(p) = item.asBool();
                return;
            case kFieldString8:
                At<ura::types::string8_t>(p) = DecodeString8(item);
                return;
            case kFieldString16:
                At<ura::types::string16_t>(p) = DecodeString16(item);
                return;
            case kFieldUInt8:
                return ReadInteger<std::uint8_t>(item, p, path);
            case kFieldUInt16:
                return ReadInteger<std::uint16_t>(item, p, path);
            case kFieldUInt32:
                return ReadInteger<std::uint32_t>(item, p, path);
            case kFieldUInt64:
                return ReadInteger<std::uint64_t>(item, p, path);
            case kFieldInt8:
                return ReadInteger<std::int8_t>(item, p, path);
            case kFieldInt16:
                return ReadInteger<std::int16_t>(item, p, path);
            case kFieldInt32:
                return ReadInteger<std::int32_t>(item, p, path);
            case kFieldInt64:
                return ReadInteger<std::int64_t>(item, p, path);
            case kFieldDouble:
            case kFieldDoubleSigned:
                // Whole numbers are accepted for a floating-point field, so 3 is stored as 3.0,
                // but true and false are not taken as 1 and 0.
                if (!item.isNumeric() || item.isBool()) Mistyped(path);
                At<double>(p) = item.asDouble();
                return;
            case kFieldFloat:
            case kFieldFloatSigned:
                if (!item.isNumeric() || item.isBool()) Mistyped(path);
                At<float>(p) = item.asFloat();
                return;
            default:
                Read(MetaOf(type), item, p, path, depth + 1);
        }
    }
};

}  // namespace

ura::objptr_t<ura::IAllocator> MakeHeapAllocator() {
    return ura::Object<HeapAllocator, ura::SimpleObjectFactory>::Create();
}

// A serid of 0 stands for no settings and gives an empty value; any other one must be known to
// MetaOf, which is asked before anything is allocated.
ura::any_struct_t DecodeSettings(const WireStruct& wire) {
    if (wire.serid == 0) return ura::any_struct_t();
    const struct_meta_info& meta = MetaOf(wire.serid);
    ura::objptr_t<ura::IAllocator> allocator = MakeHeapAllocator();
    // Clone gets no source record, only the allocator. That same allocator is then handed to adopt
    // along with the value, so the block is released through the one that made it.
    void* value = meta.descriptor->Clone(nullptr, allocator.get());
    if (!value) throw std::bad_alloc();
    // Owned from here, so a failing field frees it.
    ura::any_struct_t settings = ura::any_struct_t::adopt(value, &meta, std::move(allocator));
    Walker::Read(meta, wire.fields, settings.value(), std::string(), 0);
    return settings;
}

// Empty settings give a default-constructed WireStruct. The outer record needs no lookup by serid,
// since it brings its own table, but structures nested in it are still found through MetaOf.
WireStruct EncodeSettings(const ura::any_struct_t& settings) {
    WireStruct wire;
    if (settings.empty() || !settings.meta()) return wire;
    // The held record's own table describes the held value's layout.
    const struct_meta_info& meta = *settings.meta();
    if (!meta.fields) throw CodecError("settings structure " + std::to_string(meta.id) + " has no field table");
    wire.serid = meta.id;
    wire.fields = Walker::Write(meta, settings.value(), 0);
    return wire;
}

}  // namespace product_service::codec
