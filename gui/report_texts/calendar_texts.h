#pragma once

// Display texts of small codes: calendar names for the reports list's period titles, where a
// detection came from, who started an action, a statement's acceptance and the names of the
// product's built-in tasks. Stateless and reentrant; nothing here traces.
//
// Each text function fills `text` with the translated text of a code. Weekday, month and task
// name leave `text` untouched for a code without a text (callers start from an empty string
// and fall back to their own name); the others write a catch-all text instead. Codes are
// compared as plain numbers, so any number may be passed.

#include <QString>

#include "qel_common/records/task_info.h"
#include "qel_common/types/enumerations.h"

namespace qel::gui {

// First day of the week of the C library's current locale as struct tm counts weekdays:
// 0 Sunday, 1 Monday ... 6 Saturday.
int GetFirstWeekday();

// weekday 0 Sunday ... 6 Saturday.
void GetLocalizedWeekday(int weekday, QString& text);
// month 0 January ... 11 December.
void GetLocalizedMonth(int month, QString& text);

void GetLocalizedDetectSource(types::DetectSource::Type source, QString& text);
void GetLocalizedInitiator(types::Initiator::Type initiator, QString& text);
void GetLocalizedAgreementAcceptance(types::AgreementAcceptance::Type acceptance, QString& text);

void GetLocalizedTaskName(core::TaskId id, QString& text);

}  // namespace qel::gui
