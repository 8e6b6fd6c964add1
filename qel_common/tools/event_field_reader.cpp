/*
 * Turns a field name and its text form into a typed value and appends it to an event. The name
 * alone selects how the text is read: KindOf maps it to a kind, Parse converts the text for that
 * kind, and the entry point stores the result. Text that does not fit its kind travels up as a
 * Refused exception and becomes an invalid-argument code at the end, while other failures become
 * an unspecified error. The helpers keep no state between calls.
 */
#include "qel_common/tools/event_field_reader.h"

#include <boost/lexical_cast.hpp>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <typeinfo>

#include "qel_common/tools/enum_converters.h"
#include "qel_utils/date_to_string_and_viceversa.h"
#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"

namespace qel::tools {

namespace {

using N = types::AdditionalName;
using ura::types::variant_t;

// A refused text.
struct Refused {};

enum class Kind { Text, Boolean, UInt32, UInt64, Int32, DateTime, Enumeration, Retired };

using EnumParser = std::uint32_t (*)(const std::string&);

// Gives the lookups of different enumerations one signature, so KindOf can hand out a plain
// function pointer and Parse need not know the enumeration behind it.
template <class E>
std::uint32_t ParseEnum(const std::string& text) {
    return static_cast<std::uint32_t>(StringToEnum<typename E::Type>(text));
}

struct FieldKind {
    Kind kind;
    // Set only for Kind::Enumeration. Parse calls it without a null check, so a new enumeration
    // row in KindOf must supply one.
    EnumParser parser = nullptr;
};

// Names missing from the switch are read as text unless they are retired, so a new numeric or date
// field needs a case here or its value is stored as a string.
FieldKind KindOf(N::Type name) {
    switch (name) {
        case N::SystemDrive: case N::DetectIsLocal: case N::DetectIsHarmful: case N::DetectIsBlacklisted:
        case N::IsAEPDetect:
            return {Kind::Boolean};
        case N::FileOwnerId: case N::UpdateProgress: case N::ODSProgress: case N::AccessUserId:
        case N::PacketRuleIndex: case N::NetworkAttackAction: case N::MessageCode: case N::DownloadedSizeTotal:
        case N::DownloadSpeed: case N::NewMaxSize: case N::PreviousMaxSize: case N::ApplicationPid:
        case N::ApplicationStopSignal: case N::ApplicationExitCode:
            return {Kind::UInt32};
        case N::RuntimeTaskId: case N::TaskId: case N::ObjectId: case N::FileSize: case N::UpdatedRecords:
        case N::ProcessId: case N::UniqueProcessId: case N::AccessProcessId: case N::AccessUniqueProcessId:
        case N::ModuleId:
            return {Kind::UInt64};
        case N::GorletUpdateResult: case N::LocalPort:
            return {Kind::Int32};
        case N::AVBasesDate: case N::AVBasesReleaseDate: case N::ExpirationDate: case N::IssuingDate:
        case N::ApplicationStopTimestamp:
            return {Kind::DateTime};
        case N::ObjectName: return {Kind::Enumeration, &ParseEnum<types::ObjectName>};
        case N::TaskState: case N::PrevTaskState: return {Kind::Enumeration, &ParseEnum<types::TaskState>};
        case N::DetectCertainty: return {Kind::Enumeration, &ParseEnum<types::DetectCertainty>};
        case N::DetectType: return {Kind::Enumeration, &ParseEnum<types::DetectType>};
        case N::DetectSource: return {Kind::Enumeration, &ParseEnum<types::DetectSource>};
        case N::ObjectNotDisinfectedReason: return {Kind::Enumeration, &ParseEnum<types::ObjectNotDisinfectedReason>};
        case N::ApplicationStopReason: return {Kind::Enumeration, &ParseEnum<types::ApplicationStopReason>};
        case N::TaskFailedReason: return {Kind::Enumeration, &ParseEnum<types::TaskFailedReason>};
        case N::FileModificationType: return {Kind::Enumeration, &ParseEnum<types::FileModificationType>};
        case N::FileObjectType: return {Kind::Enumeration, &ParseEnum<types::FileObjectType>};
        case N::FimErrorReason: return {Kind::Enumeration, &ParseEnum<types::FimErrorReason>};
        case N::QrbAcceptance: case N::QrbStatisticsAcceptance:
            return {Kind::Enumeration, &ParseEnum<types::AgreementAcceptance>};
        case N::QrbState: return {Kind::Enumeration, &ParseEnum<types::QrbState>};
        case N::QrbInfrastructure: return {Kind::Enumeration, &ParseEnum<types::QrbInfrastructure>};
        case N::DeviceClass: return {Kind::Enumeration, &ParseEnum<types::DeviceClass>};
        case N::DetectionMethod: return {Kind::Enumeration, &ParseEnum<types::DetectionMethod>};
        case N::CertificateStatus: return {Kind::Enumeration, &ParseEnum<types::CertificateStatus>};
        case N::InternetProtocol: return {Kind::Enumeration, &ParseEnum<types::InternetProtocol>};
        case N::MdrStatus: return {Kind::Enumeration, &ParseEnum<types::MdrStatus>};
        case N::MdrStatusChangeReason: return {Kind::Enumeration, &ParseEnum<types::MdrStatusChangeReason>};
        case N::DetectDanger: return {Kind::Enumeration, &ParseEnum<types::DetectDanger>};
        case N::PreventionComponent: case N::Component: return {Kind::Enumeration, &ParseEnum<types::Component>};
        case N::ULKMState: return {Kind::Enumeration, &ParseEnum<types::ULKMState>};
        default:
            break;
    }
    // Only numbers in this range are looked up by name. One whose name starts with "_unused" is
    // retired and Parse refuses it; a number for which EnumToString throws std::runtime_error
    // stays text.
    if (name >= 1 && name <= 189) {
        try {
            if (EnumToString(name).rfind("_unused", 0) == 0) return {Kind::Retired};
        } catch (const std::runtime_error&) {
        }
    }
    return {Kind::Text};
}

// Empty text gives false, and so does a sign or a space: "-5" is not all digits and goes to the
// date or enumeration parser instead.
bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Overflow is refused like malformed text: "4294967296" does not fit std::uint32_t. For bool,
// lexical_cast takes "1" and "0" but not "true".
template <class T>
T Cast(const std::string& text) {
    if (text.empty()) throw Refused{};
    try {
        return boost::lexical_cast<T>(text);
    } catch (const boost::bad_lexical_cast&) {
        throw Refused{};
    }
}

// The writer prints a date-time as local "%Y-%m-%d %H:%M:%S"; past 9999-12-31 the year takes
// five digits, a text that no longer reads back. Such ticks are refused where they come in.
bool HasFourDigitLocalYear(std::uint64_t ticks) {
    // A larger value would turn negative in the cast below.
    if (ticks > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    try {
        std::int64_t posixTicks = 0;
        ura::datetime::detail::FileTimeToPosixTicks(posixTicks, static_cast<std::int64_t>(ticks));
        std::tm local{};
        ura::datetime::ToLocalTm(posixTicks, local);
        // tm_year counts from 1900, so 8099 is the last value accepted.
        return local.tm_year <= 9999 - 1900;
    } catch (...) {
        return false;
    }
}

variant_t ParseDateTime(const std::string& text) {
    if (text.empty()) throw Refused{};
    // Digits alone are a tick count, not a compact date: "20240101" means 20240101 ticks. Other
    // text must match the standard date format.
    if (AllDigits(text)) {
        const auto ticks = Cast<std::uint64_t>(text);
        if (!HasFourDigitLocalYear(ticks)) throw Refused{};
        return variant_t::datetime(static_cast<std::int64_t>(ticks));
    }
    try {
        const std::time_t seconds = utils::StringToDate(text, utils::kStandardDateFormat);
        std::int64_t ticks = 0;
        ura::datetime::detail::TimevalToTicks(ticks, seconds, 0);
        // The offset moves ticks counted from the POSIX epoch to the file-time epoch. A negative
        // result skips the year check, because the cast to unsigned would make it look too large
        // and refuse it. Refused does not derive from std::exception, so a throw here passes the
        // handler below and reaches the caller unchanged.
        const std::int64_t fileTime = ticks + ura::datetime::kFileTimeToPosixOffset;
        // The text's fields may roll over ("9999-12-31 23:59:60" is 10000-01-01), so the year is
        // checked on what was read, as for ticks.
        if (fileTime >= 0 && !HasFourDigitLocalYear(static_cast<std::uint64_t>(fileTime))) throw Refused{};
        return variant_t::datetime(fileTime);
    } catch (const std::exception&) {
        throw Refused{};
    }
}

// The multibyte conversion is tried first, and std::bad_cast from it selects UTF-8. Empty text is
// not refused here, unlike in the other kinds.
variant_t ParseText(const std::string& text) {
    try {
        return variant_t(ura::text::ConvertMultibyteToUtf16(text));
    } catch (const std::bad_cast&) {
        return variant_t(ura::text::ConvertUtf8ToUtf16(text));
    }
}

variant_t Parse(const FieldKind& kind, const std::string& text) {
    switch (kind.kind) {
        case Kind::Retired:
            throw Refused{};
        case Kind::Boolean:
            return variant_t(Cast<bool>(text));
        case Kind::UInt32:
            return variant_t(Cast<std::uint32_t>(text));
        case Kind::UInt64:
            return variant_t(Cast<std::uint64_t>(text));
        case Kind::Int32:
            return variant_t(Cast<std::int32_t>(text));
        case Kind::DateTime:
            return ParseDateTime(text);
        case Kind::Enumeration:
            if (text.empty()) throw Refused{};
            // A numeric value is stored as given, without a lookup among the enumerators, as long
            // as it fits 32 bits.
            if (AllDigits(text)) return variant_t(Cast<std::uint32_t>(text));
            try {
                return variant_t(kind.parser(text));
            } catch (const std::exception&) {
                throw Refused{};
            }
        case Kind::Text:
            break;
    }
    return ParseText(text);
}

}  // namespace

// The field is appended only after its text has parsed, so a refused text leaves the event
// unchanged. As the function is noexcept, the final handler must catch everything; an escaping
// exception would end the process.
ura::result_t AddAdditionalFieldFromText(Event& event, types::AdditionalName::Type name, const char* text) noexcept {
    if (!text) return ura::errors::eInvalidArgument;
    try {
        AdditionalField field;
        field.name = name;
        field.data = Parse(KindOf(name), std::string(text));
        event.additionalFields.push_back(std::move(field));
        return ura::sOk;
    } catch (const Refused&) {
        return ura::errors::eInvalidArgument;
    } catch (...) {
        return ura::errors::eUnspecified;
    }
}

}  // namespace qel::tools
