/*
 * Walks packed type descriptors to destroy or copy values whose C++ type is unknown here. A
 * type_ref holds the code bytes and the table their index operands refer to; destroy_by_descriptor
 * and copy_one_by_descriptor switch on the first code byte and recurse through table entries,
 * nested element types and field lists. The range versions repeat that for adjacent elements, and
 * the owned versions wrap it around a malloc block carrying its own type. Copies build into raw
 * storage and undo their own finished parts when something throws, so a caller cleans up only what
 * it completed before the call.
 */
#include "ura/serialization/descriptor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ura/rtl/object.h"
#include "ura/serialization/string_kinds.h"
#include "ura/serialization/typed_value.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace ura::detail {

namespace {

using byte = std::uint8_t;

// The layout every framework vector shares: begin, end, capacity end, allocator holder.
struct raw_vector {
    byte* begin;
    byte* end;
    byte* capacity_end;
    IAllocator* allocator;
};

[[noreturn]] void Malformed() noexcept {
    std::fputs("ura: malformed serialization descriptor\n", stderr);
    std::abort();
}

byte* At(void* base, std::uint64_t offset) {
    return static_cast<byte*>(base) + offset;
}
const byte* At(const void* base, std::uint64_t offset) {
    return static_cast<const byte*>(base) + offset;
}

const byte* CodeEnd(const type_ref& type) {
    return type.code + type.code_length;
}

// Reads flags, size and code of a type record at cursor and moves the cursor past it.
type_ref ReadTypeRecord(const byte*& cursor, const void* table) noexcept {
    // The length counts the bytes after itself. For 04 1e 04 01 14 it is 4, giving flags 0x1e,
    // size 4 and the two code bytes 01 14, which is opcode 1 with kind 20.
    const std::uint32_t length = read_varint(cursor);
    if (length == 0) Malformed();
    const byte* end = cursor + length;
    type_ref type{};
    type.table = table;
    type.flags = *cursor++;
    type.size = read_varint(cursor);
    // The size varint is read without a limit, so this check catches one that ran beyond the
    // record; otherwise the subtraction below would wrap to a huge code length.
    if (cursor > end) Malformed();
    type.code = cursor;
    type.code_length = static_cast<std::uint64_t>(end - cursor);
    // Leaves the cursor on whatever follows the record, which lets FieldReader step from one field
    // to the next.
    cursor = end;
    return type;
}

// The type whose flags, size and code follow the opcode (element of 3 and 7, value of 8).
type_ref Nested(const type_ref& outer, const byte* cursor) noexcept {
    // Nested code has no length of its own and runs to the end of the outer code. When nothing is
    // left, the result has size 0 and no code, which the walkers treat as nothing to do.
    const byte* end = CodeEnd(outer);
    type_ref type{};
    type.table = outer.table;
    if (cursor >= end) return type;
    type.flags = *cursor++;
    type.size = read_varint(cursor);
    if (cursor < end) {
        type.code = cursor;
        type.code_length = static_cast<std::uint64_t>(end - cursor);
    }
    return type;
}

// The type at an index of the table; an empty reference when there is no table.
type_ref Indexed(const type_ref& outer, byte index) noexcept {
    if (!outer.table) return type_ref{};
    // The table is an array of pointers to entries, and the chosen entry brings its own context,
    // so the result may resolve its indexes against a different table than outer does.
    const type_entry* entry = static_cast<const type_entry* const*>(outer.table)[index];
    return make_type_ref(*entry);
}

bool IsInterfaceType(const type_ref& type) {
    return type.code_length > 0 && type.code[0] == kOpObject;
}

bool NeedsWork(byte kind) {
    // Only these kinds own something beyond their bytes. Ranges of other scalar kinds are skipped
    // as a whole instead of being visited element by element.
    return kind == kKindString8 || kind == kKindString16 || kind == kKindString32 || kind == kKindTypedValue;
}

// Field records of an opcode 4 or 5 span; they must fill it exactly.
class FieldReader {
public:
    FieldReader(byte_span span, const void* table) : m_cursor(span.begin), m_end(span.end), m_table(table) {}

