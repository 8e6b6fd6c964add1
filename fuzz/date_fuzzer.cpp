// Date text: arbitrary text is read under a few formats, and arbitrary times are written. Where
// the reader accepts what the writer printed, it must give back the same time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "qel_utils/date_to_string_and_viceversa.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Format {
    const char* text;
    bool wholeTime;  // writes every field down to the second
};

// The standard form first; the others read fewer or other fields, and the empty one none.
const Format kFormats[] = {
    {qel::utils::kStandardDateFormat, true},
    {"%d.%m.%Y %I:%M:%S %p", true},
    {"%s", true},
    {"%Y-%m-%d", false},
    {"%H:%M:%S", false},
    {"", false},
};

bool Read(const std::string& text, const char* format, std::time_t& seconds) {
    try {
        seconds = qel::utils::StringToDate(text, format);
        return true;
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
    }
    return false;
}

bool Write(std::time_t seconds, const char* format, std::string& text) {
    try {
        text = qel::utils::DateToString(seconds, format);
        return true;
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
    }
    return false;
}

// What the writer prints reads back as the same time, when the reader takes it at all.
void WrittenReadsBack(std::time_t seconds, const char* format) {
    std::string text;
    if (!Write(seconds, format, text)) return;
    std::time_t back = 0;
    if (Read(text, format, back)) Check(back == seconds);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone without daylight saving: in one with it, the hour that repeats in autumn has no
    // unique reading, which is the text form's limit rather than a fault.
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Format& format = kFormats[data[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::time_t seconds = 0;
    if (Read(text, format.text, seconds)) {
        // A time read in a format has only the fields that format writes.
        WrittenReadsBack(seconds, format.text);
        WrittenReadsBack(seconds, qel::utils::kStandardDateFormat);
    }

    if (size >= 1 + sizeof(std::time_t)) {
        std::time_t raw = 0;
        std::memcpy(&raw, data + 1, sizeof(raw));
        WrittenReadsBack(raw, qel::utils::kStandardDateFormat);
        if (format.wholeTime) WrittenReadsBack(raw, format.text);
    }
    return 0;
}
