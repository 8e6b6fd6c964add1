#pragma once

// Packed serialization descriptors: byte strings of opcodes with varint operands that let
// generic code destroy and copy values whose type it does not know. Descriptors are
// trusted data published by the components that define the types.

#include <cstddef>
#include <cstdint>

namespace ura::detail {

// Flags byte of a type record.
constexpr std::uint8_t kTypeNoDestroy = 0x04;  // values need no destruction
constexpr std::uint8_t kTypeBitwise = 0x08;    // values are copied with memcpy

enum descriptor_opcode : std::uint8_t {
    kOpDefined = 0,    // index: a type of the table
    kOpScalar = 1,     // kind
    kOpPlain = 2,      // flags, varint size, nested code: needs no work
    kOpArray = 3,      // element flags, varint element size, element code
    kOpStruct = 4,     // one byte, span of field records
    kOpStruct2 = 5,    // index, span of field records, span of field records
    kOpObject = 6,     // 32-bit value, varint index, varint index, span: counted object pointer
    kOpVector = 7,     // element flags, varint element size, element code
    kOpOptional = 8,   // value flags, varint flag offset, value code
    kOpInterface = 9,  // index: pointer whose interface type is that table entry
    kOpOpaque = 10,    // span, span: needs no work
    kOpCustom = 11,    // the table is the type's meta information record
};

// Kinds of opcode 1 that need work; 1-6, 16-23 and 33-35 are bytewise scalars.
enum scalar_kind : std::uint8_t {
    kKindNone = 0,
    kKindString8 = 7,
    kKindString16 = 8,
    kKindString32 = 9,
    kKindInt32 = 20,
    kKindUInt32 = 21,
    kKindInt64 = 22,
    kKindUInt64 = 23,
    kKindTypedValue = 32,
};

// One type of a type table: its record and the context that resolves the record's operands
// (a type table, or the meta information record for opcode 11).
struct type_entry {
    const std::uint8_t* record;
    const void* context;
};

// The walkers' working form of a type.
struct type_ref {
    const void* table;  // array of `const type_entry*`, or the meta information record for opcode 11
    std::uint64_t size;
    std::uint8_t flags;
    const std::uint8_t* code;
    std::uint64_t code_length;
};

static_assert(sizeof(type_entry) == 16);
static_assert(sizeof(type_ref) == 40);
static_assert(offsetof(type_ref, size) == 8);
static_assert(offsetof(type_ref, flags) == 16);
static_assert(offsetof(type_ref, code) == 24);
static_assert(offsetof(type_ref, code_length) == 32);

struct byte_span {
    const std::uint8_t* begin;
    const std::uint8_t* end;
};

// Reads one varint and advances the cursor; a fifth byte that still continues gives 0.
std::uint32_t read_varint(const std::uint8_t*& cursor) noexcept;
// A varint length L and the L bytes after it; L = 0 or a malformed length is the empty span
// and leaves the cursor just past the length.
byte_span read_span(const std::uint8_t*& cursor) noexcept;
// A record whose length is zero or malformed stops the process.
type_ref make_type_ref(const type_entry& entry) noexcept;

void destroy_by_descriptor(const type_ref& type, void* value) noexcept;
// Last value first.
void destroy_range_by_descriptor(const type_ref& type, void* begin, void* end) noexcept;
// Construct copies in raw storage. Callers memcpy types with kTypeBitwise themselves. When a
// copy throws, everything it built is destroyed before the exception leaves.
void copy_one_by_descriptor(const type_ref& type, void* destination, const void* source);
void copy_by_descriptor(const type_ref& type, const void* begin, const void* end, void* destination);

}  // namespace ura::detail
