/*
 * Formats one trace line straight into a buffer lent by the tracer. Begin obtains the buffer, the
 * stream appends pieces through make_room, which asks the tracer for more space when needed, and
 * Commit hands the bytes back with their length. Width lasts for one padded piece, while base,
 * adjustment and fill stay until changed. When the tracer refuses space, text is dropped and
 * formatting carries on.
 */
#include "ura/trace/trace_stream.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <limits>

#include "ura/trace/tracer.h"

namespace ura {
namespace detail {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr char kNull[] = "(null)";

// Must size each unit exactly as EncodeUtf8 writes it, because the encoder checks no bounds and
// fills the room reserved from this count. U+00E9 counts 2 bytes, U+20AC 3, and a surrogate pair
// 4.
std::size_t Utf8Length(const char16_t* text, std::size_t units) noexcept {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;  // also an unpaired surrogate, encoded as its own value
        }
    }
    return bytes;
}

void EncodeUtf8(const char16_t* text, std::size_t units, char* out) noexcept {
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The pair 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes
            // the four-byte branch below.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

// Digits of value in base, most significant first, at the end of a buffer of 64 bytes.
std::size_t FormatDigits(unsigned long long value, unsigned base, char (&buffer)[64]) noexcept {
    // Filling from the back avoids a reversal: 255 in base 16 stores two digits and returns 62.
    // The do-while gives zero one digit, and 64 bytes would hold a 64-bit value even in base 2.
    std::size_t at = sizeof buffer;
    do {
        buffer[--at] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    return at;
}

}  // namespace

TraceRecord* TraceRecord::Begin(TraceRecord* record, ITracer* tracer, std::uint32_t level) noexcept {
    if (!tracer) return nullptr;
    // Cleared first so that the null test below catches a tracer that answers sOk without lending
    // a buffer.
    record->buffer = nullptr;
    const result_t r = tracer->GetRecordBuffer(level, record, TraceStream::kFirstCapacity);
    if (r != sOk || !record->buffer) return nullptr;
    record->tracer = tracer;
    return record;
}

TraceStream::TraceStream(TraceRecord* record) noexcept : m_record(record), m_buffer(record->buffer) {}

// Doubling keeps many short pieces from each costing a request. With 500 of 512 bytes used, 20
// more need 520 and 1024 is requested; 2000 more need 2500, which exceeds 1024, so 2500 is
// requested.
bool TraceStream::make_room(std::uint64_t count) noexcept {
    if (count > std::numeric_limits<std::uint64_t>::max() - m_length) return false;
    const std::uint64_t needed = m_length + count;
    if (needed <= m_capacity) return true;
    std::uint64_t grown = m_capacity > std::numeric_limits<std::uint64_t>::max() / 2
                              ? std::numeric_limits<std::uint64_t>::max()
                              : 2 * m_capacity;
    if (grown < needed) grown = needed;
    const result_t r = m_record->tracer->GetRecordBuffer(1000, m_record, grown);
    if (r == sOk && m_record->buffer) {
        // The tracer may lend a different buffer, so the pointer is read again. Nothing is copied
        // here: the tracer has to carry over the text already written.
        m_buffer = m_record->buffer;
        m_capacity = grown;
        return true;
    }
    // Refused: what was written is dropped, and the next piece asks for exactly its own size.
    m_buffer = m_record->buffer;
    m_length = 0;
    m_capacity = 0;
    return false;
}

void TraceStream::append(const char* data, std::size_t count) noexcept {
    // A zero count returns early, so memcpy never sees the null prefix that write_padded may pass
    // on.
    if (count == 0 || !make_room(count)) return;
    std::memcpy(m_buffer + m_length, data, count);
    m_length += count;
}

void TraceStream::append_fill(char character, std::uint64_t count) noexcept {
    if (count == 0 || !make_room(count)) return;
    std::memset(m_buffer + m_length, character, static_cast<std::size_t>(count));
    m_length += count;
}

std::uint64_t TraceStream::padding_for(std::uint64_t measure) const noexcept {
    if (m_width <= 0) return 0;
    const auto width = static_cast<std::uint64_t>(m_width);
    return measure < width ? width - measure : 0;
}

std::uint32_t TraceStream::adjustment() const noexcept { return m_flags & kAdjustField; }

TraceStream& TraceStream::write_padded(const char* prefix, std::size_t prefixLength, const char* text,
                                       std::size_t length) noexcept {
    if (!prefix) prefixLength = 0;
    if (!text) length = 0;
    const std::uint64_t pad = padding_for(static_cast<std::uint64_t>(prefixLength) + length);
    const std::uint32_t adjust = adjustment();
    // With the value -42, width 6 and fill '0', pad is 3: left gives "-42000", internal "-00042"
    // and right "000-42". Flags without an adjustment bit, as in a new stream, take the last
    // branch.
    if (adjust == kLeft) {
        append(prefix, prefixLength);
        append(text, length);
        append_fill(m_fill, pad);
    } else if (adjust == kInternal) {
        append(prefix, prefixLength);
        append_fill(m_fill, pad);
        append(text, length);
    } else {
        append_fill(m_fill, pad);
        append(prefix, prefixLength);
        append(text, length);
    }
    m_width = 0;
    return *this;
}

TraceStream& TraceStream::write(const char* data, std::size_t count) noexcept {
    if (data) append(data, count);
    return *this;
}

TraceStream& TraceStream::write_fill(wchar_t character, std::size_t count) noexcept {
    char narrow[MB_LEN_MAX];
    std::mbstate_t state{};
    if (std::wcrtomb(narrow, character, &state) != 1) return *this;
    append_fill(narrow[0], count);
    return *this;
}

char* TraceStream::reserve(std::size_t count) noexcept {
    if (!make_room(count)) return nullptr;
    // The bytes count as written at once, so the caller must fill them all before Commit. The
    // pointer holds only until a later piece makes the buffer grow.
    char* at = m_buffer + m_length;
    m_length += count;
    return at;
}

TraceStream& TraceStream::operator<<(const char* text) noexcept {
    if (!text) text = kNull;
    return write_padded(nullptr, 0, text, std::strlen(text));
}

TraceStream& TraceStream::operator<<(char character) noexcept { return write_padded(nullptr, 0, &character, 1); }

TraceStream& TraceStream::operator<<(const char16_t* text) noexcept {
    if (!text) return *this << kNull;
    std::size_t units = 0;
    while (text[units] != 0) ++units;
    return write_utf16(text, units);
}

TraceStream& TraceStream::write_utf16(const char16_t* text, std::size_t units) noexcept {
    if (!text) units = 0;
    // Padding counts UTF-16 units, not UTF-8 bytes: U+00E9 under width 3 gets two fill characters
    // and takes four bytes in total.
    const std::uint64_t pad = padding_for(units);
    const std::size_t bytes = Utf8Length(text, units);
    const bool padFirst = adjustment() != kLeft;  // no prefix, so internal pads in front as well
    if (padFirst) append_fill(m_fill, pad);
    if (bytes != 0 && make_room(bytes)) {
        EncodeUtf8(text, units, m_buffer + m_length);
        m_length += bytes;
    }
    if (!padFirst) append_fill(m_fill, pad);
    m_width = 0;
    return *this;
}

TraceStream& TraceStream::write_signed(long long value, unsigned bits) noexcept {
    const std::uint32_t base = m_flags & kBaseField;
    if (base == kHex || base == kOct) {
        unsigned long long asUnsigned = static_cast<unsigned long long>(value);
        // Cuts sign extension back to the argument's own width: int -1 prints in hex as eight f's,
        // not sixteen. The test for 64 avoids a shift by the full width, which is undefined.
        if (bits < 64) asUnsigned &= (1ULL << bits) - 1;
        return write_unsigned(asUnsigned);
    }
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude of
    // 2^63 has no signed counterpart.
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    return write_digits(negative, magnitude);
}

TraceStream& TraceStream::write_unsigned(unsigned long long value) noexcept { return write_digits(false, value); }

TraceStream& TraceStream::write_digits(bool negative, unsigned long long magnitude) noexcept {
    const std::uint32_t baseFlags = m_flags & kBaseField;
    const unsigned base = baseFlags == kHex ? 16 : baseFlags == kOct ? 8 : 10;
    const char* prefix = "";
    if (base == 10) {
        if (negative) prefix = "-";
    } else if (m_flags & kShowBase) {
        prefix = base == 16 ? "0x" : "0";
    }
    char digits[64];
    const std::size_t at = FormatDigits(magnitude, base, digits);
    return write_padded(prefix, std::strlen(prefix), digits + at, sizeof digits - at);
}

TraceStream& TraceStream::write_result(const ResultText& result) noexcept {
    // Only "0x" goes through write_padded, so a pending width is used up before the digits. Their
    // leading zeros ignore the current fill: code 5 gives 0x00000005.
    write_padded(nullptr, 0, "0x", 2);
    char digits[64];
    const std::size_t at = FormatDigits(static_cast<std::uint32_t>(result.code), 16, digits);
    const std::size_t count = sizeof digits - at;
    if (count < 8) append_fill('0', 8 - count);
    append(digits + at, count);
    if (result.name) {
        const std::string_view name = result.name(result.code);
        if (!name.empty()) {
            append(" (", 2);
            append(name.data(), name.size());
            append(")", 1);
        }
    }
    return *this;
}

// Uses the public operators, so a null string appears as "(null)", a pending width is spent on the
// file name, and the line number follows the base in force, decimal in a new stream.
TraceStream& TraceStream::write_check_failure(const CheckFailure& failure) noexcept {
    *this << failure.file << ":" << failure.line << "(" << failure.expression << "),(" << failure.condition
          << ") failed: ";
    return *this;
}

// Recognises manipulators by comparing function addresses; one not listed, such as std::boolalpha,
// changes nothing. setf clears the whole field first, so a new base or adjustment replaces the
// previous one.
TraceStream& TraceStream::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) noexcept {
    if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::hex))
        setf(kHex, kBaseField);
    else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::dec))
        setf(kDec, kBaseField);
    else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::oct))
        setf(kOct, kBaseField);
    else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::showbase))
        m_flags |= kShowBase;
    else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::noshowbase))
        m_flags &= ~kShowBase;
    else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::left))
        setf(kLeft, kAdjustField);
    else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::right))
        setf(kRight, kAdjustField);
    else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::internal))
        setf(kInternal, kAdjustField);
    return *this;
}

void TraceStream::Commit() noexcept {
    char* buffer = m_record->buffer;
    m_buffer = nullptr;
    if (!buffer) return;
    // Detaching the buffer before the hand-over makes a second Commit do nothing. No terminating
    // zero is added, so m_length alone marks the end of the text, and no piece may follow.
    m_record->buffer = nullptr;
    m_record->tracer->CommitRecord(buffer, m_length);
}

}  // namespace detail
}  // namespace ura
