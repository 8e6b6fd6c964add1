#pragma once

// One product event as the service delivers it: a fixed header and two lists of typed
// fields. A plain value: copies take everything (sharing the source's allocators), so
// events travel between threads and through queued Qt signals by copying.

#include <QMetaType>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "qel_common/types/enumerations.h"
#include "ura/result.h"
#include "ura/types/string.h"
#include "ura/types/variant.h"
#include "ura/types/vector.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace qel {

// A field of an event: a number naming it and its value; the empty value counts as absent.
struct AdditionalField {
    static constexpr ura::types::serid_t serid = 0x0EFA8E30;

    std::int32_t name = -1;  // a qel::types::AdditionalName::Type
    ura::types::variant_t data;
};

// Same shape; the service alone gives its names a meaning.
struct RuntimeField {
    static constexpr ura::types::serid_t serid = 0xD1345CF5;

    std::int32_t name = -1;
    ura::types::variant_t data;
};

static_assert(sizeof(AdditionalField) == 64 && offsetof(AdditionalField, data) == 8);
static_assert(sizeof(RuntimeField) == 64 && offsetof(RuntimeField, data) == 8);

// Meta information shared with the serializers of other components.
extern const ura::detail::struct_meta_info kAdditionalFieldMetaInfo;
extern const ura::detail::struct_meta_info kRuntimeFieldMetaInfo;

struct InitiatorUser {
    std::int32_t userId = 0;
    ura::types::string16_t userName;
};

struct Event {
    using IdType = std::uint64_t;

    IdType id = 0;
    std::int32_t eventName = 0;    // qel::types::EventName::Type
    std::int32_t dangerLevel = 0;  // qel::types::DangerLevel::Type
    std::int32_t initiator = 0;    // qel::types::Initiator::Type
    // Shown only when initiator is User and this is engaged.
    std::optional<InitiatorUser> initiatorUser;
    std::int64_t date = 0;  // seconds since 1970-01-01 00:00:00 UTC
    ura::types::vector_t<AdditionalField> additionalFields;
    ura::types::vector_t<RuntimeField> runtimeFields;

    // The first additional field with this name. 0 when found with a value; eNotFound when
    // there is none or its value is empty; eUnspecified when copying the value failed.
    // data is untouched unless the result is 0. Never throws.
    ura::result_t GetAdditionalData(types::AdditionalName::Type name, ura::types::variant_t& data) const noexcept;
    // The same field as text: a UTF-16 string as it is, any other value by VariantToString.
    // A value without a text form (an object, bytes, ...) gives eUnspecified.
    ura::result_t GetAdditionalData(types::AdditionalName::Type name, ura::types::string16_t& data) const noexcept;
};

// Registers qel::Event with Qt under the name "qel::Event" for queued connections; returns its
// type id. Linking the event record already registers it; calling again does no harm.
int RegisterEventMetaType();

}  // namespace qel

namespace ura {

namespace detail {

// Field records keep their name when their value is moved away, so a walker that moves
// a record still knows what it was.
template <class Field>
class FieldDescriptor : public SerObjDescriptorBase<Field> {
public:
    int MoveAssign(void* source, void* destination) const override {
        Field& from = *static_cast<Field*>(source);
        Field& to = *static_cast<Field*>(destination);
        if (&from == &to) return 1;
        to.name = from.name;
        to.data = std::move(from.data);
        from.data = types::variant_t();
        return 1;
    }

protected:
    ~FieldDescriptor() = default;
};

}  // namespace detail

template <>
class SerObjDescriptorImpl<qel::AdditionalField> final : public detail::FieldDescriptor<qel::AdditionalField> {
public:
    constexpr SerObjDescriptorImpl() noexcept = default;
};

template <>
class SerObjDescriptorImpl<qel::RuntimeField> final : public detail::FieldDescriptor<qel::RuntimeField> {
public:
    constexpr SerObjDescriptorImpl() noexcept = default;
};

}  // namespace ura

Q_DECLARE_METATYPE(qel::Event)
