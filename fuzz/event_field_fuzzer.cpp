// The event field reader: the first byte names the field, the rest is its text. A refusal leaves
// the event unchanged; an accepted number or date-time is written by the event text writer and
// must read back unchanged (a date-time to the second).

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "qel_common/records/event.h"
#include "qel_common/tools/enum_converters.h"
#include "qel_common/tools/event_field_reader.h"
#include "qel_common/tools/event_text.h"
#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"

namespace {

using Name = qel::types::AdditionalName;
namespace variant = ura::types;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The kinds whose written text the reader takes back; booleans are written "Yes"/"No" and texts
// may come out as enumeration names, which the reader keeps as text.
bool ReadsBack(const qel::AdditionalField& field) {
    if (field.name == Name::NetworkAttackAction) return false;  // written by name, read as a number
    switch (field.data.tag()) {
        case variant::kVariantUInt32:
        case variant::kVariantUInt64:
        case variant::kVariantInt32:
        case variant::kVariantDateTime:
            return true;
        default:
            return false;
    }
}

// The field's value as the writer prints it in format 0 ("name=value" lines) or 2 (one line).
std::string WrittenValue(const qel::Event& event, int format, const std::string& name) {
    std::ostringstream out;
    qel::tools::PrintEvent(event, format, out);
    std::string text = out.str();
    if (format == qel::tools::kEventTextLines) {
        Check(!text.empty() && text.back() == '\n');
        text.pop_back();
    }
    const std::string item = (format == qel::tools::kEventTextLines ? "\n" : " ") + name + "=";
    const std::size_t at = text.rfind(item);
    Check(at != std::string::npos);
    return text.substr(at + item.size());
}

// Date-time fields are written to the whole second, rounded toward zero.
std::int64_t ToWholeSecond(std::int64_t fileTimeTicks) {
    using namespace ura::datetime;
    const std::int64_t posix = fileTimeTicks - kFileTimeToPosixOffset;
    return posix / kTicksPerSecond * kTicksPerSecond + kFileTimeToPosixOffset;
}

bool SameValue(const variant::variant_t& written, const variant::variant_t& read) {
    if (written.tag() != read.tag()) return false;
    switch (written.tag()) {
        case variant::kVariantUInt32:
            return written.as_uint32() == read.as_uint32();
        case variant::kVariantUInt64:
            return written.as_uint64() == read.as_uint64();
        case variant::kVariantInt32:
            return written.as_int32() == read.as_int32();
        case variant::kVariantDateTime:
            return ToWholeSecond(written.as_datetime()) == read.as_datetime();
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // As the program: a UTF-8 locale. A zone without daylight saving, since the repeated autumn
    // hour has no unique reading in the written form.
    if (!std::setlocale(LC_ALL, "C.UTF-8")) __builtin_trap();
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto name = static_cast<Name::Type>(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    qel::Event event;
    const ura::result_t result = qel::tools::AddAdditionalFieldFromText(event, name, text.c_str());
    if (result != ura::sOk) {
        Check(result == ura::errors::eInvalidArgument || result == ura::errors::eUnspecified);
        Check(event.additionalFields.empty());
        return 0;
    }
    Check(event.additionalFields.size() == 1);
    const qel::AdditionalField& field = event.additionalFields[0];
    Check(field.name == name);
    if (field.data.tag() == variant::kVariantString16) {
        // Either decoding keeps every byte: well-formed UTF-8 as characters, the rest as escapes.
        Check(ura::text::ConvertUtf16ToStdString(field.data.as_string16()) == std::string(text.c_str()));
    }
    if (!ReadsBack(field)) return 0;

    const std::string fieldName = qel::tools::EnumToString(name);
    for (int format : {qel::tools::kEventTextLines, qel::tools::kEventTextOneLine}) {
        const std::string written = WrittenValue(event, format, fieldName);
        qel::Event back;
        Check(qel::tools::AddAdditionalFieldFromText(back, name, written.c_str()) == ura::sOk);
        Check(back.additionalFields.size() == 1);
        Check(SameValue(field.data, back.additionalFields[0].data));
    }
    return 0;
}
