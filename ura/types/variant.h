#pragma once

// The framework's tagged value: one value of a closed set of types chosen by a 32-bit tag.
// It owns what it holds (strings, a byte vector, one object reference, a type-erased
// structure); reference tags carry a pointer to a value that lives elsewhere and own nothing.

#include <cstddef>
#include <cstdint>

#include "ura/rtl/object.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"
#include "ura/util/rtl_impl/any_struct.h"

namespace ura::types {

using byte_vector_t = vector_t<std::uint8_t>;

// Tags; composite tags are built from the two flag bits.
enum variant_tag : std::uint32_t {
    kVariantEmpty = 0,
    kVariantChar = 1,
    kVariantBool = 2,
    kVariantInt8 = 3,
    kVariantInt16 = 4,
    kVariantInt32 = 5,
    kVariantInt64 = 6,
    kVariantUInt8 = 7,
    kVariantUInt16 = 8,
    kVariantUInt32 = 9,
    kVariantUInt64 = 10,
    kVariantDouble = 11,
    kVariantDateTime = 12,  // file-time ticks: 100 ns since 1601-01-01 UTC
    kVariantObject = 13,
    kVariantString8 = 14,
    kVariantString16 = 15,
    kVariantPlain16 = 16,
    kVariantStruct = 17,
    kVariantVectorFlag = 0x1000,
    kVariantReferenceFlag = 0x4000,
    kVariantBytes = kVariantVectorFlag | kVariantUInt8,
    kVariantBytesReference = kVariantReferenceFlag | kVariantBytes,
};

// Tag 16: sixteen bytes copied bitwise.
struct plain16_t {
    std::uint64_t words[2];
};

class variant_t {
public:
    variant_t() noexcept : m_tag(kVariantEmpty) { m_payload.placeholder = 0; }

    variant_t(char value) noexcept : m_tag(kVariantChar) { m_payload.c = value; }
    variant_t(bool value) noexcept : m_tag(kVariantBool) { m_payload.b = value; }
    variant_t(std::int8_t value) noexcept : m_tag(kVariantInt8) { m_payload.i8 = value; }
    variant_t(std::int16_t value) noexcept : m_tag(kVariantInt16) { m_payload.i16 = value; }
    variant_t(std::int32_t value) noexcept : m_tag(kVariantInt32) { m_payload.i32 = value; }
    variant_t(std::int64_t value) noexcept : m_tag(kVariantInt64) { m_payload.i64 = value; }
    variant_t(std::uint8_t value) noexcept : m_tag(kVariantUInt8) { m_payload.u8 = value; }
    variant_t(std::uint16_t value) noexcept : m_tag(kVariantUInt16) { m_payload.u16 = value; }
    variant_t(std::uint32_t value) noexcept : m_tag(kVariantUInt32) { m_payload.u32 = value; }
    variant_t(std::uint64_t value) noexcept : m_tag(kVariantUInt64) { m_payload.u64 = value; }
    variant_t(double value) noexcept : m_tag(kVariantDouble) { m_payload.d = value; }
    variant_t(const plain16_t& value) noexcept : m_tag(kVariantPlain16) { m_payload.plain = value; }
    // A character pointer would silently become a bool; text goes in as string8_t or string16_t.
    variant_t(const char*) = delete;
    variant_t(const char16_t*) = delete;
    variant_t(const char32_t*) = delete;
    variant_t(const wchar_t*) = delete;
    // Takes a reference on the object; null is allowed.
    explicit variant_t(IObject* object) noexcept;
    variant_t(const string8_t& text);
    variant_t(string8_t&& text) noexcept;
    variant_t(const string16_t& text);
    variant_t(string16_t&& text) noexcept;
    variant_t(const any_struct_t& structure);
    variant_t(any_struct_t&& structure) noexcept;
    variant_t(const byte_vector_t& bytes);
    variant_t(byte_vector_t&& bytes) noexcept;

    static variant_t datetime(std::int64_t fileTimeTicks) noexcept;
    // A reference to a value of type `tag` (0-17 or the byte vector) that lives elsewhere.
    static variant_t reference(std::uint32_t tag, void* target) noexcept;

