/*
 * Builds, copies, moves and releases the payload of a tagged value, where the tag alone says which
 * union member is alive. Copy and move construction go through construct_copy and construct_move,
 * which expect a raw payload. Assignment works in place when the tags match, and otherwise
 * destroys the old payload and constructs the new one. Owning kinds have their own case in each of
 * those switches, while the rest fall to a default that copies as many bytes as BitwiseSize gives.
 * A new owning tag therefore needs a case in destroy and in all four copy and move helpers.
 */
#include "ura/types/variant.h"

#include <cstring>
#include <new>
#include <utility>

namespace ura::types {

namespace {

// Accepts 0x4000 to 0x4011, the reference flag joined with a plain tag from 0 to 17, and 0x5007
// for the byte vector. Other vector combinations, such as 0x5005, are refused.
bool IsReferenceTag(std::uint32_t tag) {
    return (tag >= kVariantReferenceFlag && tag <= (kVariantReferenceFlag | kVariantStruct)) ||
           tag == kVariantBytesReference;
}

// Bytes of the payload that a bitwise tag carries; 0 for tags that need work or are unknown.
std::size_t BitwiseSize(std::uint32_t tag) {
    switch (tag) {
        // An empty value still counts one byte, the placeholder that the default constructor sets.
        case kVariantEmpty:
        case kVariantChar:
        case kVariantBool:
        case kVariantInt8:
        case kVariantUInt8:
            return 1;
        case kVariantInt16:
        case kVariantUInt16:
            return 2;
        case kVariantInt32:
        case kVariantUInt32:
            return 4;
        case kVariantInt64:
        case kVariantUInt64:
        case kVariantDouble:
        case kVariantDateTime:
            return 8;
        case kVariantPlain16:
            return 16;
        default:
            // Owning tags such as kVariantObject also end here with 0, so callers must handle them
            // before asking for a size.
            return IsReferenceTag(tag) ? sizeof(void*) : 0;
    }
}

}  // namespace

variant_t::variant_t(IObject* object) noexcept : m_tag(kVariantObject) {
    // Null is stored under the object tag as well, so code that uses the pointer has to test it
    // and not rely on the tag.
    if (object) object->AddRef();
    m_payload.object = object;
}

variant_t::variant_t(const string8_t& text) : m_tag(kVariantEmpty) {
    // The union's constructor starts no member, so the string has to be created in raw storage; a
    // plain assignment would act on a string that does not exist yet.
    new (&m_payload.s8) string8_t(text);
    m_tag = kVariantString8;
}

// Nothing can be thrown out of this constructor, so the tag may be set before the payload is
// built.
variant_t::variant_t(string8_t&& text) noexcept : m_tag(kVariantString8) {
    new (&m_payload.s8) string8_t(std::move(text));
}

variant_t::variant_t(const string16_t& text) : m_tag(kVariantEmpty) {
    new (&m_payload.s16) string16_t(text);
    m_tag = kVariantString16;
}

variant_t::variant_t(string16_t&& text) noexcept : m_tag(kVariantString16) {
    new (&m_payload.s16) string16_t(std::move(text));
}

variant_t::variant_t(const any_struct_t& structure) : m_tag(kVariantEmpty) {
    new (&m_payload.structure) any_struct_t(structure);
    m_tag = kVariantStruct;
}

variant_t::variant_t(any_struct_t&& structure) noexcept : m_tag(kVariantStruct) {
    new (&m_payload.structure) any_struct_t(std::move(structure));
}

variant_t::variant_t(const byte_vector_t& bytes) : m_tag(kVariantEmpty) {
    new (&m_payload.bytes) byte_vector_t(bytes);
    m_tag = kVariantBytes;
}

variant_t::variant_t(byte_vector_t&& bytes) noexcept : m_tag(kVariantBytes) {
    new (&m_payload.bytes) byte_vector_t(std::move(bytes));
}

// Shares the i64 member with plain integers and differs only by tag: variant_t(std::int64_t) gives
// tag 6, this gives 12.
variant_t variant_t::datetime(std::int64_t fileTimeTicks) noexcept {
    variant_t v;
    v.m_payload.i64 = fileTimeTicks;
    v.m_tag = kVariantDateTime;
    return v;
}

variant_t variant_t::reference(std::uint32_t tag, void* target) noexcept {
    variant_t v;
    // The tag must already include the reference flag: 0x4005 makes a reference to a 32-bit
    // integer, while plain 5 yields an empty variant and drops the target without an error.
    if (IsReferenceTag(tag)) {
        v.m_payload.reference = target;
        v.m_tag = tag;
    }
    return v;
}

bool variant_t::is_reference() const noexcept {
    return IsReferenceTag(m_tag);
}

variant_t::variant_t(const variant_t& other) : m_tag(kVariantEmpty) {
    construct_copy(other);
}

variant_t::variant_t(variant_t&& other) noexcept : m_tag(kVariantEmpty) {
    construct_move(other);
}

// A moved-from variant keeps its owning tag, so its emptied string, structure or vector is still
// destroyed here, and its object pointer may be null.
void variant_t::destroy() noexcept {
    switch (m_tag) {
        case kVariantObject:
            if (m_payload.object) m_payload.object->Release();
            break;
        case kVariantString8:
            m_payload.s8.~string8_t();
            break;
        case kVariantString16:
            m_payload.s16.~string16_t();
            break;
        case kVariantStruct:
            m_payload.structure.~any_struct_t();
            break;
        case kVariantBytes:
            m_payload.bytes.~byte_vector_t();
            break;
        default:
            break;
    }
}

void variant_t::construct_copy(const variant_t& other) {
    // During assignment the variant outlives a copy that throws, and its destructor will run
    // later. The empty tag makes that destructor skip a payload that was never built.
    m_tag = kVariantEmpty;
    switch (other.m_tag) {
        case kVariantObject:
            // The object is shared rather than cloned, so both variants hold one reference each.
            if (other.m_payload.object) other.m_payload.object->AddRef();
            m_payload.object = other.m_payload.object;
            break;
        case kVariantString8:
            new (&m_payload.s8) string8_t(other.m_payload.s8);
            break;
        case kVariantString16:
            new (&m_payload.s16) string16_t(other.m_payload.s16);
            break;
        case kVariantStruct:
            new (&m_payload.structure) any_struct_t(other.m_payload.structure);
            break;
        case kVariantBytes:
            new (&m_payload.bytes) byte_vector_t(other.m_payload.bytes);
            break;
        default:
            // A size of 0 leaves the payload untouched, though the tag is still copied below.
            if (const std::size_t n = BitwiseSize(other.m_tag))
                std::memcpy(static_cast<void*>(&m_payload), static_cast<const void*>(&other.m_payload), n);
            break;
    }
    m_tag = other.m_tag;
}

// Needs a raw payload, like construct_copy, but has no need to clear the tag first because nothing
// can throw midway.
void variant_t::construct_move(variant_t& other) noexcept {
    switch (other.m_tag) {
        case kVariantObject:
            m_payload.object = other.m_payload.object;
            // The source's reference changes hands without touching the count; clearing the
            // pointer keeps the source's destructor from releasing it again.
            other.m_payload.object = nullptr;
            break;
        case kVariantString8:
            new (&m_payload.s8) string8_t(std::move(other.m_payload.s8));
            break;
        case kVariantString16:
            new (&m_payload.s16) string16_t(std::move(other.m_payload.s16));
            break;
        case kVariantStruct:
            new (&m_payload.structure) any_struct_t(std::move(other.m_payload.structure));
            break;
        case kVariantBytes:
            new (&m_payload.bytes) byte_vector_t(std::move(other.m_payload.bytes));
            break;
        default:
            if (const std::size_t n = BitwiseSize(other.m_tag))
                std::memcpy(static_cast<void*>(&m_payload), static_cast<const void*>(&other.m_payload), n);
            break;
    }
    m_tag = other.m_tag;
}

// Requires equal tags, so both payloads have the same live member and the tag needs no update.
void variant_t::assign_same(const variant_t& other) {
    switch (m_tag) {
        case kVariantObject: {
            IObject* previous = m_payload.object;
            // The new reference is taken before the old one is dropped, so the incoming object
            // cannot die in between. If both variants hold the same object, its count rises by one
            // and falls back.
            if (other.m_payload.object) other.m_payload.object->AddRef();
            m_payload.object = other.m_payload.object;
            if (previous) previous->Release();
            break;
        }
        case kVariantString8:
            m_payload.s8 = other.m_payload.s8;
            break;
        case kVariantString16:
            m_payload.s16 = other.m_payload.s16;
            break;
        case kVariantStruct:
            m_payload.structure = other.m_payload.structure;
            break;
        case kVariantBytes:
            m_payload.bytes = other.m_payload.bytes;
            break;
        default:
            if (const std::size_t n = BitwiseSize(m_tag))
                std::memcpy(static_cast<void*>(&m_payload), static_cast<const void*>(&other.m_payload), n);
            break;
    }
}

void variant_t::move_assign_same(variant_t& other) noexcept {
    switch (m_tag) {
        case kVariantObject: {
            IObject* previous = m_payload.object;
            m_payload.object = other.m_payload.object;
            other.m_payload.object = nullptr;
            // Released last, when both variants are already consistent, since the final Release
            // may run the object's own cleanup. With the same object on both sides, two references
            // become one.
            if (previous) previous->Release();
            break;
        }
        case kVariantString8:
            m_payload.s8 = std::move(other.m_payload.s8);
            break;
        case kVariantString16:
            m_payload.s16 = std::move(other.m_payload.s16);
            break;
        case kVariantStruct:
            m_payload.structure = std::move(other.m_payload.structure);
            break;
        case kVariantBytes:
            // The target's old buffer goes to the source, which frees it when it is destroyed.
            m_payload.bytes.clear();
            // The swap exchanges allocators along with the pointers, so each buffer is still freed
            // by the allocator it came from.
            m_payload.bytes.swap(other.m_payload.bytes);
            break;
        default:
            if (const std::size_t n = BitwiseSize(m_tag))
                std::memcpy(static_cast<void*>(&m_payload), static_cast<const void*>(&other.m_payload), n);
            break;
    }
}

variant_t& variant_t::operator=(const variant_t& other) {
    if (this == &other) return *this;
    if (m_tag == other.m_tag) {
        assign_same(other);
    } else {
        destroy();
        m_tag = kVariantEmpty;
        construct_copy(other);
    }
    return *this;
}

variant_t& variant_t::operator=(variant_t&& other) noexcept {
    // Without this test a self-move would lose the content: the object case would null its own
    // pointer and the byte vector would be cleared.
    if (this == &other) return *this;
    if (m_tag == other.m_tag) {
        move_assign_same(other);
    } else {
        // The old tag survives this call and no longer matches the payload, which is harmless only
        // because construct_move follows at once, cannot throw and writes a new tag.
        reset();
        construct_move(other);
    }
    return *this;
}

}  // namespace ura::types
