#include "gui/vorn_gui/program_end.h"

#include <algorithm>

#include "gui/common/detached_work.h"
#include "gui/common/product_connection.h"
#include "gui/common/remote_interface.h"

namespace qel::gui {

bool EndProductConnection(ProductConnection* connection, std::chrono::milliseconds bound) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const steady_clock::time_point deadline = steady_clock::now() + bound;
    // A clean-up asks the service through the shared source, which stays until it has ended. A
    // quarter of the bound is kept for what is left once the connection has closed: its calls
    // then fail at once, and it ends quickly.
    WaitForDetachedCleanup(bound - bound / 4);
    SetRemoteLocatorSource({});
    if (connection) connection->Close();
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    return WaitForDetachedWork(std::max(left, milliseconds(0)));
}

}  // namespace qel::gui
