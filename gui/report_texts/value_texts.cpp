/*
 * Turns the raw value of an event field into the text shown to the user.
 * GetLocalizedAdditionalValue finds the field's row in kFieldFormats, and the row's Format decides
 * how the variant is read. Rows for translated enumerations carry a function pointer that leads
 * through WithNumber to one of the GetLocalized functions, which share EnumText and one table of
 * translation ids per enumeration. A field without a row, or a value its format cannot read, ends
 * in the generic text of the variant. The shared data is constant; both kinds of number-keyed
 * table must stay strictly ascending, which is checked at compile time.
 */
#include "gui/report_texts/value_texts.h"

#include <boost/lexical_cast.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "gui/report_texts/calendar_texts.h"
#include "gui/report_texts/enumerated_field_value.h"
#include "gui/report_texts/text_table.h"
#include "qel_common/tools/enum_converters.h"
#include "qel_common/tools/outside_text.h"
#include "qel_common/tools/variant_integer.h"
#include "qel_common/tools/variant_to_string.h"
#include "ura/text/qstring.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

using detail::FindId;
using detail::IsAscending;
using detail::TextRow;
using ura::types::variant_t;

// Rows follow the enumerators' numbers, so a new one goes where its number falls and not simply at
// the end. Only ids are stored: qtTrId runs in EnumText, so the text follows the translation
// installed at the moment of the call.
constexpr TextRow kDetectionMethodTexts[] = {
    {types::DetectionMethod::Database, QT_TRID_NOOP("reports-local database")},
    {types::DetectionMethod::Heuristic, QT_TRID_NOOP("reports-heuristic detection")},
    {types::DetectionMethod::Cloud, QT_TRID_NOOP("reports-cloud analysis")},
};
// FindId is a binary search, which on unsorted rows could miss a value that is present. The check
// is strict, so a value listed twice stops the build as well as one out of order.
static_assert(IsAscending(kDetectionMethodTexts));

// Only the numbers must be unique, not the ids: MailMsgRef and MailMsgMime both read as an email
// message.
constexpr TextRow kObjectNameTexts[] = {
    {types::ObjectName::File, QT_TRID_NOOP("reports-File")},
    {types::ObjectName::LogicalDrive, QT_TRID_NOOP("reports-Logical drive")},
    {types::ObjectName::PhysicalDisk, QT_TRID_NOOP("reports-Physical disk")},
    {types::ObjectName::SystemMemory, QT_TRID_NOOP("reports-System memory")},
    {types::ObjectName::MemoryProcess, QT_TRID_NOOP("reports-Memory process")},
    {types::ObjectName::MemoryModule, QT_TRID_NOOP("reports-Memory module")},
    {types::ObjectName::MailMsgRef, QT_TRID_NOOP("reports-Email message")},
    {types::ObjectName::MailMsgMime, QT_TRID_NOOP("reports-Email message")},
    {types::ObjectName::MailMsgBody, QT_TRID_NOOP("reports-Email message body")},
    {types::ObjectName::MailMsgAttach, QT_TRID_NOOP("reports-Email attachment")},
    {types::ObjectName::StartUp, QT_TRID_NOOP("reports-Start up object")},
    {types::ObjectName::Folder, QT_TRID_NOOP("reports-Directory")},
    {types::ObjectName::Script, QT_TRID_NOOP("reports-Script")},
    {types::ObjectName::URL, QT_TRID_NOOP("reports-URL")},
};
static_assert(IsAscending(kObjectNameTexts));

// Serves two fields, TaskState and PrevTaskState, so a changed text shows up in both. Unknown
// stands last because its number is the highest of these, not because it acts as a default for
// values without a row.
constexpr TextRow kTaskStateTexts[] = {
    {types::TaskState::Starting, QT_TRID_NOOP("reports-Starting")},
    {types::TaskState::Started, QT_TRID_NOOP("reports-Started")},
    {types::TaskState::Pausing, QT_TRID_NOOP("reports-Pausing")},
    {types::TaskState::Suspended, QT_TRID_NOOP("reports-Suspended")},
    {types::TaskState::Resuming, QT_TRID_NOOP("reports-Resuming")},
    {types::TaskState::Stopping, QT_TRID_NOOP("reports-Stopping")},
    {types::TaskState::Stopped, QT_TRID_NOOP("reports-Stopped")},
    {types::TaskState::Unknown, QT_TRID_NOOP("reports-Unknow")},
};
static_assert(IsAscending(kTaskStateTexts));

// Unknown has a row of its own, so it is translated like the others and does not cause the trace
// line of the fallback.
constexpr TextRow kDetectCertaintyTexts[] = {
    {types::DetectCertainty::Unknown, QT_TRID_NOOP("reports-Unknown")},
    {types::DetectCertainty::Sure, QT_TRID_NOOP("reports-Sure")},
    {types::DetectCertainty::Warning, QT_TRID_NOOP("reports-Warning")},
    {types::DetectCertainty::Suspicion, QT_TRID_NOOP("reports-Malicious")},
};
static_assert(IsAscending(kDetectCertaintyTexts));

