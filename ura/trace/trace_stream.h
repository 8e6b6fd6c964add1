#pragma once

// One trace line: the record a tracer lends its buffer to, and the formatter that writes into it.
// Nothing here allocates, and no operation throws: a trace never changes the outcome of the
// operation that writes it.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ura/result.h"

namespace ura {

class ITracer;

namespace detail {

// Lives on the caller's stack, one per line.
struct TraceRecord {
    char* buffer = nullptr;    // lent by the tracer; null when there is no record
    ITracer* tracer = nullptr;  // set once the tracer accepted; no reference held

    // Asks tracer for a 512-byte buffer at level. Returns record, or null when the tracer is null,
    // declines the level or lends no buffer.
    static TraceRecord* Begin(TraceRecord* record, ITracer* tracer, std::uint32_t level) noexcept;
};

static_assert(sizeof(TraceRecord) == 16);

using ResultNameFunction = std::string_view (*)(result_t);

// "0x" and eight hex digits, then " (name)" when the name function gives one.
struct ResultText {
    result_t code;
    ResultNameFunction name;
};

// file ":" line "(" expression "),(" condition ") failed: "
struct CheckFailure {
    const char* file;
    std::int32_t line;
    const char* expression;
    const char* condition;
};

template <class S, class Char>
using if_text_of = std::enable_if_t<
    std::is_same_v<std::decay_t<decltype(std::declval<const S&>().data())>, const Char*> &&
        std::is_convertible_v<decltype(std::declval<const S&>().size()), std::size_t>,
    int>;

// ostream-like formatter over one started record. Text is 8-bit; UTF-16 is written as UTF-8.
class TraceStream {
public:
    // Bit values of the standard stream flags.
    static constexpr std::uint32_t kDec = 0x2;
    static constexpr std::uint32_t kHex = 0x8;
    static constexpr std::uint32_t kInternal = 0x10;
    static constexpr std::uint32_t kLeft = 0x20;
    static constexpr std::uint32_t kOct = 0x40;
    static constexpr std::uint32_t kRight = 0x80;
    static constexpr std::uint32_t kShowBase = 0x200;
    static constexpr std::uint32_t kSkipWs = 0x1000;
    static constexpr std::uint32_t kBaseField = kDec | kHex | kOct;
    static constexpr std::uint32_t kAdjustField = kInternal | kLeft | kRight;
    static constexpr std::uint64_t kFirstCapacity = 512;

    // Only over a record that Begin returned.
    explicit TraceStream(TraceRecord* record) noexcept;
    TraceStream(const TraceStream&) = delete;
    TraceStream& operator=(const TraceStream&) = delete;

    // Prefix (sign or base, may be empty) and text, padded to the width; resets the width.
    TraceStream& write_padded(const char* prefix, std::size_t prefixLength, const char* text,
                              std::size_t length) noexcept;
    // Raw bytes: no padding, width untouched.
    TraceStream& write(const char* data, std::size_t count) noexcept;
    // The wide character narrowed in the current locale, count times; nothing unless it is one byte.
    TraceStream& write_fill(wchar_t character, std::size_t count) noexcept;
    TraceStream& write_result(const ResultText& result) noexcept;
    TraceStream& write_check_failure(const CheckFailure& failure) noexcept;
    TraceStream& write_utf16(const char16_t* text, std::size_t units) noexcept;
    // Adds count bytes for the caller to fill; null when the tracer would not lend them.
    char* reserve(std::size_t count) noexcept;

