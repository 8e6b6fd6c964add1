#pragma once

// Display texts of the values of product events' additional fields, for the event details
// view and the pop-ups. Reentrant; the only shared state is constant.
//
// Each function replaces `text` when it succeeds and leaves it as it was when an exception
// leaves it: std::runtime_error from qel::tools::EnumToString for a number the enumeration
// does not name, std::invalid_argument from VariantToString for a kind it cannot print
// (an object, a blob, a vector). Callers catch every exception.

#include <QString>

#include "qel_common/types/enumerations.h"
#include "ura/types/string.h"
#include "ura/types/variant.h"

namespace qel::gui {

// Picks the presentation by the field's name: a translated text for enumeration values and
// known processing errors, decimal numbers, a digit for flags, escaped text for file names and
// paths, the internal enumerator name for a few enumeration fields, the generic text of the
// value for everything else, and an empty text for the enumeration's placeholder names. The
// enumeration and decimal presentations take an integer of any width and signedness whose value
// fits the integer they read; a number that does not fit, and a value of another kind than a
// presentation reads, is shown by the generic text.
void GetLocalizedAdditionalValue(types::AdditionalName::Type name, const ura::types::variant_t& value, QString& text);

// Translated text of one enumeration value. A named value without a text of its own is shown
// by its internal name after a level-300 trace line.
void GetLocalizedDetectionMethod(types::DetectionMethod::Type value, QString& text);
void GetLocalizedObjectName(types::ObjectName::Type value, QString& text);
void GetLocalizedTaskState(types::TaskState::Type value, QString& text);
void GetLocalizedDetectCertainty(types::DetectCertainty::Type value, QString& text);
void GetLocalizedDetectType(types::DetectType::Type value, QString& text);
void GetLocalizedObjectNotDisinfectedReason(types::ObjectNotDisinfectedReason::Type value, QString& text);
void GetLocalizedApplicationStopReason(types::ApplicationStopReason::Type value, QString& text);
void GetLocalizedTaskFailedReason(types::TaskFailedReason::Type value, QString& text);
void GetLocalizedFileOperation(types::FileModificationType::Type value, QString& text);
void GetLocalizedQrbState(types::QrbState::Type value, QString& text);
void GetLocalizedQrbInfrastructure(types::QrbInfrastructure::Type value, QString& text);
void GetLocalizedDeviceClass(types::DeviceClass::Type value, QString& text);
void GetLocalizedCertificateStatus(types::CertificateStatus::Type value, QString& text);

// The product's short English processing-error texts, matched whole and case-sensitively; any
// other text is shown as it is, after a level-300 trace line.
void GetLocalizedObjectProcessError(const ura::types::basic_string_t<char16_t>& error, QString& text);

}  // namespace qel::gui