// Malware and LegacyDetect share one id, so the shown text does not tell which of the two was
// reported.
constexpr TextRow kDetectTypeTexts[] = {
    {types::DetectType::Other, QT_TRID_NOOP("reports-Other")},
    {types::DetectType::Virware, QT_TRID_NOOP("reports-Virus")},
    {types::DetectType::Trojware, QT_TRID_NOOP("reports-Trojan")},
    {types::DetectType::Malware, QT_TRID_NOOP("reports-Malware")},
    {types::DetectType::Adware, QT_TRID_NOOP("reports-Adware")},
    {types::DetectType::Pornware, QT_TRID_NOOP("reports-Pornware")},
    {types::DetectType::SuspiciousPackedFiles, QT_TRID_NOOP("reports-Probably infected packed file")},
    {types::DetectType::LegacyDetect, QT_TRID_NOOP("reports-Malware")},
    {types::DetectType::Phishing, QT_TRID_NOOP("reports-Phishing web address")},
    {types::DetectType::SuspiciousUrl, QT_TRID_NOOP("reports-Suspicious web address")},
};
static_assert(IsAscending(kDetectTypeTexts));

// Each id here is also used in kProcessErrors, so a cause reads the same whether it arrives as a
// number or as text: NonCurable and "noncurable" both give "reports-Non curable". Change an id in
// both tables to keep them in step.
constexpr TextRow kObjectNotDisinfectedReasonTexts[] = {
    {types::ObjectNotDisinfectedReason::None, QT_TRID_NOOP("reports-None")},
    {types::ObjectNotDisinfectedReason::NonCurable, QT_TRID_NOOP("reports-Non curable")},
    {types::ObjectNotDisinfectedReason::Locked, QT_TRID_NOOP("reports-Locked")},
    {types::ObjectNotDisinfectedReason::ReportOnly, QT_TRID_NOOP("reports-Report only")},
    {types::ObjectNotDisinfectedReason::NoPermissions, QT_TRID_NOOP("reports-No permissions")},
    {types::ObjectNotDisinfectedReason::Cancelled, QT_TRID_NOOP("reports-Cancelled")},
    {types::ObjectNotDisinfectedReason::WriteProtect, QT_TRID_NOOP("reports-Write protected")},
    {types::ObjectNotDisinfectedReason::TaskStopped, QT_TRID_NOOP("reports-Task stopped")},
    {types::ObjectNotDisinfectedReason::Postponed, QT_TRID_NOOP("reports-Postponed")},
    {types::ObjectNotDisinfectedReason::NonOverwritable, QT_TRID_NOOP("reports-Not overwritable")},
    {types::ObjectNotDisinfectedReason::CopyFailed, QT_TRID_NOOP("reports-Cannot copy")},
    {types::ObjectNotDisinfectedReason::WriteError, QT_TRID_NOOP("reports-Write error")},
    {types::ObjectNotDisinfectedReason::OutOfSpace, QT_TRID_NOOP("reports-Out of space")},
    {types::ObjectNotDisinfectedReason::ReadError, QT_TRID_NOOP("reports-Read error")},
    {types::ObjectNotDisinfectedReason::DeviceNotReady, QT_TRID_NOOP("reports-Device not ready")},
    {types::ObjectNotDisinfectedReason::ObjectNotFound, QT_TRID_NOOP("reports-Object not found")},
    {types::ObjectNotDisinfectedReason::WriteNotSupported, QT_TRID_NOOP("reports-Write not supported")},
    {types::ObjectNotDisinfectedReason::CannotBackup, QT_TRID_NOOP("reports-Cannot back up")},
    {types::ObjectNotDisinfectedReason::SystemCriticalObject, QT_TRID_NOOP("reports-Critical system object")},
    {types::ObjectNotDisinfectedReason::AlreadyProcessed, QT_TRID_NOOP("reports-Already processed")},
};
static_assert(IsAscending(kObjectNotDisinfectedReasonTexts));

constexpr TextRow kApplicationStopReasonTexts[] = {
    {types::ApplicationStopReason::NormalExit, QT_TRID_NOOP("reports-Normal exit")},
    {types::ApplicationStopReason::Crash, QT_TRID_NOOP("reports-Service crashed")},
    {types::ApplicationStopReason::Freeze, QT_TRID_NOOP("reports-Service freezed")},
    {types::ApplicationStopReason::MemoryLimitExceeded, QT_TRID_NOOP("reports-Service memory limit exceeded")},
    {types::ApplicationStopReason::GenericFailure, QT_TRID_NOOP("reports-Service generic failure")},
};
static_assert(IsAscending(kApplicationStopReasonTexts));

constexpr TextRow kTaskFailedReasonTexts[] = {
    {types::TaskFailedReason::InternalSettingsError, QT_TRID_NOOP("reports-Internal settings error")},
    {types::TaskFailedReason::InterceptionDriverError, QT_TRID_NOOP("reports-Interception driver error")},
    {types::TaskFailedReason::NetworkServicesNotAvailable,
     QT_TRID_NOOP("reports-Network services (SMB, NFS) not available")},
    {types::TaskFailedReason::InternalError, QT_TRID_NOOP("reports-Internal error")},
    {types::TaskFailedReason::NetworkInterceptorError, QT_TRID_NOOP("reports-Network interceptor error")},
    {types::TaskFailedReason::SystemDrivesRecognitionError, QT_TRID_NOOP("reports-System drives recognition error")},
    {types::TaskFailedReason::StartProhibitedByPowerMode, QT_TRID_NOOP("reports-Start prohibited by power mode")},
    {types::TaskFailedReason::SetSettingsError, QT_TRID_NOOP("reports-Settings error")},
    {types::TaskFailedReason::NetworkError, QT_TRID_NOOP("reports-Network error")},
};
static_assert(IsAscending(kTaskFailedReasonTexts));