    // A null pointer writes "(null)".
    TraceStream& operator<<(const char* text) noexcept;
    TraceStream& operator<<(char character) noexcept;
    TraceStream& operator<<(bool value) noexcept { return *this << static_cast<std::int32_t>(value); }
    TraceStream& operator<<(int value) noexcept { return write_signed(value, 32); }
    TraceStream& operator<<(long value) noexcept { return write_signed(value, 8 * sizeof(long)); }
    TraceStream& operator<<(long long value) noexcept { return write_signed(value, 64); }
    TraceStream& operator<<(unsigned value) noexcept { return write_unsigned(value); }
    TraceStream& operator<<(unsigned long value) noexcept { return write_unsigned(value); }
    TraceStream& operator<<(unsigned long long value) noexcept { return write_unsigned(value); }
    TraceStream& operator<<(short value) noexcept { return *this << static_cast<int>(value); }
    TraceStream& operator<<(unsigned short value) noexcept { return *this << static_cast<unsigned>(value); }
    TraceStream& operator<<(const ResultText& result) noexcept { return write_result(result); }
    TraceStream& operator<<(const CheckFailure& failure) noexcept { return write_check_failure(failure); }
    TraceStream& operator<<(const char16_t* text) noexcept;
    // Standard manipulators: dec, hex, oct, showbase, noshowbase, left, right, internal.
    TraceStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) noexcept;

    // Any narrow text with data() and size() (std::string, string views, framework strings).
    template <class S, if_text_of<S, char> = 0>
    TraceStream& operator<<(const S& text) noexcept {
        return write_padded(nullptr, 0, text.data(), static_cast<std::size_t>(text.size()));
    }
    // Any UTF-16 text with data() and size().
    template <class S, if_text_of<S, char16_t> = 0>
    TraceStream& operator<<(const S& text) noexcept {
        return write_utf16(text.data(), static_cast<std::size_t>(text.size()));
    }

    // Hands the text to the tracer and ends the record; nothing happens without a buffer.
    void Commit() noexcept;

    [[nodiscard]] std::uint32_t flags() const noexcept { return m_flags; }
    void flags(std::uint32_t value) noexcept { m_flags = value; }
    void setf(std::uint32_t value, std::uint32_t mask) noexcept { m_flags = (m_flags & ~mask) | (value & mask); }
    [[nodiscard]] std::int64_t width() const noexcept { return m_width; }
    void width(std::int64_t value) noexcept { m_width = value; }
    [[nodiscard]] char fill() const noexcept { return m_fill; }
    void fill(char value) noexcept { m_fill = value; }

    [[nodiscard]] const char* data() const noexcept { return m_buffer; }
    [[nodiscard]] std::uint64_t size() const noexcept { return m_length; }
    [[nodiscard]] std::uint64_t capacity() const noexcept { return m_capacity; }

private:
    TraceStream& write_signed(long long value, unsigned bits) noexcept;
    TraceStream& write_unsigned(unsigned long long value) noexcept;
    TraceStream& write_digits(bool negative, unsigned long long magnitude) noexcept;
    // Makes room for count more bytes; false when the piece must be skipped.
    bool make_room(std::uint64_t count) noexcept;
    void append(const char* data, std::size_t count) noexcept;
    void append_fill(char character, std::uint64_t count) noexcept;
    // Fill count for a piece of the given measure under the current width.
    std::uint64_t padding_for(std::uint64_t measure) const noexcept;
    std::uint32_t adjustment() const noexcept;

    TraceRecord* m_record;
    char* m_buffer;
    std::uint64_t m_capacity = kFirstCapacity;
    std::uint64_t m_length = 0;
    std::uint32_t m_flags = kSkipWs | kDec;
    std::int64_t m_width = 0;
    char m_fill = ' ';
};

// Manipulators for width and fill, as std::setw and std::setfill give to standard streams.
struct TraceWidth {
    std::int64_t value;
};
struct TraceFill {
    char value;
};
inline TraceWidth setw(std::int64_t value) noexcept { return {value}; }
inline TraceFill setfill(char value) noexcept { return {value}; }
inline TraceStream& operator<<(TraceStream& stream, TraceWidth w) noexcept {
    stream.width(w.value);
    return stream;
}
inline TraceStream& operator<<(TraceStream& stream, TraceFill f) noexcept {
    stream.fill(f.value);
    return stream;
}

}  // namespace detail
}  // namespace ura