    bool Next(std::uint64_t& offset, type_ref& type) noexcept {
        // read_span returns null pointers for an empty span, so a structure without fields ends
        // here at once.
        if (!m_cursor || m_cursor >= m_end) return false;
        const byte nameLength = *m_cursor++;
        // The name is of no use for destroying or copying; only its length matters, to reach the
        // offset varint behind it.
        m_cursor += nameLength;
        offset = read_varint(m_cursor);
        type = ReadTypeRecord(m_cursor, m_table);
        if (m_cursor > m_end) Malformed();
        return true;
    }

private:
    const byte* m_cursor;
    const byte* m_end;
    const void* m_table;
};

void ReleaseObject(void* slot) noexcept {
    IObject* object = *static_cast<IObject**>(slot);
    if (object) object->Release();
}

void CopyObject(void* destination, const void* source) noexcept {
    IObject* object = *static_cast<IObject* const*>(source);
    // The copy shares the object and holds a reference of its own, which ReleaseObject later gives
    // back. A null pointer is copied as null.
    if (object) object->AddRef();
    *static_cast<IObject**>(destination) = object;
}

const SerObjDescriptorHelper* DescriptorOf(const type_ref& type) {
    // Valid only for opcode 11, where table points to a meta information record; for other opcodes
    // it is an array of type entries.
    const auto* meta = static_cast<const struct_meta_info*>(type.table);
    return meta ? meta->descriptor : nullptr;
}

void DestroyScalar(byte kind, void* value) noexcept {
    switch (kind) {
        case kKindString8:
        case kKindString16:
        case kKindString32:
            destroy_string_kind(kind, value);
            break;
        case kKindTypedValue:
            destroy_owned_by_descriptor(*static_cast<typed_value*>(value));
            break;
        default:
            break;
    }
}

void CopyScalar(byte kind, void* destination, const void* source) {
    switch (kind) {
        case kKindString8:
        case kKindString16:
        case kKindString32:
            copy_string_kind(kind, destination, source);
            break;
        case kKindTypedValue:
            copy_owned_by_descriptor(static_cast<typed_value*>(destination), *static_cast<const typed_value*>(source));
            break;
        // Other kinds are not copied here. Their bytes must already have been handled by a caller
        // that tested kTypeBitwise.
        default:
            break;
    }
}

void DestroyFields(byte_span span, const void* table, void* value) noexcept {
    FieldReader fields(span, table);
    std::uint64_t offset;
    type_ref type;
    while (fields.Next(offset, type))
        if (!(type.flags & kTypeNoDestroy)) destroy_by_descriptor(type, At(value, offset));
}

// Destroys the first `count` fields of a list, last first.
void DestroyFirstFields(byte_span span, const void* table, void* value, std::size_t count) noexcept {
    while (count > 0) {
        --count;
        // Records vary in length and can only be read forwards, so each pass rescans from the
        // first one. With count 3, the passes stop at fields 2, 1 and 0.
        FieldReader fields(span, table);
        std::uint64_t offset = 0;
        type_ref type{};
        for (std::size_t i = 0; i <= count; ++i) fields.Next(offset, type);
        if (!(type.flags & kTypeNoDestroy)) destroy_by_descriptor(type, At(value, offset));
    }
}

std::size_t CountFields(byte_span span, const void* table) noexcept {
    FieldReader fields(span, table);
    std::uint64_t offset;
    type_ref type;
    std::size_t count = 0;
    while (fields.Next(offset, type)) ++count;
    return count;
}

// Copies a field list; on failure destroys the fields it copied, then rethrows.
void CopyFields(byte_span span, const void* table, void* destination, const void* source) {
    FieldReader fields(span, table);
    std::uint64_t offset;
    type_ref type;
    std::size_t done = 0;
    try {
        while (fields.Next(offset, type)) {
            // Bytewise fields must be copied here, because copy_one_by_descriptor writes nothing
            // for plain scalars such as integers.
            if (type.flags & kTypeBitwise) {
                if (type.size) std::memcpy(At(destination, offset), At(source, offset), type.size);
            } else {
                copy_one_by_descriptor(type, At(destination, offset), At(source, offset));
            }
            // Counted only after the field is complete. A field that throws has already undone its
            // own work and must not be destroyed again.
            ++done;
        }
    } catch (...) {
        DestroyFirstFields(span, table, destination, done);
        throw;
    }
}

void DestroyVector(const type_ref& element, void* value) noexcept {
    auto& vector = *static_cast<raw_vector*>(value);
    // Elements go first, while the buffer still exists; the buffer is then freed through the
    // allocator, and the allocator's reference is dropped last because Free still needs it.
    if (!(element.flags & kTypeNoDestroy)) destroy_range_by_descriptor(element, vector.begin, vector.end);
    vector.end = vector.begin;
    if (vector.begin) {
        if (vector.allocator)
            vector.allocator->Free(vector.begin);
        else
            std::free(vector.begin);
    }
    if (vector.allocator) vector.allocator->Release();
}

// A copy with exactly the source's byte length, from the source's allocator.
void CopyVector(const type_ref& element, void* destination, const void* source) {
    const auto& from = *static_cast<const raw_vector*>(source);
    auto& to = *static_cast<raw_vector*>(destination);
    // Holds the allocator while the copy is built; detach at the end hands that reference to the
    // new vector, and DestroyVector releases it. A null allocator means malloc and free.
    objptr_t<IAllocator> allocator(from.allocator);
    const std::size_t bytes = static_cast<std::size_t>(from.end - from.begin);
    byte* buffer = nullptr;
    if (bytes) {
        buffer = static_cast<byte*>(allocator ? allocator->Alloc(bytes) : std::malloc(bytes));
        if (!buffer) throw std::bad_alloc();
        // If an element copy throws, copy_by_descriptor has already destroyed the elements it
        // built, so only the buffer is left to free. The destination is not written until
        // everything has succeeded.
        try {
            if (element.flags & kTypeBitwise)
                std::memcpy(buffer, from.begin, bytes);
            else
                copy_by_descriptor(element, from.begin, from.end, buffer);
        } catch (...) {
            if (allocator)
                allocator->Free(buffer);
            else
                std::free(buffer);
            throw;
        }
    }
    // An empty source gives null pointers but still passes its allocator on. Capacity equals the
    // length, so spare room in the source is not carried over.
    to.begin = buffer;
    to.end = buffer ? buffer + bytes : nullptr;
    to.capacity_end = to.end;
    to.allocator = allocator.detach();
}

}  // namespace

