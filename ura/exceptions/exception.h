#pragma once

// The root of every framework exception: a source location and a shared, counted record of the
// message, named typed properties and the formatted what() text. Copies share the record, so
// a property a handler adds is seen through every copy and the text is built once per record.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <type_traits>

#include "ura/result.h"
#include "ura/serialization/typed_value.h"
#include "ura/types/compact_string.h"

namespace ura {

// {file path as the compiler spells it, line}; the text is static and never copied.
struct source_location {
    const char* file;
    std::uint32_t line;
};

#define URA_SOURCE_LOCATION (::ura::source_location{__FILE__, static_cast<std::uint32_t>(__LINE__)})

// Value type and 32-bit kind id of a property kind.
template <class T, std::uint32_t KindId>
struct property_type_traits {
    static_assert(std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                      std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>,
                  "exception properties are 32- or 64-bit integers");
    using value_type = T;
    static constexpr std::uint32_t kind_id = KindId;
    static constexpr std::int32_t type_code = std::is_same_v<T, std::int32_t>    ? 20
                                              : std::is_same_v<T, std::uint32_t> ? 21
                                              : std::is_same_v<T, std::int64_t>  ? 22
                                                                                 : 23;
};

namespace mpl_v2 {
// A name spelled at compile time.
template <char... C>
struct mpl_string {
    static constexpr char value[] = {C..., '\0'};
    static constexpr std::size_t size = sizeof...(C);
    static_assert(sizeof...(C) <= 31, "property names hold at most 31 characters");
};
}  // namespace mpl_v2

// One property kind, carrying one value of its type.
template <class Traits, class Name>
struct property_info {
    using traits = Traits;
    using name = Name;
    using value_type = typename Traits::value_type;
    value_type value;
};

// The kinds this system sets.
using result_info = property_info<property_type_traits<result_t, 0x2B193A6F>,
                                  mpl_v2::mpl_string<'u', 'r', 'a', '.', 'r', 'e', 's', 'u', 'l', 't'>>;
using iid_info = property_info<property_type_traits<std::uint32_t, 0x7B884055>,
                               mpl_v2::mpl_string<'u', 'r', 'a', '.', 'i', 'i', 'd'>>;
using service_key_info =
    property_info<property_type_traits<std::uint32_t, 0x674A5EF8>,
                  mpl_v2::mpl_string<'u', 'r', 'a', '.', 's', 'e', 'r', 'v', 'i', 'c', 'e', 'K', 'e', 'y'>>;
using typeid_info = property_info<property_type_traits<std::uint32_t, 0x36034B4E>,
                                  mpl_v2::mpl_string<'u', 'r', 'a', '.', 't', 'y', 'p', 'e', 'i', 'd'>>;

template <class T>
struct is_property_info : std::false_type {};
template <class Traits, class Name>
struct is_property_info<property_info<Traits, Name>> : std::true_type {};

namespace detail {

struct exception_property {
    // Up to 31 characters, zero-filled; the last byte holds 31 minus the length.
    char name[32];
    typed_value value;
    std::uint32_t kind_id;

    [[nodiscard]] std::size_t name_length() const noexcept { return 31 - static_cast<unsigned char>(name[31]); }
    [[nodiscard]] std::string_view name_view() const noexcept { return {name, name_length()}; }
};

// Entries in insertion order, storage from malloc.
struct exception_property_list {
    exception_property* begin = nullptr;
    exception_property* end = nullptr;
    exception_property* capacity_end = nullptr;
};

struct exception_record {
    compact_string<char> message;
    compact_string<char> what_text;
    exception_property_list properties;
    std::atomic<std::int32_t> count{1};
};

static_assert(sizeof(exception_property) == 96);
static_assert(offsetof(exception_property, value) == 32);
static_assert(offsetof(exception_property, kind_id) == 88);
static_assert(offsetof(exception_record, what_text) == 24);
static_assert(offsetof(exception_record, properties) == 48);
static_assert(offsetof(exception_record, count) == 72);

}  // namespace detail

class exception : public std::exception {
public:
    // A record with the message and no properties; the third argument is not used.
    exception(source_location where, const char* message, std::uint32_t unused);
    // A record with the message, then each property in argument order (add or replace).
    template <class... P, std::enable_if_t<(sizeof...(P) > 0) && (is_property_info<P>::value && ...), int> = 0>
    exception(source_location where, const char* message, const P&... properties) : exception(where) {
        attach_record(message);
        try {
            (insert(properties), ...);
        } catch (...) {
            release_record(m_record);
            throw;
        }
    }
    exception(const exception& other) noexcept;
    exception& operator=(const exception& other) noexcept;
    ~exception() override;

    // The formatted text, built once per record and cached; never throws.
    const char* what() const noexcept override;
    // Builds the text without touching the cache.
    [[nodiscard]] detail::compact_string<char> format_what() const;

    // Gives the exception a record when it has none, then adds or replaces each property.
    template <class... P>
    void set_error_info(const P&... properties) {
        static_assert((is_property_info<P>::value && ...));
        if (!m_record) m_record = new_record();
        (insert(properties), ...);
    }

    // Adds or replaces one int32 property (type code 20).
    static void add_property(detail::exception_property_list& list, const char* name, std::size_t length,
                             const std::int32_t* value, std::uint32_t kindId);
    // The first entry named exactly so (case-sensitive), or last.
    static const detail::exception_property* find_property(const detail::exception_property* first,
                                                           const detail::exception_property* last,
                                                           const char* name, std::size_t length) noexcept;
    // One reference less; the last one destroys the record. Null is allowed.
    static void release_record(detail::exception_record* record) noexcept;

    // The entry named so, or null; also null without a record.
    [[nodiscard]] const detail::exception_property* find_property(std::string_view name) const noexcept;

    [[nodiscard]] const char* file() const noexcept { return m_file; }
    [[nodiscard]] std::uint32_t line() const noexcept { return m_line; }
    [[nodiscard]] detail::exception_record* record() const noexcept { return m_record; }

protected:
    // No record: no message and no properties.
    explicit exception(source_location where) noexcept : m_file(where.file), m_line(where.line) {}

    // Creates the record with the message; the exception must have none yet.
    void attach_record(const char* message);

private:
    static detail::exception_record* new_record();

    template <class P>
    void insert(const P& property) {
        using Traits = typename P::traits;
        using Name = typename P::name;
        insert_property(m_record->properties, Name::value, Name::size, &property.value, Traits::type_code,
                        Traits::kind_id);
    }
    static void insert_property(detail::exception_property_list& list, const char* name, std::size_t length,
                                const void* value, std::int32_t typeCode, std::uint32_t kindId);

    const char* m_file;
    std::uint32_t m_line;
    detail::exception_record* m_record = nullptr;
};

// vtable pointer, file, line, record.
static_assert(sizeof(exception) == 32);

}  // namespace ura
