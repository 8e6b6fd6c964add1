#pragma once

// A value that carries its own type reference, owned in a malloc block; exception
// properties hold their values in this form.

#include <cstdint>

#include "ura/serialization/descriptor.h"

namespace ura::detail {

struct typed_value {
    type_ref type;
    void* value;        // malloc block of type.size bytes; null when the size is 0
    std::int32_t kind;  // tells formatters what the value is: the scalar kind
};

static_assert(sizeof(typed_value) == 56);
static_assert(offsetof(typed_value, value) == 40);
static_assert(offsetof(typed_value, kind) == 48);

// Destroys (unless the type needs no destruction) and frees the value; leaves it null.
void destroy_owned_by_descriptor(typed_value& value) noexcept;
// Builds in raw storage `destination` an owned copy of the value at source.
void make_owned_by_descriptor(typed_value* destination, const type_ref& type, std::int32_t kind, const void* source);
// Builds in raw storage `destination` a deep copy of source.
void copy_owned_by_descriptor(typed_value* destination, const typed_value& source);

// Type references of the bytewise scalar kinds 20-23 (int32, uint32, int64, uint64).
type_ref scalar_type_ref(scalar_kind kind) noexcept;

}  // namespace ura::detail
