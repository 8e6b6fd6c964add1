/*
 * Maps the name of a task type to the number of the component it belongs to. The pairs sit in a
 * constant table, which FindTaskTypeByName loads into a map on its first call and searches from
 * then on. A name that is not in the table gives nullopt.
 */
#include "qel_common/types/task_types.h"

#include <iterator>
#include <map>

namespace {

struct TaskTypeComponent {
    const char16_t* taskType;
    std::int32_t component;
};

// Task types whose events belong to a component; on-demand container scans count as ODS.
constexpr TaskTypeComponent kTaskTypeComponents[] = {
    {u"AntiCryptor", 1},
    {u"OAFIM", 2},
    {u"ODFIM", 15},
    {u"Firewall", 3},
    {u"WTP", 4},
    {u"AppControl", 5},
    {u"MOVAEDRPrevention", 17},
    {u"Prevention", 16},
    {u"DeviceControl", 6},
    {u"RDS", 7},
    {u"NTP", 8},
    {u"BehaviorDetection", 9},
    {u"OAS", 11},
    {u"ODS", 13},
    {u"ContainerScan", 13},
    {u"Update", 14},
    {u"WebControl", 12},
};

std::map<ura::types::string16_t, std::int32_t> BuildTaskTypeMap() {
    std::map<ura::types::string16_t, std::int32_t> map;
    for (const auto& entry : kTaskTypeComponents) {
        // emplace keeps the first entry for a name, so a repeated task type would be ignored; a
        // repeated component, such as 13, is fine.
        map.emplace(ura::types::string16_t(entry.taskType), entry.component);
    }
    return map;
}

}  // namespace

std::optional<std::int32_t> FindTaskTypeByName(const ura::types::string16_t& taskType) {
    static const std::map<ura::types::string16_t, std::int32_t> map = BuildTaskTypeMap();
    const auto found = map.find(taskType);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}