// The rows happen to look alphabetical, but what the check below compares is their numbers. Place
// a new operation by its number, even if that breaks the alphabetical look.
constexpr TextRow kFileOperationTexts[] = {
    {types::FileModificationType::Ignore, QT_TRID_NOOP("reports-Ignore")},
    {types::FileModificationType::ObjectAccessControlAttributesChanged,
     QT_TRID_NOOP("reports-Object access control attributes")},
    {types::FileModificationType::ObjectAccessed, QT_TRID_NOOP("reports-Object accessed")},
    {types::FileModificationType::ObjectAttributesChanged, QT_TRID_NOOP("reports-Object attributes")},
    {types::FileModificationType::ObjectClosedAfterWrite, QT_TRID_NOOP("reports-Object closed after writing")},
    {types::FileModificationType::ObjectClosedWithoutWrite, QT_TRID_NOOP("reports-Object closed without writing")},
    {types::FileModificationType::ObjectContentChanged, QT_TRID_NOOP("reports-Object content")},
    {types::FileModificationType::ObjectCreated, QT_TRID_NOOP("reports-Object created")},
    {types::FileModificationType::ObjectDeleted, QT_TRID_NOOP("reports-Object deleted")},
    {types::FileModificationType::ObjectMoved, QT_TRID_NOOP("reports-Object moved")},
    {types::FileModificationType::ObjectMovedFrom, QT_TRID_NOOP("reports-Object moved from")},
    {types::FileModificationType::ObjectMovedTo, QT_TRID_NOOP("reports-Object moved to")},
    {types::FileModificationType::ObjectOpened, QT_TRID_NOOP("reports-Object opened")},
    {types::FileModificationType::ObjectRenamed, QT_TRID_NOOP("reports-Object renamed")},
    {types::FileModificationType::Unknown, QT_TRID_NOOP("reports-Unknown")},
};
static_assert(IsAscending(kFileOperationTexts));

// Extended stands before Basic because its number is lower; sorting the rows by meaning would fail
// the check below.
constexpr TextRow kQrbStateTexts[] = {
    {types::QrbState::Off, QT_TRID_NOOP("reports-QRB Off")},
    {types::QrbState::Extended, QT_TRID_NOOP("reports-QRB Extended")},
    {types::QrbState::Basic, QT_TRID_NOOP("reports-QRB Basic")},
};
static_assert(IsAscending(kQrbStateTexts));

constexpr TextRow kQrbInfrastructureTexts[] = {
    {types::QrbInfrastructure::QRB, QT_TRID_NOOP("reports-QRB")},
    {types::QrbInfrastructure::PQRB, QT_TRID_NOOP("reports-PQRB")},
};
static_assert(IsAscending(kQrbInfrastructureTexts));

constexpr TextRow kDeviceClassTexts[] = {
    {types::DeviceClass::UnknownDevice, QT_TRID_NOOP("reports-Unknown device")},
    {types::DeviceClass::HardDrive, QT_TRID_NOOP("reports-Hard drive")},
    {types::DeviceClass::Printer, QT_TRID_NOOP("reports-Printer")},
    {types::DeviceClass::FloppyDrive, QT_TRID_NOOP("reports-Floppy drive")},
    {types::DeviceClass::OpticalDrive, QT_TRID_NOOP("reports-Optical drive")},
    {types::DeviceClass::Modem, QT_TRID_NOOP("reports-Modem")},
    {types::DeviceClass::TapeDrive, QT_TRID_NOOP("reports-Tape device")},
    {types::DeviceClass::MultifuncDevice, QT_TRID_NOOP("reports-Multifunctional device")},
    {types::DeviceClass::SmartCardReader, QT_TRID_NOOP("reports-Smart card reader")},
    {types::DeviceClass::PortableDevice, QT_TRID_NOOP("reports-Portable device")},
    {types::DeviceClass::WiFiAdapter, QT_TRID_NOOP("reports-Wi-Fi")},
    {types::DeviceClass::NetworkAdapter, QT_TRID_NOOP("reports-Network adapter")},
    {types::DeviceClass::BluetoothDevice, QT_TRID_NOOP("reports-Bluetooth")},
    {types::DeviceClass::ImagingDevice, QT_TRID_NOOP("reports-Imaging device")},
    {types::DeviceClass::SerialPort, QT_TRID_NOOP("reports-Device on serial port")},
    {types::DeviceClass::ParallelPort, QT_TRID_NOOP("reports-Device on parallel port")},
    {types::DeviceClass::InputDevice, QT_TRID_NOOP("reports-Input device")},
    {types::DeviceClass::VideoAdapter, QT_TRID_NOOP("reports-Video adapter")},
    {types::DeviceClass::SoundAdapter, QT_TRID_NOOP("reports-Sound adapter")},
};
static_assert(IsAscending(kDeviceClassTexts));