std::uint32_t read_varint(const std::uint8_t*& cursor) noexcept {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        // Seven bits per byte, lowest group first; a set top bit means another byte follows. AC 02
        // gives 0x2C + (2 << 7) = 300.
        const byte b = *cursor++;
        value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return value;
    }
    return 0;
}

byte_span read_span(const std::uint8_t*& cursor) noexcept {
    const std::uint32_t length = read_varint(cursor);
    if (length == 0) return {nullptr, nullptr};
    const byte_span span{cursor, cursor + length};
    cursor += length;
    return span;
}

type_ref make_type_ref(const type_entry& entry) noexcept {
    const byte* cursor = entry.record;
    return ReadTypeRecord(cursor, entry.context);
}

void destroy_by_descriptor(const type_ref& type, void* value) noexcept {
    // An empty reference, as Indexed returns without a table, ends the recursion here.
    if (type.code_length == 0) return;
    const byte* cursor = type.code;
    switch (*cursor++) {
        case kOpDefined:
            destroy_by_descriptor(Indexed(type, *cursor), value);
            break;
        case kOpScalar:
            DestroyScalar(*cursor, value);
            break;
        case kOpArray: {
            const type_ref element = Nested(type, cursor);
            // type.size covers the whole array and element.size one element: 32 bytes with 8-byte
            // elements are four values.
            if (!(element.flags & kTypeNoDestroy)) destroy_range_by_descriptor(element, value, At(value, type.size));
            break;
        }
        case kOpStruct: {
            // Skips the operand byte in front of the field list, which destruction does not need.
            ++cursor;
            DestroyFields(read_span(cursor), type.table, value);
            break;
        }
        case kOpStruct2: {
            ++cursor;
            const byte_span first = read_span(cursor);
            const byte_span second = read_span(cursor);
            DestroyFields(first, type.table, value);
            DestroyFields(second, type.table, value);
            break;
        }
        case kOpObject:
            ReleaseObject(value);
            break;
        case kOpVector:
            DestroyVector(Nested(type, cursor), value);
            break;
        case kOpOptional: {
            const type_ref inner = Nested(type, cursor);
            // The nested size doubles as the offset of the engaged byte, which directly follows
            // the value: with size 4 the byte is at offset 4. A disengaged optional holds no value
            // to destroy.
            if (*At(value, inner.size) != 0 && !(inner.flags & kTypeNoDestroy)) destroy_by_descriptor(inner, value);
            break;
        }
        case kOpInterface:
            // The pointer is counted only if its table entry is an opcode 6 type; otherwise it is
            // left alone.
            if (IsInterfaceType(Indexed(type, *cursor))) ReleaseObject(value);
            break;
        case kOpCustom:
            if (const SerObjDescriptorHelper* descriptor = DescriptorOf(type)) descriptor->Destroy(value);
            break;
        default:
            break;
    }
}

