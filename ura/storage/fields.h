#pragma once

// What the field tables of serializable structures say about each field, for the storage
// serializer and the settings tools: field type ids, field flags and the inner-type record of
// list fields.

#include <cstddef>
#include <cstdint>

#include "ura/types/string.h"
#include "ura/types/vector.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace ura::detail {

// Field type ids (the low 13 bits); any other id is the serialization id of a structure.
constexpr std::uint32_t kFieldBool = 0x02;
constexpr std::uint32_t kFieldString8 = 0x0E;
constexpr std::uint32_t kFieldUInt8 = 0x0F;
constexpr std::uint32_t kFieldString16 = 0x10;
constexpr std::uint32_t kFieldUInt16 = 0x11;
constexpr std::uint32_t kFieldUInt32 = 0x12;
constexpr std::uint32_t kFieldUInt64 = 0x13;
constexpr std::uint32_t kFieldDouble = 0x20;
constexpr std::uint32_t kFieldFloat = 0x44;
constexpr std::uint32_t kFieldInt8 = 0x100F;
constexpr std::uint32_t kFieldInt16 = 0x1011;
constexpr std::uint32_t kFieldInt32 = 0x1012;
constexpr std::uint32_t kFieldInt64 = 0x1013;
constexpr std::uint32_t kFieldDoubleSigned = 0x1020;
constexpr std::uint32_t kFieldFloatSigned = 0x1044;

// Field flags (struct_field_info::marker); -1 ends a table.
constexpr std::uint32_t kFieldFlagList = 0x2000;         // a vector_t of the field type
constexpr std::uint32_t kFieldFlagNoValue = 0x10000;     // takes no value from a change
constexpr std::uint32_t kFieldFlagEmbedded = 0x40000;    // its fields belong to the containing structure
constexpr std::uint32_t kFieldFlagWrapper = 0x20000000;  // the inner-type record's flags count
constexpr std::uint32_t kFieldWrapperKind = 37;          // the same, in the low 12 bits
constexpr std::uint32_t kFieldFlagsEnd = 0xFFFFFFFF;

// Whether the id names a scalar type of the table above.
bool IsScalarFieldType(std::uint32_t type) noexcept;
// Whether a table entry ends the table.
inline bool IsFieldTableEnd(const struct_field_info& field) noexcept {
    return field.marker == kFieldFlagsEnd || field.name == nullptr;
}

// The inner-type record of a list field (struct_field_info::extra): its flags first, then
// how to walk and grow the vector without knowing its element type.
struct field_list_access {
    std::uint32_t flags;
    std::size_t (*size)(const void* list);
    const void* (*at)(const void* list, std::size_t index);
    // Appends a default element and returns it.
    void* (*append)(void* list);
    void (*clear)(void* list);
};

template <class E>
struct vector_access {
    static std::size_t Size(const void* list) { return static_cast<const types::vector_t<E>*>(list)->size(); }
    static const void* At(const void* list, std::size_t index) {
        return &(*static_cast<const types::vector_t<E>*>(list))[index];
    }
    static void* Append(void* list) {
        auto* vector = static_cast<types::vector_t<E>*>(list);
        vector->push_back(E());
        return &vector->back();
    }
    static void Clear(void* list) { static_cast<types::vector_t<E>*>(list)->clear(); }
    static constexpr field_list_access kAccess{kFieldFlagList, &Size, &At, &Append, &Clear};
};

constexpr struct_field_info Field(std::uint32_t type, const char* name, std::uint32_t offset, std::uint32_t size,
                                  std::uint32_t flags = 0, const void* extra = nullptr) {
    return struct_field_info{type, 0, name, flags, offset, size, {}, extra, 0};
}

template <class E>
constexpr struct_field_info ListField(std::uint32_t elementType, const char* name, std::uint32_t offset) {
    return Field(elementType, name, offset, sizeof(types::vector_t<E>), kFieldFlagList, &vector_access<E>::kAccess);
}

constexpr struct_field_info kFieldTableEndEntry{kFieldFlagsEnd, 0, nullptr, kFieldFlagsEnd, 0, 0, {}, nullptr, 0};

}  // namespace ura::detail
