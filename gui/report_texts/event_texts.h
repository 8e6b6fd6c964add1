#pragma once

// Titles of product events and labels of their additional fields, for the event details view
// and the pop-ups. Stateless and reentrant.
//
// A value without a text of its own is shown by its internal (enumerator) name after a
// level-300 trace line; a number the enumeration does not name throws std::runtime_error
// from qel::tools::EnumToString and leaves `text` as it was.

#include <QString>
#include <QStringList>

#include "qel_common/types/enumerations.h"

namespace qel::gui {

void GetLocalizedEventType(types::EventName::Type eventType, QString& text);

void GetLocalizedAdditionalName(types::AdditionalName::Type name, QString& text);

// Every field label, one per field that has one (shared labels appear once per field),
// translated at each call; the details view sizes its label column from them.
QStringList GetLocalizedAdditionalNames();

}  // namespace qel::gui
