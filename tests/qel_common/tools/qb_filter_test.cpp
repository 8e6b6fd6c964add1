// Conditions of backup storage queries: the service reads them in order, so order, operator and
// the kind of value all matter.

#include "qel_common/tools/qb_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Expected {
    std::string field;
    std::string operation;
    std::string text;  // a text value; empty for the object id
};

std::string Narrow(const ura::types::string16_t& text) {
    std::string out;
    for (char16_t c : text.view()) out += static_cast<char>(c);
    return out;
}

void ExpectConditions(const qel::QueryFilterBackup& filter, std::size_t from, const std::vector<Expected>& expected,
                      const char* row) {
    ASSERT_EQ(filter.size(), from + expected.size()) << row;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const qel::QueryCondition& c = filter[from + i];
        EXPECT_EQ(Narrow(c.fieldName), expected[i].field) << row << " #" << i;
        EXPECT_EQ(Narrow(c.operation), expected[i].operation) << row << " #" << i;
        EXPECT_EQ(Narrow(c.conjunction), "AND") << row << " #" << i;
        // By name, never by number: the service matches the names.
        ASSERT_EQ(c.value.tag(), ura::types::kVariantString16) << row << " #" << i;
        EXPECT_EQ(Narrow(c.value.as_string16()), expected[i].text) << row << " #" << i;
    }
}

struct ListRow {
    const char* name;
    std::int32_t list;
    std::vector<Expected> conditions;
};

// The backup list leaves out what a user added, quarantine takes only that, and a value
// outside the three adds nothing; each call appends after conditions already there.
TEST(QbThreatListFilter, ConditionsInOrderAfterExistingOnes) {
    const std::vector<ListRow> rows = {
        {"backup", 0, {{"ThreatListType", "==", "Backup"}, {"ThreatStatus", "!=", "AddedByUser"}}},
        {"untreated", 1, {{"ThreatListType", "==", "Untreated"}}},
        {"quarantined", 2, {{"ThreatListType", "==", "Quarantined"}, {"ThreatStatus", "==", "AddedByUser"}}},
        {"unknown list", 3, {}},
        {"negative list", -1, {}},
    };
    for (const ListRow& row : rows) {
        qel::QueryFilterBackup filter;
        filter.push_back(qel::MakeQbCondition("Existing", u"==", ura::types::variant_t(ura::types::string16_t(u"x"))));
        EXPECT_EQ(qel::tools::AppendQbThreatListFilter(static_cast<ThreatListType>(row.list), filter), 0) << row.name;
        ASSERT_GE(filter.size(), 1u);
        EXPECT_EQ(Narrow(filter[0].fieldName), "Existing") << row.name;
        ExpectConditions(filter, 1, row.conditions, row.name);
    }
}

// The id travels as an unsigned 64-bit number (all 64 bits kept), not as text.
TEST(QbThreatListFilter, ObjectIdIsAnUnsigned64BitValue) {
    qel::QueryFilterBackup filter;
    EXPECT_EQ(qel::tools::AppendQbObjectIdFilter(0xFFFFFFFFFFFFFFF0ull, filter), 0);
    ASSERT_EQ(filter.size(), 1u);
    EXPECT_EQ(Narrow(filter[0].fieldName), "ObjectId");
    EXPECT_EQ(Narrow(filter[0].operation), "==");
    ASSERT_EQ(filter[0].value.tag(), ura::types::kVariantUInt64);
    EXPECT_EQ(filter[0].value.as_uint64(), 0xFFFFFFFFFFFFFFF0ull);
}

// Out-of-range values fall back to the last name instead of reading past the table.
TEST(QbThreatListFilter, NamesOfOutOfRangeValues) {
    EXPECT_STREQ(ThreatListTypeToString(static_cast<ThreatListType>(7)), "Backup");
    EXPECT_STREQ(ThreatListTypeToString(ThreatListType::Quarantined), "Quarantined");
    EXPECT_STREQ(ThreatStatusToString(ThreatStatus::AddedByUser), "AddedByUser");
    EXPECT_STREQ(ThreatStatusToString(static_cast<ThreatStatus>(15)), "BackuppedByCleanup");
    EXPECT_STREQ(ThreatStatusToString(static_cast<ThreatStatus>(-1)), "BackuppedByCleanup");
}

}  // namespace