// A status is matched as one whole number. One without a row is shown by its enumerator name and
// does not turn into UnknownError, which is an ordinary row.
constexpr TextRow kCertificateStatusTexts[] = {
    {types::CertificateStatus::TrustIsRevoked, QT_TRID_NOOP("reports-Trust is revoked")},
    {types::CertificateStatus::UnknownRevocationStatus, QT_TRID_NOOP("reports-Unknown revocation status")},
    {types::CertificateStatus::RevocationStatusIsOfflineOrStale,
     QT_TRID_NOOP("reports-Revocation status is offline or stale")},
    {types::CertificateStatus::IncompleteChain, QT_TRID_NOOP("reports-Incomplete chain")},
    {types::CertificateStatus::InvalidToIssueOthers, QT_TRID_NOOP("reports-Invalid to issue others")},
    {types::CertificateStatus::UntrustedRoot, QT_TRID_NOOP("reports-Untrusted root")},
    {types::CertificateStatus::SelfSigned, QT_TRID_NOOP("reports-Self signed")},
    {types::CertificateStatus::InvalidSignature, QT_TRID_NOOP("reports-Invalid signature")},
    {types::CertificateStatus::ImproperlyTimeNested, QT_TRID_NOOP("reports-Improperly time nested")},
    {types::CertificateStatus::HasNotPermittedNameConstraint,
     QT_TRID_NOOP("reports-Has not permitted name constraint")},
    {types::CertificateStatus::NoIssuanceChainPolicy, QT_TRID_NOOP("reports-No issuance chain policy")},
    {types::CertificateStatus::HasExcludedNameConstraint, QT_TRID_NOOP("reports-Has excluded name constraint")},
    {types::CertificateStatus::InvalidNameConstraints, QT_TRID_NOOP("reports-Invalid name constraints")},
    {types::CertificateStatus::HasNotSupportedNameConstraint,
     QT_TRID_NOOP("reports-Has not supported name constraint")},
    {types::CertificateStatus::HasNotDefinedNameConstraint, QT_TRID_NOOP("reports-Has not defined name constraint")},
    {types::CertificateStatus::InvalidExtension, QT_TRID_NOOP("reports-Invalid extension")},
    {types::CertificateStatus::InvalidPolicyConstraints, QT_TRID_NOOP("reports-Invalid policy constraints")},
    {types::CertificateStatus::InvalidUsage, QT_TRID_NOOP("reports-Invalid usage")},
    {types::CertificateStatus::InvalidExpirationDate, QT_TRID_NOOP("reports-Invalid expiration date")},
    {types::CertificateStatus::InvalidName, QT_TRID_NOOP("reports-Invalid name")},
    {types::CertificateStatus::WeakAlgorithm, QT_TRID_NOOP("reports-Weak algorithm")},
    {types::CertificateStatus::UnknownError, QT_TRID_NOOP("reports-Unknown error")},
};
static_assert(IsAscending(kCertificateStatusTexts));
// Processing errors arrive as text and not as a number, so FindId cannot serve them.
// GetLocalizedObjectProcessError walks these rows one by one, and they need no sorting.
struct ProcessErrorRow {
    // UTF-16, the same character type as the incoming error, so the two are compared without a
    // conversion. The whole text has to be equal; a matching beginning is not enough.
    const char16_t* error;
    const char* id;
};

// Searched in this order; the first equal text wins.
constexpr ProcessErrorRow kProcessErrors[] = {
    {u"timeout", QT_TRID_NOOP("reports-Timeout")},
    {u"Encrypted object", QT_TRID_NOOP("reports-Encrypted object")},
    {u"Password protected object", QT_TRID_NOOP("reports-Password protected object")},
    {u"none", QT_TRID_NOOP("reports-None")},
    {u"noncurable", QT_TRID_NOOP("reports-Non curable")},
    {u"locked", QT_TRID_NOOP("reports-Locked")},
    {u"reponly", QT_TRID_NOOP("reports-Report only")},
    {u"no permission", QT_TRID_NOOP("reports-No permissions")},
    {u"cancelled", QT_TRID_NOOP("reports-Cancelled")},
    {u"write protect", QT_TRID_NOOP("reports-Write protected")},
    {u"task stopped", QT_TRID_NOOP("reports-Task stopped")},
    {u"postponed", QT_TRID_NOOP("reports-Postponed")},
    {u"nonoverwritable", QT_TRID_NOOP("reports-Not overwritable")},
    {u"copy failed", QT_TRID_NOOP("reports-Cannot copy")},
    {u"write error", QT_TRID_NOOP("reports-Write error")},
    {u"out of space", QT_TRID_NOOP("reports-Out of space")},
    {u"read error", QT_TRID_NOOP("reports-Read error")},
    {u"device not ready", QT_TRID_NOOP("reports-Device not ready")},
    {u"object not found", QT_TRID_NOOP("reports-Object not found")},
    {u"write not supported", QT_TRID_NOOP("reports-Write not supported")},
    {u"cannot backup", QT_TRID_NOOP("reports-Cannot back up")},
    {u"system critical object", QT_TRID_NOOP("reports-Critical system object")},
    {u"already processed", QT_TRID_NOOP("reports-Already processed")},
    {u"exception", QT_TRID_NOOP("reports-Unknown exception")},
    {u"stack overflow", QT_TRID_NOOP("reports-Stack overflow")},
    {u"scan error", QT_TRID_NOOP("reports-Scan error")},
    {u"engine unavailable", QT_TRID_NOOP("reports-Engine unavailable")},
    {u"unexpected", QT_TRID_NOOP("reports-Unexpected error")},
};

