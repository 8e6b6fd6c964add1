#include "qel_common/records/event.h"

#include <utility>

namespace qel {

namespace {

using ura::detail::struct_field_info;
using ura::detail::struct_meta_info;

constexpr struct_field_info FieldEntry(std::uint32_t type, const char* name, std::uint32_t offset, std::uint32_t size) {
    return struct_field_info{type, 0, name, 0, offset, size, {}, nullptr, 0};
}

constexpr struct_field_info kEndEntry{ura::detail::kFieldTableEnd, 0, nullptr, 0, 0, 0, {}, nullptr, 0};

constexpr struct_field_info kAdditionalFieldFields[] = {
    FieldEntry(ura::detail::kFieldTypeInt32, "name", offsetof(AdditionalField, name), sizeof(std::int32_t)),
    FieldEntry(ura::detail::kFieldTypeVariant, "data", offsetof(AdditionalField, data), sizeof(ura::types::variant_t)),
    kEndEntry,
};

constexpr struct_field_info kRuntimeFieldFields[] = {
    FieldEntry(ura::detail::kFieldTypeInt32, "name", offsetof(RuntimeField, name), sizeof(std::int32_t)),
    FieldEntry(ura::detail::kFieldTypeVariant, "data", offsetof(RuntimeField, data), sizeof(ura::types::variant_t)),
    kEndEntry,
};

const ura::SerObjDescriptorImpl<AdditionalField> kAdditionalFieldDescriptor;
const ura::SerObjDescriptorImpl<RuntimeField> kRuntimeFieldDescriptor;

}  // namespace

const struct_meta_info kAdditionalFieldMetaInfo{AdditionalField::serid, 0,
                                                "AdditionalField",      sizeof(AdditionalField),
                                                kAdditionalFieldFields, &kAdditionalFieldDescriptor};
const struct_meta_info kRuntimeFieldMetaInfo{
    RuntimeField::serid, 0, "RuntimeField", sizeof(RuntimeField), kRuntimeFieldFields, &kRuntimeFieldDescriptor};

ura::result_t Event::GetAdditionalData(types::AdditionalName::Type name, ura::types::variant_t& data) const noexcept {
    for (const AdditionalField& field : additionalFields) {
        if (field.name != name) continue;
        ura::types::variant_t value;
        try {
            value = field.data;
        } catch (...) {
            return ura::errors::eUnspecified;
        }
        if (value.empty()) return ura::errors::eNotFound;
        data = std::move(value);
        return ura::sOk;
    }
    return ura::errors::eNotFound;
}

int RegisterEventMetaType() {
    return qRegisterMetaType<Event>("qel::Event");
}

}  // namespace qel
