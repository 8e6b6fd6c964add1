#pragma once

// The program's end for its connection, once the window and its pages have gone. The order:
// the clean-ups pages owe the service at their destruction (removing leftovers) run to their
// end while the connection still serves them; then the shared queries lose their source and
// the connection closes, so a call still pending fails at once; then what else closed pages
// left running ends. One bound covers both waits; the clean-ups get three quarters of it, and
// only while the service answers: without an established connection, or once the service has
// left a question unanswered for half a second (stopped before anything found it hung), they
// cannot reach it and are not waited for. Where no thread can be made to ask it, they get their
// share of the bound whatever the service does.

#include <chrono>

namespace qel::gui {

class ProductConnection;

// GUI thread. True when no work of closed pages is left, so the connection may be deleted;
// false when some still runs past bound and may still ask it.
bool EndProductConnection(ProductConnection* connection, std::chrono::milliseconds bound);

}  // namespace qel::gui