// Shared body of the enumeration functions. E is deduced from value and selects the EnumToString
// instance for the fallback, while rows must be the table of that same enumeration; the compiler
// cannot check this pairing, because a TextRow holds a bare number. text is assigned only once a
// complete string exists, so an exception from EnumToString leaves the caller's text as it was.
template <std::size_t N, class E>
void EnumText(const TextRow (&rows)[N], const char* tracePrefix, E value, QString& text) {
    // An exact match is required: a number lying between two rows yields null, not the
    // neighbouring text. When no translation is installed for an id, qtTrId returns the id itself.
    if (const char* id = FindId(rows, value)) {
        text = qtTrId(id);
        return;
    }
    // Traced before the conversion, because EnumToString throws for a number the enumeration does
    // not name, and the number would then be missing from the trace.
    URA_TRACE(ura::kTraceError, tracePrefix << static_cast<std::int32_t>(value) << ", fallback to internal name");
    text = ToQString(tools::EnumToString<E>(value));
}

// How a field's value is shown. A field without a row takes the generic text of its value.
enum class Format {
    Empty,               // placeholder names
    // Numbers the enumeration does not name still count as readable here, so they reach the
    // enumeration's function and do not take the generic text.
    EnumerationText,     // translated text of an enumeration value that fits 32 bits unsigned
    ObjectProcessError,  // translated text of a UTF-16 processing-error text
    // Unlike the numeric formats, this one accepts a value of whatever kind, since it is turned
    // into a string first; it never falls through to the generic text.
    EscapedText,         // outside text with its controls escaped
    SignedDecimal,       // an integer that fits 32 bits signed
    UnsignedDecimal,     // ... 32 bits unsigned
    UInt64Decimal,       // ... 64 bits unsigned
    // Accepts the boolean kind only; an integer 1 is not taken for a flag.
    Digit,               // a flag as "0" or "1"
    InternalName,        // untranslated enumerator name
};

using EnumTextFunction = void (*)(std::int32_t, QString&);

// Gives functions with different enumeration parameters one common signature, so that a single
// pointer type fits all rows of kFieldFormats. Function is a template argument, so each pairing
// becomes a plain function of its own with nothing to store at run time.
template <class E, void (*Function)(E, QString&)>
void WithNumber(std::int32_t number, QString& text) {
    // The cast does not check that the number has an enumerator. That is left to Function, whose
    // EnumText deals with values that have no row.
    Function(static_cast<E>(number), text);
}

// One row of kFieldFormats. name is the field's number and the sort key, and format selects the
// case in GetLocalizedAdditionalValue.
struct FieldFormat {
    std::int32_t name;
    Format format;
    // Set in EnumerationText rows and null in the others. The switch calls it without a test, so a
    // row with that format must be built by Enum and not written by hand with a null pointer.
    EnumTextFunction enumText;
};

using Field = types::AdditionalName;

// This and the next builders fix the format and a null enumText for a field, so a table row needs
// to name nothing but the field.
constexpr FieldFormat Empty(Field::Type name) {
    return {name, Format::Empty, nullptr};
}
constexpr FieldFormat Escaped(Field::Type name) {
    return {name, Format::EscapedText, nullptr};
}
constexpr FieldFormat Signed(Field::Type name) {
    return {name, Format::SignedDecimal, nullptr};
}
constexpr FieldFormat Unsigned(Field::Type name) {
    return {name, Format::UnsignedDecimal, nullptr};
}
constexpr FieldFormat UInt64(Field::Type name) {
    return {name, Format::UInt64Decimal, nullptr};
}
constexpr FieldFormat Digit(Field::Type name) {
    return {name, Format::Digit, nullptr};
}
constexpr FieldFormat Internal(Field::Type name) {
    return {name, Format::InternalName, nullptr};
}
// Both template arguments have to name the same enumeration, otherwise Function's type does not
// match and the build fails. Whether that enumeration belongs to the field is not checked.
// Example: the PrevTaskState row stores the address of WithNumber for TaskState::Type and
// GetLocalizedTaskState.
template <class E, void (*Function)(E, QString&)>
constexpr FieldFormat Enum(Field::Type name) {
    return {name, Format::EnumerationText, &WithNumber<E, Function>};
}

