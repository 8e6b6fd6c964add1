#include "qel_common/types/task_types.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char16_t* taskType;
    std::optional<std::int32_t> component;
};

// The names differ from the component names they map to (WTP is web AV, NTP the
// intrusion detection), and only exact spellings match.
TEST(FindTaskTypeByName, MapsTheSeventeenNamesExactly) {
    const Case cases[] = {
        {u"AntiCryptor", 1},   {u"OAFIM", 2},         {u"ODFIM", 15},      {u"Firewall", 3},
        {u"WTP", 4},           {u"AppControl", 5},    {u"MOVAEDRPrevention", 17},
        {u"Prevention", 16},   {u"DeviceControl", 6}, {u"RDS", 7},         {u"NTP", 8},
        {u"BehaviorDetection", 9}, {u"OAS", 11},      {u"ODS", 13},        {u"ContainerScan", 13},
        {u"Update", 14},       {u"WebControl", 12},
        {u"ods", std::nullopt}, {u"ODS ", std::nullopt}, {u"", std::nullopt}, {u"Rollback", std::nullopt},
        {u"OD", std::nullopt},  {u"Updates", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = FindTaskTypeByName(ura::types::string16_t(c.taskType));
        EXPECT_EQ(found, c.component) << std::u16string(c.taskType).size();
    }
}

}  // namespace
