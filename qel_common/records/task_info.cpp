/*
 * Describes OxsStatistic to the framework by id, name, size and descriptor, with a null where
 * others pass a field table.
 */
#include "qel_common/records/task_info.h"

namespace qel {

namespace {
const ura::SerObjDescriptorImpl<OxsStatistic> kOxsStatisticDescriptor;
}  // namespace

const ura::detail::struct_meta_info kOxsStatisticMetaInfo{OxsStatistic::serid,  0,       "OxsStatistic",
                                                          sizeof(OxsStatistic), nullptr, &kOxsStatisticDescriptor};

}  // namespace qel