// Ordered by field number for the search in FindFormat. A field left out is not an error: its
// value takes the generic text of its kind. The placeholder names therefore need their Empty rows,
// since without them a value sent under such a name would be displayed. The functions named here
// are defined further down, so their declarations have to come from the header.
constexpr FieldFormat kFieldFormats[] = {
    Escaped(Field::FileName),
    Enum<types::ObjectName::Type, &GetLocalizedObjectName>(Field::ObjectName),
    Empty(Field::_unused2),
    Empty(Field::_unused3),
    UInt64(Field::RuntimeTaskId),
    UInt64(Field::TaskId),
    Enum<types::TaskState::Type, &GetLocalizedTaskState>(Field::TaskState),
    Enum<types::TaskState::Type, &GetLocalizedTaskState>(Field::PrevTaskState),
    {Field::ObjectProcessError, Format::ObjectProcessError, nullptr},
    Empty(Field::_unused15),
    Unsigned(Field::FileOwnerId),
    Enum<types::DetectCertainty::Type, &GetLocalizedDetectCertainty>(Field::DetectCertainty),
    Enum<types::DetectType::Type, &GetLocalizedDetectType>(Field::DetectType),
    Enum<types::DetectSource::Type, &GetLocalizedDetectSource>(Field::DetectSource),
    UInt64(Field::ObjectId),
    Escaped(Field::UpdateSource),
    Empty(Field::_unused24),
    UInt64(Field::FileSize),
    Unsigned(Field::UpdateProgress),
    Empty(Field::_unused27),
    Empty(Field::_unused28),
    Empty(Field::_unused29),
    Escaped(Field::ModuleName),
    Empty(Field::_unused31),
    Empty(Field::_unused33),
    Unsigned(Field::ODSProgress),
    Empty(Field::_unused36),
    Unsigned(Field::AccessUserId),
    Enum<types::ObjectNotDisinfectedReason::Type, &GetLocalizedObjectNotDisinfectedReason>(
        Field::ObjectNotDisinfectedReason),
    Empty(Field::_unused40),
    Empty(Field::_unused43),
    Empty(Field::_unused44),
    Empty(Field::_unused46),
    Empty(Field::_unused47),
    Enum<types::ApplicationStopReason::Type, &GetLocalizedApplicationStopReason>(Field::ApplicationStopReason),
    Empty(Field::_unused49),
    Signed(Field::GorletUpdateResult),
    Enum<types::TaskFailedReason::Type, &GetLocalizedTaskFailedReason>(Field::TaskFailedReason),
    Enum<types::FileModificationType::Type, &GetLocalizedFileOperation>(Field::FileModificationType),
    Internal(Field::FileObjectType),
    Empty(Field::_unused62),
    Escaped(Field::Path),
    UInt64(Field::UpdatedRecords),
    Internal(Field::FimErrorReason),
    Empty(Field::_unused72),
    Empty(Field::_unused73),
    Unsigned(Field::PacketRuleIndex),
    Enum<types::AgreementAcceptance::Type, &GetLocalizedAgreementAcceptance>(Field::QrbAcceptance),
    Enum<types::AgreementAcceptance::Type, &GetLocalizedAgreementAcceptance>(Field::QrbStatisticsAcceptance),
    Enum<types::QrbState::Type, &GetLocalizedQrbState>(Field::QrbState),
    Enum<types::QrbInfrastructure::Type, &GetLocalizedQrbInfrastructure>(Field::QrbInfrastructure),
    Enum<types::DeviceClass::Type, &GetLocalizedDeviceClass>(Field::DeviceClass),
    Empty(Field::_unused87),
    Empty(Field::_unused89),
    Enum<types::DetectionMethod::Type, &GetLocalizedDetectionMethod>(Field::DetectionMethod),
    Unsigned(Field::NetworkAttackAction),
    Digit(Field::SystemDrive),
    Empty(Field::_unused100),
    Enum<types::CertificateStatus::Type, &GetLocalizedCertificateStatus>(Field::CertificateStatus),
    Unsigned(Field::MessageCode),
    Unsigned(Field::DownloadedSizeTotal),
    Unsigned(Field::DownloadSpeed),
    Signed(Field::LocalPort),
    Internal(Field::InternetProtocol),
    UInt64(Field::ProcessId),
    UInt64(Field::UniqueProcessId),
    Internal(Field::MdrStatus),
    Internal(Field::MdrStatusChangeReason),
    UInt64(Field::AccessProcessId),
    UInt64(Field::AccessUniqueProcessId),
    Empty(Field::_unused136),
    Empty(Field::_unused137),
    Empty(Field::_unused138),
    Empty(Field::_unused139),
    Empty(Field::_unused140),
    Empty(Field::_unused141),
    UInt64(Field::ModuleId),
    Internal(Field::DetectDanger),
    Empty(Field::_unused153),
    Unsigned(Field::NewMaxSize),
    Unsigned(Field::PreviousMaxSize),
    Unsigned(Field::ApplicationPid),
    Internal(Field::PreventionComponent),
    Internal(Field::Component),
    Internal(Field::ULKMState),
    Unsigned(Field::ApplicationStopSignal),
    Unsigned(Field::ApplicationExitCode),
    Empty(Field::_unused173),
    Empty(Field::_unused174),
    Empty(Field::_unused175),
    Empty(Field::_unused176),
    Empty(Field::_unused177),
    Empty(Field::_unused178),
    Empty(Field::_unused179),
    Digit(Field::DetectIsLocal),
    Digit(Field::DetectIsHarmful),
    Digit(Field::DetectIsBlacklisted),
    Digit(Field::IsAEPDetect),
    Empty(Field::_unused185),
    Empty(Field::_unused186),
    Empty(Field::_unused187),
    Empty(Field::_unused188),
    Empty(Field::_unused189),
};

// Same rule as IsAscending, which accepts only TextRow arrays. Equal neighbours fail too, so a
// field cannot be given two formats.
constexpr bool FormatsAscending() {
    for (std::size_t i = 1; i < std::size(kFieldFormats); ++i) {
        if (kFieldFormats[i - 1].name >= kFieldFormats[i].name) return false;
    }
    return true;
}
// Adding a row in the wrong place stops the build here. Otherwise lower_bound could pass over a
// field, which would then quietly take the generic text.
static_assert(FormatsAscending());

