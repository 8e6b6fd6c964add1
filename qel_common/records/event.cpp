/*
 * Gives the framework field-by-field descriptions of AdditionalField and RuntimeField, reads an
 * event's additional fields by name, and makes Event known to Qt's meta-type system. The two
 * lookups share one helper that picks the first field with the name; one hands back the raw
 * variant, the other turns it into UTF-16 text. Both report failures as result codes rather than
 * exceptions, and a field that is not found leaves the caller's output alone.
 */
#include "qel_common/records/event.h"

#include <string>
#include <utility>

#include "qel_common/tools/variant_to_string.h"
#include "ura/text/conversions.h"

namespace qel {

namespace {

using ura::detail::struct_field_info;
using ura::detail::struct_meta_info;

// Fills in the columns that vary between plain fields and zeroes the rest, so the tables below
// list only type, name, offset and size.
constexpr struct_field_info FieldEntry(std::uint32_t type, const char* name, std::uint32_t offset, std::uint32_t size) {
    return struct_field_info{type, 0, name, 0, offset, size, {}, nullptr, 0};
}

// The meta info receives only the start of a table, so this entry has to stay last in each.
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

namespace {

// A copy of the first additional field with this name: 0, eNotFound or eUnspecified.
ura::result_t CopyFirstField(const Event& event, std::int32_t name, ura::types::variant_t& value) noexcept {
    // The first match decides: with an empty field followed by a filled one of the same name, the
    // result is eNotFound.
    for (const AdditionalField& field : event.additionalFields) {
        if (field.name != name) continue;
        // An exception leaving a noexcept function would end the process, so a failing copy
        // becomes a result code.
        try {
            value = field.data;
        } catch (...) {
            return ura::errors::eUnspecified;
        }
        return value.empty() ? ura::errors::eNotFound : ura::sOk;
    }
    return ura::errors::eNotFound;
}

}  // namespace

ura::result_t Event::GetAdditionalData(types::AdditionalName::Type name, ura::types::variant_t& data) const noexcept {
    ura::types::variant_t value;
    const ura::result_t rc = CopyFirstField(*this, name, value);
    if (rc != ura::sOk) return rc;
    data = std::move(value);
    return ura::sOk;
}

ura::result_t Event::GetAdditionalData(types::AdditionalName::Type name, ura::types::string16_t& data) const noexcept {
    ura::types::variant_t value;
    const ura::result_t rc = CopyFirstField(*this, name, value);
    if (rc != ura::sOk) return rc;
    try {
        if (value.tag() == ura::types::kVariantString16) {
            data = value.as_string16();
        } else {
            // Converted into a local first, so a throw during conversion leaves data unchanged.
            ura::types::string16_t text = ura::text::ConvertMultibyteToUtf16(VariantToString(value));
            data = std::move(text);
        }
    } catch (...) {
        return ura::errors::eUnspecified;
    }
    return ura::sOk;
}

// Registering the same type and name again returns the same id, so repeated calls are harmless.
int RegisterEventMetaType() {
    return qRegisterMetaType<Event>("qel::Event");
}

namespace {
// Queued connections carrying events work without a registration call of their own.
[[maybe_unused]] const int kEventMetaTypeId = RegisterEventMetaType();
}  // namespace

}  // namespace qel
