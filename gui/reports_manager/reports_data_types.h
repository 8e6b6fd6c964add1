#pragma once

namespace qel::gui {

// Registers the reports page's types under "yr.qt.application.reportsData" 1.0 and the
// metatypes its loader sends across threads. Call once, before the QML engine loads a page.
void RegisterReportsDataTypes();

}  // namespace qel::gui
