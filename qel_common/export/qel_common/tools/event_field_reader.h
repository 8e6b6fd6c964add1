#pragma once

// The reading side of the event text: one field value parsed from text by the field's kind.

#include "qel_common/records/event.h"
#include "qel_common/types/enumerations.h"
#include "ura/result.h"

namespace qel::tools {

// Appends {name, value parsed from text} to the event's additional fields. 0, 0x80000046 when the
// text is missing or does not fit the field, 0x8000004B on any other failure (event unchanged).
ura::result_t AddAdditionalFieldFromText(Event& event, types::AdditionalName::Type name, const char* text) noexcept;

}  // namespace qel::tools
