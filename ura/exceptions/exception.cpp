/*
 * Creates, shares and destroys the record behind ura::exception and turns it into the text what()
 * returns. A constructor given a message goes through attach_record, which allocates a record with
 * a count of one; copying raises the count, and release_record frees the values, the array and the
 * record with the last holder. Properties enter through insert_property and format_what walks them
 * in order. Because what() caches its text in the shared record, a property must be added before
 * the first call to appear there.
 */
#include "ura/exceptions/exception.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

#include "ura/types/string.h"

namespace ura {
namespace {

using detail::compact_string;
using detail::exception_property;
using detail::exception_property_list;
using detail::exception_record;
using detail::typed_value;

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kMaxNameLength = 31;

void AppendText(compact_string<char>& out, const char* text) {
    if (text) out.append(text, std::strlen(text));
}

// Digits are filled from the right, so leading zeros stay and higher bits are dropped: 0x1F with 8
// digits gives 0x0000001f. The buffer limits digits to 16.
void AppendHex(compact_string<char>& out, std::uint64_t value, int digits) {
    char text[2 + 16];
    text[0] = '0';
    text[1] = 'x';
    for (int i = digits - 1; i >= 0; --i) {
        text[2 + i] = kDigits[value & 0xF];
        value >>= 4;
    }
    out.append(text, 2 + static_cast<std::size_t>(digits));
}

void AppendSignedDecimal(compact_string<char>& out, std::int64_t value) {
    char text[24];
    std::size_t at = sizeof text;
    // Negating in unsigned arithmetic is defined even for the smallest int64, whose magnitude does
    // not fit the signed type. For -5 the magnitude is 5, and the digit and then the sign are
    // written backwards from the buffer's end.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        text[--at] = kDigits[magnitude % 10];
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) text[--at] = '-';
    out.append(text + at, sizeof text - at);
}

// Each unit on its own through wcrtomb; the text ends at the first unit that is not one byte.
void AppendUtf16Units(compact_string<char>& out, const char16_t* units, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        // The conversion follows the C locale and returns size_t(-1) on failure, so one comparison
        // covers failure and multi-byte results. In a UTF-8 locale "aéb" therefore ends up as "a".
        if (std::wcrtomb(bytes, static_cast<wchar_t>(units[i]), &state) != 1) return;
        out.push_back(bytes[0]);
    }
}

void AppendValueText(compact_string<char>& out, const typed_value& value) {
    const void* v = value.value;
    switch (value.kind) {
        case 7: {
            const auto* text = static_cast<const types::string8_t*>(v);
            if (text) out.append(text->data(), text->size());
            break;
        }
        case 8: {
            const auto* text = static_cast<const types::string16_t*>(v);
            if (text) AppendUtf16Units(out, text->data(), text->size());
            break;
        }
        case 20:
        case 21: {
            std::uint32_t n = 0;
            // A null value prints as zero. Signed values show their two's complement, so an int32
            // of -1 becomes 0xffffffff.
            if (v) std::memcpy(&n, v, sizeof n);
            AppendHex(out, n, 8);
            break;
        }
        case 22:
        case 23: {
            std::uint64_t n = 0;
            if (v) std::memcpy(&n, v, sizeof n);
            AppendHex(out, n, 16);
            break;
        }
        default:
            AppendText(out, "<typeid=");
            AppendSignedDecimal(out, value.kind);
            AppendText(out, ">");
            break;
    }
}

// A copy of the value that is destroyed with the scope.
class ValueCopy {
public:
    explicit ValueCopy(const typed_value& source) { detail::copy_owned_by_descriptor(&m_value, source); }
    ~ValueCopy() { detail::destroy_owned_by_descriptor(m_value); }
    ValueCopy(const ValueCopy&) = delete;
    ValueCopy& operator=(const ValueCopy&) = delete;
    const typed_value& get() const noexcept { return m_value; }

private:
    typed_value m_value{};
};

// The caller must have checked length against 31. "ura.result" has 10 characters, so the last byte
// becomes 21 and name_length() returns 31 - 21 = 10; a 31-character name gets 0 there, which also
// terminates it.
void FillName(exception_property& entry, const char* name, std::size_t length) noexcept {
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name, length);
    entry.name[31] = static_cast<char>(kMaxNameLength - length);
}

}  // namespace

exception::exception(source_location where, const char* message, std::uint32_t) : exception(where) {
    attach_record(message);
}

exception::exception(const exception& other) noexcept
    : std::exception(other), m_file(other.m_file), m_line(other.m_line), m_record(other.m_record) {
    if (m_record) m_record->count.fetch_add(1, std::memory_order_acq_rel);
}

exception& exception::operator=(const exception& other) noexcept {
    // The new reference is taken before the old one is dropped: on self-assignment a count of 1
    // goes to 2 and back instead of destroying the record still in use.
    if (other.m_record) other.m_record->count.fetch_add(1, std::memory_order_acq_rel);
    exception_record* old = m_record;
    m_file = other.m_file;
    m_line = other.m_line;
    m_record = other.m_record;
    release_record(old);
    return *this;
}

exception::~exception() { release_record(m_record); }

// The record comes from malloc and placement new, so release_record has to match it with an
// explicit destructor call and free. The initial count of 1 belongs to the caller.
exception_record* exception::new_record() {
    void* memory = std::malloc(sizeof(exception_record));
    if (!memory) throw std::bad_alloc();
    return new (memory) exception_record();
}