// Returns the field's row, or null when the field has no format of its own. The pointer refers to
// the constant table, so it stays valid and must not be freed.
const FieldFormat* FindFormat(std::int32_t name) {
    const FieldFormat* row =
        std::lower_bound(std::begin(kFieldFormats), std::end(kFieldFormats), name,
                         [](const FieldFormat& format, std::int32_t value) { return format.name < value; });
    // lower_bound yields the first row whose number is not smaller, which may belong to another
    // field, hence the equality test. A name above the last row yields the end, so that has to be
    // ruled out before the row is read.
    return row != std::end(kFieldFormats) && row->name == name ? row : nullptr;
}

// The integer a value holds when T can hold it, whatever width and signedness it came in:
// services differ in the integer kinds they send for the same field. Characters and flags
// are not numbers here.
template <class T>
std::optional<T> FittingInteger(const variant_t& value) {
    // Gives the value as 64 raw bits, or nothing when it is not an integer. The code below relies
    // on negative numbers being sign-extended: an 8-bit -1 has to arrive with all 64 bits set.
    const std::optional<std::uint64_t> bits = tools::VariantToUInt64(value);
    if (!bits) return std::nullopt;
    const std::uint32_t tag = value.tag();
    // The bits alone cannot tell -1 from the largest 64-bit unsigned number, so the kind decides.
    // The range test requires the signed kinds to have consecutive tags with no other kind between
    // them.
    const bool isSigned = tag >= ura::types::kVariantInt8 && tag <= ura::types::kVariantInt64;
    if (isSigned && static_cast<std::int64_t>(*bits) < 0) {
        const auto number = static_cast<std::int64_t>(*bits);
        // The branch must be left out for unsigned T. With a 64-bit unsigned T the comparison
        // would convert -5 to 18446744073709551611, find it not below 0 and let it through.
        if constexpr (std::is_signed_v<T>) {
            // Only the lower bound matters, as the number is known to be negative. For a 32-bit T,
            // -2147483648 is returned and -2147483649 is refused.
            if (number >= std::numeric_limits<T>::min()) return static_cast<T>(number);
        }
        return std::nullopt;
    }
    // Here the value is zero or positive, so both sides are compared as unsigned. For a signed
    // 32-bit T, 2147483647 passes and 2147483648 does not; for an unsigned 32-bit T the last
    // number to pass is 4294967295. With a 64-bit unsigned T this test refuses nothing.
    if (*bits > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(*bits);
}

// Meant for the 32-bit and 64-bit types that FittingInteger is used with here. lexical_cast would
// write an 8-bit integer as a character and not as digits.
template <class T>
QString Decimal(T number) {
    return ToQString(boost::lexical_cast<std::string>(number));
}

// Prefix of both trace lines in GetLocalizedAdditionalValue. It is a plain literal, so it has to
// be edited by hand when the signature changes.
constexpr char kAdditionalValueFunction[] =
    "void qel::gui::GetLocalizedAdditionalValue(qel::types::AdditionalName::Type, const ura::types::variant_t&, "
    "QString&)";

}  // namespace

// The prefix is completed by the number: a value 9 that has no row is traced as "Unknown
// detectionMethod = 9, fallback to internal name".
void GetLocalizedDetectionMethod(types::DetectionMethod::Type value, QString& text) {
    EnumText(kDetectionMethodTexts, "Unknown detectionMethod = ", value, text);
}

// The text cannot be mapped back to the enumerator, as two kinds of email message read alike.
void GetLocalizedObjectName(types::ObjectName::Type value, QString& text) {
    EnumText(kObjectNameTexts, "Unknown ObjectName = ", value, text);
}

void GetLocalizedTaskState(types::TaskState::Type value, QString& text) {
    EnumText(kTaskStateTexts, "Unknown TaskState = ", value, text);
}

void GetLocalizedDetectCertainty(types::DetectCertainty::Type value, QString& text) {
    EnumText(kDetectCertaintyTexts, "Unknown DetectCertainty = ", value, text);
}

void GetLocalizedDetectType(types::DetectType::Type value, QString& text) {
    EnumText(kDetectTypeTexts, "Unknown DetectType = ", value, text);
}

void GetLocalizedObjectNotDisinfectedReason(types::ObjectNotDisinfectedReason::Type value, QString& text) {
    EnumText(kObjectNotDisinfectedReasonTexts, "Unknown ObjectNotDisinfectedReason = ", value, text);
}

void GetLocalizedApplicationStopReason(types::ApplicationStopReason::Type value, QString& text) {
    EnumText(kApplicationStopReasonTexts, "Unknown ApplicationStopReason = ", value, text);
}

void GetLocalizedTaskFailedReason(types::TaskFailedReason::Type value, QString& text) {
    EnumText(kTaskFailedReasonTexts, "Unknown TaskFailedReason = ", value, text);
}

// Named after the operation, but it takes a FileModificationType, and the trace line uses the
// enumeration's name.
void GetLocalizedFileOperation(types::FileModificationType::Type value, QString& text) {
    EnumText(kFileOperationTexts, "Unknown FileModificationType = ", value, text);
}