    // Copies share the source's allocators and objects. When a copy throws, nothing it
    // took is kept.
    variant_t(const variant_t& other);
    // Never allocates or throws; the source keeps its tag and stays valid.
    variant_t(variant_t&& other) noexcept;
    ~variant_t() { destroy(); }

    // Equal tags assign in place (the new content is built before the old is released, so a
    // failure leaves the target unchanged); different tags release the target and copy,
    // leaving the target empty when the copy throws.
    variant_t& operator=(const variant_t& other);
    // Assigning a variant to itself leaves it unchanged.
    variant_t& operator=(variant_t&& other) noexcept;

    // Releases what the payload owns; the tag stays as it is.
    void destroy() noexcept;
    void reset() noexcept { destroy(); }

    [[nodiscard]] std::uint32_t tag() const noexcept { return m_tag; }
    [[nodiscard]] bool empty() const noexcept { return m_tag == kVariantEmpty; }
    [[nodiscard]] bool is_reference() const noexcept;

    // Payload access; the caller has checked the tag.
    [[nodiscard]] char as_char() const noexcept { return m_payload.c; }
    [[nodiscard]] bool as_bool() const noexcept { return m_payload.b; }
    [[nodiscard]] std::int8_t as_int8() const noexcept { return m_payload.i8; }
    [[nodiscard]] std::int16_t as_int16() const noexcept { return m_payload.i16; }
    [[nodiscard]] std::int32_t as_int32() const noexcept { return m_payload.i32; }
    [[nodiscard]] std::int64_t as_int64() const noexcept { return m_payload.i64; }
    [[nodiscard]] std::uint8_t as_uint8() const noexcept { return m_payload.u8; }
    [[nodiscard]] std::uint16_t as_uint16() const noexcept { return m_payload.u16; }
    [[nodiscard]] std::uint32_t as_uint32() const noexcept { return m_payload.u32; }
    [[nodiscard]] std::uint64_t as_uint64() const noexcept { return m_payload.u64; }
    [[nodiscard]] double as_double() const noexcept { return m_payload.d; }
    [[nodiscard]] std::int64_t as_datetime() const noexcept { return m_payload.i64; }
    [[nodiscard]] IObject* as_object() const noexcept { return m_payload.object; }
    [[nodiscard]] const string8_t& as_string8() const noexcept { return m_payload.s8; }
    [[nodiscard]] const string16_t& as_string16() const noexcept { return m_payload.s16; }
    [[nodiscard]] const plain16_t& as_plain16() const noexcept { return m_payload.plain; }
    [[nodiscard]] const any_struct_t& as_struct() const noexcept { return m_payload.structure; }
    [[nodiscard]] const byte_vector_t& as_bytes() const noexcept { return m_payload.bytes; }
    [[nodiscard]] void* as_reference() const noexcept { return m_payload.reference; }

private:
    union payload_t {
        payload_t() noexcept {}
        ~payload_t() {}

        std::uint8_t placeholder;
        char c;
        bool b;
        std::int8_t i8;
        std::int16_t i16;
        std::int32_t i32;
        std::int64_t i64;
        std::uint8_t u8;
        std::uint16_t u16;
        std::uint32_t u32;
        std::uint64_t u64;
        double d;
        IObject* object;
        string8_t s8;
        string16_t s16;
        plain16_t plain;
        any_struct_t structure;
        byte_vector_t bytes;
        void* reference;
    };

    // Builds the payload as a copy of other's and writes its tag last; raw payload on entry.
    void construct_copy(const variant_t& other);
    void construct_move(variant_t& other) noexcept;
    void assign_same(const variant_t& other);
    void move_assign_same(variant_t& other) noexcept;

    std::uint32_t m_tag;
    payload_t m_payload;

    friend struct variant_layout;
};

struct variant_layout {
    static_assert(sizeof(variant_t) == 56, "tag, then a payload as large as a framework string");
    static_assert(offsetof(variant_t, m_tag) == 0);
    static_assert(offsetof(variant_t, m_payload) == 8);
    static_assert(sizeof(plain16_t) == 16);
    static_assert(sizeof(byte_vector_t) == 32);
};

}  // namespace ura::types

namespace ura {
using types::variant_t;
}  // namespace ura