void exception::attach_record(const char* message) {
    m_record = new_record();
    try {
        if (message) m_record->message.assign(message, std::strlen(message));
    } catch (...) {
        release_record(m_record);
        // The destructor of the unwinding exception object releases m_record too, so the pointer
        // is cleared to prevent a second release.
        m_record = nullptr;
        throw;
    }
}

void exception::release_record(exception_record* record) noexcept {
    if (!record) return;
    // fetch_sub returns the count before the decrement, so 1 marks the last holder.
    // Acquire-release order makes changes made through other copies visible before destruction
    // starts.
    if (record->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (exception_property* p = record->properties.begin; p != record->properties.end; ++p)
        detail::destroy_owned_by_descriptor(p->value);
    std::free(record->properties.begin);
    record->~exception_record();
    std::free(record);
}

const exception_property* exception::find_property(const exception_property* first, const exception_property* last,
                                                   const char* name, std::size_t length) noexcept {
    for (; first != last; ++first) {
        if (first->name_length() == length && std::memcmp(first->name, name, length) == 0) return first;
    }
    return last;
}

const exception_property* exception::find_property(std::string_view name) const noexcept {
    if (!m_record) return nullptr;
    const exception_property_list& list = m_record->properties;
    const exception_property* found = find_property(list.begin, list.end, name.data(), name.size());
    return found == list.end ? nullptr : found;
}

void exception::add_property(exception_property_list& list, const char* name, std::size_t length,
                             const std::int32_t* value, std::uint32_t kindId) {
    insert_property(list, name, length, value, 20, kindId);
}

void exception::insert_property(exception_property_list& list, const char* name, std::size_t length,
                                const void* value, std::int32_t typeCode, std::uint32_t kindId) {
    // FillName depends on this limit; a longer name would overrun its 32-byte field.
    if (length > kMaxNameLength) throw std::bad_alloc();
    const detail::type_ref type = detail::scalar_type_ref(static_cast<detail::scalar_kind>(typeCode));

    auto* found = const_cast<exception_property*>(find_property(list.begin, list.end, name, length));
    if (found != list.end) {
        // The new value is built aside, so a throw leaves the old one in place. After the swap,
        // fresh holds the old value, which is then destroyed.
        typed_value fresh;
        detail::make_owned_by_descriptor(&fresh, type, typeCode, value);
        std::swap(found->value, fresh);  // the entry keeps its place, name and kind id
        detail::destroy_owned_by_descriptor(fresh);
        return;
    }

    if (list.end != list.capacity_end) {
        exception_property* entry = list.end;
        FillName(*entry, name, length);
        detail::make_owned_by_descriptor(&entry->value, type, typeCode, value);
        entry->kind_id = kindId;
        // The end moves last: if building the value throws, the unfinished slot stays outside the
        // list and release_record does not visit it.
        ++list.end;
        return;
    }

    const std::size_t count = static_cast<std::size_t>(list.end - list.begin);
    // An empty list gets room for 4 entries and a full one doubles, giving 4, 8, 16.
    const std::size_t capacity = count == 0 ? 4 : (2 * count > 4 ? 2 * count : 4);
    auto* storage = static_cast<exception_property*>(std::malloc(capacity * sizeof(exception_property)));
    if (!storage) throw std::bad_alloc();
    // The new entry is completed before the old array is touched, so a failure only has to free
    // the new block and the list stays as it was.
    exception_property* entry = storage + count;
    FillName(*entry, name, length);
    try {
        detail::make_owned_by_descriptor(&entry->value, type, typeCode, value);
    } catch (...) {
        std::free(storage);
        throw;
    }
    entry->kind_id = kindId;
    // Entries hold plain data and owned blocks, so moving them is a byte copy.
    if (count) std::memcpy(static_cast<void*>(storage), list.begin, count * sizeof(exception_property));
    // Only the block is freed; the values now belong to the copied entries.
    std::free(list.begin);
    list.begin = storage;
    list.end = storage + count + 1;
    list.capacity_end = storage + capacity;
}

// Without properties the text reads like "a.cpp(12): Expression failed. Call stack:"; with them,
// each stands on its own line as name=value between "Properties:" and "Call stack:".
compact_string<char> exception::format_what() const {
    compact_string<char> text;
    AppendText(text, m_file);
    AppendText(text, "(");
    AppendSignedDecimal(text, static_cast<std::int32_t>(m_line));
    AppendText(text, "): ");
    if (m_record) text.append(m_record->message.data(), m_record->message.size());
    AppendText(text, ".");
    if (!m_record || m_record->properties.begin == m_record->properties.end) {
        AppendText(text, " ");
    } else {
        AppendText(text, " Properties:\n");
        for (const exception_property* p = m_record->properties.begin; p != m_record->properties.end; ++p) {
            if (p != m_record->properties.begin) AppendText(text, "\n");
            text.append(p->name, p->name_length());
            AppendText(text, "=");
            const ValueCopy copy(p->value);
            AppendValueText(text, copy.get());
        }
        AppendText(text, "\n");
    }
    AppendText(text, "Call stack:\n");
    return text;
}

const char* exception::what() const noexcept {
    if (!m_record) return "Unknown exception";
    // Empty means not built yet, since format_what yields fixed punctuation even for an empty
    // message.
    if (!m_record->what_text.empty()) return m_record->what_text.c_str();
    try {
        m_record->what_text = format_what();
    } catch (...) {
        // If formatting fails, for instance for lack of memory, the message already stored is
        // returned instead.
        return m_record->message.c_str();
    }
    return m_record->what_text.c_str();
}

}  // namespace ura