void destroy_range_by_descriptor(const type_ref& type, void* begin, void* end) noexcept {
    if (type.size == 0 || type.code_length == 0 || begin == end) return;
    if (type.code[0] == kOpScalar && (type.code_length < 2 || !NeedsWork(type.code[1]))) return;
    const std::size_t count = static_cast<std::size_t>(At(end, 0) - At(begin, 0)) / type.size;
    // Counts down from the last element; 48 bytes of 16-byte values visit indexes 2, 1 and 0.
    for (std::size_t i = count; i-- > 0;) destroy_by_descriptor(type, At(begin, i * type.size));
}

void copy_one_by_descriptor(const type_ref& type, void* destination, const void* source) {
    if (type.code_length == 0) return;
    const byte* cursor = type.code;
    switch (*cursor++) {
        case kOpDefined:
            copy_one_by_descriptor(Indexed(type, *cursor), destination, source);
            break;
        case kOpScalar:
            CopyScalar(*cursor, destination, source);
            break;
        case kOpArray: {
            const type_ref element = Nested(type, cursor);
            // The bytewise case has to be taken here, since copy_by_descriptor returns without
            // copying ranges of plain scalars.
            if (element.flags & kTypeBitwise)
                std::memcpy(destination, source, type.size);
            else
                copy_by_descriptor(element, source, At(source, type.size), destination);
            break;
        }
        case kOpStruct: {
            ++cursor;
            CopyFields(read_span(cursor), type.table, destination, source);
            break;
        }
        case kOpStruct2: {
            ++cursor;
            const byte_span first = read_span(cursor);
            const byte_span second = read_span(cursor);
            CopyFields(first, type.table, destination, source);
            try {
                CopyFields(second, type.table, destination, source);
            } catch (...) {
                // CopyFields has undone the second list by itself, but the first list is complete
                // and unknown to it, so its fields are destroyed here.
                DestroyFirstFields(first, type.table, destination, CountFields(first, type.table));
                throw;
            }
            break;
        }
        case kOpObject:
            CopyObject(destination, source);
            break;
        case kOpVector:
            CopyVector(Nested(type, cursor), destination, source);
            break;
        case kOpOptional: {
            const type_ref inner = Nested(type, cursor);
            const byte engaged = *At(source, inner.size);
            *At(destination, inner.size) = engaged;
            // The engaged byte has been written by now; the value bytes of a disengaged copy stay
            // uninitialized.
            if (!engaged) break;
            if (inner.flags & kTypeBitwise)
                std::memcpy(destination, source, inner.size);
            else
                copy_one_by_descriptor(inner, destination, source);
            break;
        }
        case kOpInterface:
            if (IsInterfaceType(Indexed(type, *cursor))) CopyObject(destination, source);
            break;
        case kOpCustom:
            if (const SerObjDescriptorHelper* descriptor = DescriptorOf(type))
                descriptor->Construct(destination, source);
            break;
        default:
            break;
    }
}