void GetLocalizedQrbState(types::QrbState::Type value, QString& text) {
    EnumText(kQrbStateTexts, "Unknown QrbState = ", value, text);
}

void GetLocalizedQrbInfrastructure(types::QrbInfrastructure::Type value, QString& text) {
    EnumText(kQrbInfrastructureTexts, "Unknown QrbInfrastructure = ", value, text);
}

void GetLocalizedDeviceClass(types::DeviceClass::Type value, QString& text) {
    EnumText(kDeviceClassTexts, "Unknown deviceClass = ", value, text);
}

void GetLocalizedCertificateStatus(types::CertificateStatus::Type value, QString& text) {
    EnumText(kCertificateStatusTexts, "Unknown certificateStatus = ", value, text);
}

// Tries the rows from the top and stops at the first equal text. An error without a row is
// displayed untranslated as it came, so here, unlike in EnumText, there is no enumerator name to
// fall back on. An empty error equals none of the rows and gives an empty text.
void GetLocalizedObjectProcessError(const ura::types::basic_string_t<char16_t>& error, QString& text) {
    for (const ProcessErrorRow& row : kProcessErrors) {
        if (error.compare(row.error) == 0) {
            text = qtTrId(row.id);
            return;
        }
    }
    // The "initial value" in the trace is the received error, not the previous content of text,
    // which is overwritten next.
    URA_TRACE(ura::kTraceError, "Unknown ObjectProcessError = " << error << ", return initial value");
    // The length is passed explicitly, so the conversion does not depend on a terminating zero.
    text = QString::fromUtf16(error.data(), static_cast<int>(error.size()));
}

// Each case either sets text and returns, or breaks out to the generic text at the end. An
// exception from an enumeration's function passes through to the caller: a number that fits 32
// bits but is not named by the enumeration ends in EnumToString's std::runtime_error and not in
// the generic text.
void GetLocalizedAdditionalValue(types::AdditionalName::Type name, const variant_t& value, QString& text) {
    URA_TRACE(ura::kTraceDetail, kAdditionalValueFunction << " " << static_cast<std::int32_t>(name));
    const FieldFormat* format = FindFormat(name);
    if (format) {
        switch (format->format) {
            // The value is not looked at, whatever its kind; text is cleared so that nothing from
            // an earlier call remains.
            case Format::Empty:
                URA_TRACE(ura::kTraceDetail, kAdditionalValueFunction
                                                 << " unexpected name "
                                                 << tools::EnumToString<types::AdditionalName::Type>(name));
                text = QString();
                return;
            case Format::EnumerationText:
                if (const auto number = FittingInteger<std::uint32_t>(value)) {
                    // The tables hold signed 32-bit numbers, so the upper half of the unsigned
                    // range wraps: 4294967295 is looked up as -1. A value sent as a signed -1 does
                    // not fit the unsigned type and takes the generic text.
                    format->enumText(static_cast<std::int32_t>(*number), text);
                    return;
                }
                break;
            case Format::ObjectProcessError:
                // The kind is tested before as_string16 reads the value; a string of another kind
                // is not converted but takes the generic text.
                if (value.tag() == ura::types::kVariantString16) {
                    GetLocalizedObjectProcessError(value.as_string16(), text);
                    return;
                }
                break;
            case Format::EscapedText:
                // The order matters: the value becomes a string first, because the escaping works
                // on its characters, and only the escaped result is handed to Qt.
                text = ToQString(tools::EscapeOutsideText(VariantToString(value)));
                return;
            case Format::SignedDecimal:
                // The width the sender chose does not matter, only the number: a 64-bit -5 gives
                // "-5", while 4000000000 is beyond the signed 32-bit range and goes on to the
                // generic text.
                if (const auto number = FittingInteger<std::int32_t>(value)) {
                    text = Decimal(*number);
                    return;
                }
                break;
            case Format::UnsignedDecimal:
                // A negative number does not fit and breaks out, so it is not printed as a large
                // positive one.
                if (const auto number = FittingInteger<std::uint32_t>(value)) {
                    text = Decimal(*number);
                    return;
                }
                break;
            case Format::UInt64Decimal:
                // Signed kinds are accepted as long as the number is not negative: a signed 32-bit
                // 8 gives "8".
                if (const auto number = FittingInteger<std::uint64_t>(value)) {
                    text = Decimal(*number);
                    return;
                }
                break;
            case Format::Digit:
                if (value.tag() == ura::types::kVariantBool) {
                    // Any non-zero byte is true, as VariantToString reads a flag.
                    text = value.as_uint8() != 0 ? QStringLiteral("1") : QStringLiteral("0");
                    return;
                }
                break;
            case Format::InternalName:
                // The row carries no enumeration type for this format, so the field's own
                // enumerator name is passed along with the value. There is no fitting check before
                // the call and no way from here to the generic text.
                text = ToQString(
                    FormatEnumeratedFieldValue(tools::EnumToString<types::AdditionalName::Type>(name), value));
                return;
        }
    }
    // A value its format cannot read (another kind, a number out of range: a service fault or a
    // crafted record) is never reinterpreted: its own kind decides how it is shown.
    text = ToQString(VariantToString(value));
}

}  // namespace qel::gui
