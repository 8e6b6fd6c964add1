/*
 * Sets a record's default product version, reads its bases state and maps state slots to task ids.
 */
#include "qel_common/records/app_info.h"

#include <iterator>

namespace qel {

AppInfo::AppInfo() : productVersion("12.3.0.1162") {}

std::int32_t GetBasesState(const AppInfo& info) {
    return info.basesInfo.state;
}

std::uint64_t TaskIdOfStateSlot(std::size_t slot) {
    static const std::uint64_t kTaskIds[16] = {1, 0, 11, 12, 13, 14, 15, 16, 17, 20, 21, 0, 0, 0, 0, 26};
    // Slot 3 gives 12; slot 1 and any slot past 15 give 0.
    return slot < std::size(kTaskIds) ? kTaskIds[slot] : 0;
}

}  // namespace qel
