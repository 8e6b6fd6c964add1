/*
 * Checks the translation between setting values as numbers and as names, in both directions, and
 * the indexes behind it. Turning a value into text is lenient and gives back what it cannot
 * translate, while normalizing input throws for a value that a known setting cannot take. Both
 * depend on the exact setting name, which leads either to a table of names, to the set of plain
 * numeric settings, or to neither.
 */
#include "qel_common/tools/setting_values.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "qel_common/tools/enum_tables.h"

namespace {

using qel::tools::NormalizeSettingValue;
using qel::tools::SettingValueToString;

struct NumberCase {
    const char* name;
    unsigned int value;
    const char* text;
};

TEST(SettingValueToString, NamesNumbersOfEnumerationSettings) {
    // A number with no name in its table, or a setting with no table, is printed in decimal.
    // Setting names are case-sensitive: UseScanArea with 1 gives "Yes", but usescanarea gives "1".
    // Values need not be small, as 4294967295 is "Any" for ContentCategory.
    const NumberCase cases[] = {
        {"TraceLevel", 2, "Detailed"},   {"TraceLevel", 9, "9"},         {"NoSuchSetting", 2, "2"},
        {"Protocol", 6, "TCP"},          {"Protocol", 5, "5"},           {"UseScanArea", 1, "Yes"},
        {"usescanarea", 1, "1"},         {"TaskState", 7, "Unknown"},    {"Access", 0, "Block"},
        {"ActionOnDetect", 1, "Block"},  {"ContentCategory", 4294967295u, "Any"},
        {"Port", 4294967295u, "4294967295"}, {"RotatePeriod", 3, "Never"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingValueToString(c.name, c.value), c.text) << c.name << ' ' << c.value;
    }
}

struct TextCase {
    const char* name;
    std::string text;
    // Holds the converted text, or the exception message in the test of rejected values.
    const char* result;
};

TEST(SettingValueToString, ReadsTextAsAnUnsignedNumberFirst) {
    // The whole text must be one number with at most one sign; otherwise it is returned as it
    // stands, as with " 2" or "+-1". A minus wraps in 32 bits, so "-1" becomes 4294967295, while
    // 4294967296 is out of range and stays text. "+06" is read as 6 and then named "TCP".
    const TextCase cases[] = {
        {"TraceLevel", "2", "Detailed"},
        {"UseScanArea", "Yes", "Yes"},
        {"TraceLevel", " 2", " 2"},
        {"TraceLevel", "2 ", "2 "},
        {"Port", "0080", "80"},
        {"Port", "+5", "5"},
        {"Port", "-1", "4294967295"},
        {"Port", "-0", "0"},
        {"Port", "4294967295", "4294967295"},
        {"Port", "4294967296", "4294967296"},
        {"Port", "-", "-"},
        {"Port", "+-1", "+-1"},
        {"Port", "", ""},
        {"Protocol", "+06", "TCP"},
        {"NoSuchSetting", "007", "7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingValueToString(c.name, c.text), c.result) << c.name << " '" << c.text << "'";
    }
}

TEST(NormalizeSettingValue, AcceptsWhatTheSettingCanTake) {
    // Names of values match in any case and become numbers. Numeric settings are only checked, so
    // "0080" keeps its zeros. A setting in neither index takes any text, which is why "maybe"
    // passes for the lower-case usescanarea.
    const TextCase cases[] = {
        {"TraceLevel", "Detailed", "2"},
        {"TraceLevel", "dEtAiLeD", "2"},
        {"UseScanArea", "yes", "1"},
        {"ContentCategory", "any", "4294967295"},
        {"Port", "8080", "8080"},
        {"Port", "+80", "+80"},
        {"Port", "0080", "0080"},
        {"Port", "4294967295", "4294967295"},
        {"NoSuchSetting", "  anything -1 ", "  anything -1 "},
        {"usescanarea", "maybe", "maybe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeSettingValue(c.name, c.text), c.result) << c.name << " '" << c.text << "'";
    }
}

TEST(NormalizeSettingValue, RejectsWithTheValueAndName) {
    // A setting with a table takes names only, so "2" is refused for TraceLevel although the
    // conversion to text reads it. Numeric settings refuse a minus even in "-0", unlike that
    // conversion, and also trailing blanks and a sign without digits.
    const TextCase cases[] = {
        {"TraceLevel", "Verbose", "Invalid value provided: Verbose for type TraceLevel"},
        {"TraceLevel", "2", "Invalid value provided: 2 for type TraceLevel"},
        {"TraceLevel", " Detailed", "Invalid value provided:  Detailed for type TraceLevel"},
        {"Port", "-1", "Invalid value provided: -1 for type Port"},
        {"Port", "-0", "Invalid value provided: -0 for type Port"},
        {"Port", "4294967296", "Invalid value provided: 4294967296 for type Port"},
        {"Port", "80 ", "Invalid value provided: 80  for type Port"},
        {"Port", "", "Invalid value provided:  for type Port"},
        {"Port", "+", "Invalid value provided: + for type Port"},
    };
    for (const auto& c : cases) {
        try {
            NormalizeSettingValue(c.name, c.text);
            // Reached only if nothing was thrown; the loop then goes on with the next row.
            ADD_FAILURE() << "accepted " << c.name << " '" << c.text << "'";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.result);
        }
    }
}

TEST(SettingIndexes, MapAndNumericSetAnswerByExactName) {
    const auto& map = qel::tools::SettingEnumMap();
    const auto& numeric = qel::tools::NumericSettings();
    const qel::tools::EnumTable* tables = qel::tools::GetEnumTables();

    // Stops the test before the next line would dereference the end iterator.
    ASSERT_NE(qel::tools::FindSettingEnumIndex("UseScanArea"), map.end());
    EXPECT_EQ(qel::tools::FindSettingEnumIndex("UseScanArea")->second, 0u);
    EXPECT_EQ(qel::tools::FindSettingEnumIndex("usescanarea"), map.end());
    EXPECT_EQ(qel::tools::FindSettingEnumIndex("Access")->second, 46u);
    EXPECT_EQ(qel::tools::FindSettingEnumIndex("ActionOnDetect")->second, 82u);
    EXPECT_EQ(qel::tools::FindSettingEnumIndex("Protocol")->second, 28u);
    EXPECT_EQ(qel::tools::FindSettingEnumIndex("PrevTaskState")->second, 6u);
    EXPECT_EQ(qel::tools::FindSettingEnumIndex("SystemDrive")->second, 0u);
    // The exact size makes any added or removed setting show up here; the same holds for the
    // numeric set below.
    EXPECT_EQ(map.size(), 183u);

    // Tables whose values no setting or field prints by name.
    const unsigned int unmapped[] = {9,  12, 19, 23, 25, 35, 47, 53, 66, 76, 79, 80,
                                     81, 83, 84, 85, 86, 89, 90, 91, 92, 93, 94, 95, 96, 97};
    for (const auto& [name, table] : map) {
        // Has to end the test on failure, because the next line uses the number as an index into
        // the tables.
        ASSERT_LT(table, qel::tools::kEnumTableCount) << name;
        EXPECT_FALSE(tables[table].empty()) << name;
        for (unsigned int excluded : unmapped) EXPECT_NE(table, excluded) << name;
        // A setting is either named through a table or plainly numeric, never both.
        EXPECT_EQ(numeric.count(name), 0u) << name;
    }

    EXPECT_EQ(numeric.size(), 24u);
    EXPECT_EQ(numeric.count("Port"), 1u);
    EXPECT_EQ(numeric.count("port"), 0u);
}

TEST(FixedTranslations, MapSevenValuesElseSeven) {
    // Values 1 to 7 move down by one, so 4 becomes 3; 0 and anything above 7 give 7.
    const unsigned int oneBased[][2] = {{0, 7}, {1, 0}, {4, 3}, {6, 5}, {7, 6}, {8, 7}, {4294967295u, 7}};
    for (const auto& c : oneBased) EXPECT_EQ(qel::tools::OneBasedToZeroBased(c[0]), c[1]) << c[0];
    // Values 0 to 6 stay as they are, and everything from 7 up gives 7.
    const unsigned int checked[][2] = {{0, 0}, {1, 1}, {6, 6}, {7, 7}, {8, 7}, {100, 7}};
    for (const auto& c : checked) EXPECT_EQ(qel::tools::CheckedZeroBased(c[0]), c[1]) << c[0];
}

}  // namespace