void copy_by_descriptor(const type_ref& type, const void* begin, const void* end, void* destination) {
    if (type.size == 0 || type.code_length == 0 || begin == end) return;
    if (type.code[0] == kOpScalar && (type.code_length < 2 || !NeedsWork(type.code[1]))) return;
    const std::size_t count = static_cast<std::size_t>(At(end, 0) - At(begin, 0)) / type.size;
    std::size_t done = 0;
    try {
        for (; done < count; ++done)
            copy_one_by_descriptor(type, At(destination, done * type.size), At(begin, done * type.size));
    } catch (...) {
        // done is the index of the element that threw, so the range covers exactly the finished
        // elements before it.
        destroy_range_by_descriptor(type, destination, At(destination, done * type.size));
        throw;
    }
}

void destroy_owned_by_descriptor(typed_value& value) noexcept {
    if (!value.value) return;
    if (!(value.type.flags & kTypeNoDestroy)) destroy_by_descriptor(value.type, value.value);
    std::free(value.value);
    // Null marks the value as gone, so a second call returns at the first test.
    value.value = nullptr;
}

void make_owned_by_descriptor(typed_value* destination, const type_ref& type, std::int32_t kind, const void* source) {
    void* block = nullptr;
    if (type.size) {
        block = std::malloc(type.size);
        if (!block) throw std::bad_alloc();
        try {
            if (type.flags & kTypeBitwise)
                std::memcpy(block, source, type.size);
            else
                copy_one_by_descriptor(type, block, source);
        } catch (...) {
            std::free(block);
            throw;
        }
    }
    // Written only after the block is complete, so a throw leaves the destination untouched. The
    // type reference is copied as is and keeps pointing into the descriptor bytes.
    destination->type = type;
    destination->value = block;
    destination->kind = kind;
}

void copy_owned_by_descriptor(typed_value* destination, const typed_value& source) {
    make_owned_by_descriptor(destination, source.type, source.kind, source.value);
}

type_ref scalar_type_ref(scalar_kind kind) noexcept {
    // Static because the returned references point into this array after the call. They need no
    // table, since opcode 1 takes only a kind.
    static constexpr byte kCodes[][2] = {
        {kOpScalar, kKindInt32}, {kOpScalar, kKindUInt32}, {kOpScalar, kKindInt64}, {kOpScalar, kKindUInt64}};
    // Scalar records carry 0x1e: no destruction, bytewise copies.
    switch (kind) {
        case kKindInt32:
            return {nullptr, 4, 0x1e, kCodes[0], 2};
        case kKindUInt32:
            return {nullptr, 4, 0x1e, kCodes[1], 2};
        case kKindInt64:
            return {nullptr, 8, 0x1e, kCodes[2], 2};
        case kKindUInt64:
            return {nullptr, 8, 0x1e, kCodes[3], 2};
        default:
            return {};
    }
}

}  // namespace ura::detail
