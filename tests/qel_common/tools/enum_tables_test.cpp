/*
 * Checks the tables that the enumeration converters search: their sizes, their ascending unsigned
 * order, and lookups by name and by value. ExpectEveryEntryFound sweeps all tables and is reused
 * under different process locales. A failed name search returns NameEnd and a failed value search
 * returns end, so a result must be compared with the end that belongs to its search. The tables
 * are shared by the whole process, and repeated or concurrent calls to GetEnumTables have to
 * return the same pointer.
 */
#include "qel_common/tools/enum_tables.h"

#include <atomic>
#include <cctype>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel_common/tools/enum_converters.h"

namespace {

using qel::tools::EnumTable;
using qel::tools::GetEnumTables;
using qel::tools::kEnumTableCount;

// Range arithmetic gives the same spelling whichever locale is installed, which the locale test
// relies on: there, only the lookup itself may be affected.
std::string ToLowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string ToUpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Checks every name of every table is found in any case, and every value by search.
void ExpectEveryEntryFound() {
    const EnumTable* tables = GetEnumTables();
    for (std::size_t t = 0; t < kEnumTableCount; ++t) {
        const EnumTable& table = tables[t];
        for (const auto& entry : table) {
            for (const std::string& name : {entry.name, ToLowerAscii(entry.name), ToUpperAscii(entry.name)}) {
                const auto found = table.FindByName(name);
                // Must be an assertion, because the next line dereferences the result. It leaves
                // this helper only, and the calling test goes on.
                ASSERT_NE(found, table.NameEnd()) << "table " << t << " name " << name;
                EXPECT_EQ(found->value, entry.value) << "table " << t << " name " << name;
            }
            const auto byValue = table.FindByValue(entry.value);
            ASSERT_NE(byValue, table.end()) << "table " << t << " value " << entry.value;
            // Comparing the name as well proves that the value leads back to this very entry.
            EXPECT_EQ(byValue->name, entry.name);
        }
    }
}

// Entry counts of every table by index; a name lost to a case clash or a
// mistyped list shows up here. Table 23 has no enumeration.
TEST(EnumRegistry, TableSizesMatchTheEnumerations) {
    // The position in the list is the table index: index 11 holds 251 entries, index 12 holds 188
    // and index 23 none. If tables are added without extending the list, the missing sizes count
    // as 0, so a new table that has entries is reported.
    const std::size_t expected[kEnumTableCount] = {
        2, 6, 4, 10, 4, 5, 8, 5, 6, 3, 3, 251, 188, 4, 2, 4, 14, 20, 8, 4, 5, 16, 3, 0, 15,
        2, 2, 6, 7, 7, 2, 7, 3, 10, 3, 3, 3, 2, 5, 3, 2, 3, 2, 5, 2, 2, 2, 2, 2, 2,
        20, 3, 3, 3, 3, 4, 3, 2, 2, 22, 11, 2, 3, 2, 2, 3, 2, 2, 10, 2, 2, 6, 4, 36, 8,
        3, 2, 2, 6, 2, 7, 5, 2, 3, 2, 1, 3, 4, 3, 5, 2, 2, 2, 5, 5, 10, 1, 1};
    const EnumTable* tables = GetEnumTables();
    for (std::size_t t = 0; t < kEnumTableCount; ++t) {
        EXPECT_EQ(tables[t].size(), expected[t]) << "table " << t;
    }
    // A second call must hand out the tables already built, not a new set.
    EXPECT_EQ(GetEnumTables(), tables);
}

// Value searches need ascending unsigned order; FindByName must reach every entry.
TEST(EnumRegistry, SequenceAscendsAndEveryEntryIsFound) {
    const EnumTable* tables = GetEnumTables();
    for (std::size_t t = 0; t < kEnumTableCount; ++t) {
        for (std::size_t i = 1; i < tables[t].size(); ++i) {
            // Strictly less, so a repeated value fails too. The casts matter for -1, which is the
            // largest number when unsigned but would come first when signed.
            EXPECT_LT(static_cast<std::uint32_t>(tables[t][i - 1].value),
                      static_cast<std::uint32_t>(tables[t][i].value))
                << "table " << t << " position " << i;
        }
    }
    ExpectEveryEntryFound();
}

TEST(EnumRegistry, FindByNameMatchesWholeNameOnly) {
    const EnumTable& boolean = GetEnumTables()[0];
    for (const char* yes : {"Yes", "YES", "yes", "yEs"}) {
        const auto found = boolean.FindByName(yes);
        ASSERT_NE(found, boolean.NameEnd()) << yes;
        EXPECT_EQ(found->value, 1);
    }
    // "Ye" and "Yess" rule out prefix matches in either direction, and the spaced forms rule out
    // trimming.
    for (const char* absent : {"Ye", " Yes", "Yes ", "Yess", "", "1"}) {
        EXPECT_EQ(boolean.FindByName(absent), boolean.NameEnd()) << '"' << absent << '"';
    }
}

TEST(EnumRegistry, ValueSearchRejectsGapsAndEnds) {
    const EnumTable* tables = GetEnumTables();
    const EnumTable& protocol = tables[28];  // 0, 1, 2, 6, 17, 47, 58
    // LowerBound gives the first entry not below the value, so 5 lands on 6. FindByValue must then
    // compare the values and report 5 as absent.
    EXPECT_EQ(protocol.LowerBound(5)->value, 6);
    EXPECT_EQ(protocol.FindByValue(5), protocol.end());
    EXPECT_EQ(protocol.LowerBound(59), protocol.end());
    EXPECT_EQ(protocol.FindByValue(6)->name, "TCP");

    const EnumTable& role = tables[53];  // 1, 2, 3
    // A value below the first entry makes LowerBound return a valid position, so a result other
    // than end does not mean the value was found.
    EXPECT_EQ(role.LowerBound(0), role.begin());
    EXPECT_EQ(role.FindByValue(0), role.end());

    const EnumTable& siem = tables[85];  // one entry
    EXPECT_EQ(siem.FindByValue(0)->name, "Syslog");
    EXPECT_EQ(siem.FindByValue(1), siem.end());
    // As an unsigned number -1 lies beyond the single entry 0, so the search runs off the end.
    EXPECT_EQ(siem.FindByValue(-1), siem.end());

    // The all-ones value sorts last as an unsigned number.
    const EnumTable& content = tables[73];
    EXPECT_EQ(content[content.size() - 1].name, "Any");
    EXPECT_EQ(content.FindByValue(-1)->name, "Any");
    EXPECT_EQ(content.FindByValue(203)->name, "GenerativeAITools");
    EXPECT_EQ(content.FindByValue(2), content.end());

    const EnumTable& unused = tables[23];
    EXPECT_TRUE(unused.empty());
    EXPECT_EQ(unused.FindByValue(0), unused.end());
    // "Any" is a name in table 73, but a search stays within its own table and finds nothing in an
    // empty one.
    EXPECT_EQ(unused.FindByName("Any"), unused.NameEnd());
}

// A later entry equal to an earlier one ignoring case is not admitted.
TEST(EnumTable, DropsNamesThatClashIgnoringCase) {
    EnumTable table;
    EXPECT_TRUE(table.Insert({0, "Block"}));
    // The refused entry must leave no trace in either search order: the size counts two entries,
    // "block" still gives 0, and the value 1 is absent.
    EXPECT_FALSE(table.Insert({1, "BLOCK"}));
    // Sharing a prefix is not a clash, so a longer name is admitted.
    EXPECT_TRUE(table.Insert({2, "Blocked"}));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.FindByName("block")->value, 0);
    EXPECT_EQ(table.FindByValue(1), table.end());
}

// Folds 'i' and 'I' the Turkish way (dotted and dotless capitals in ISO 8859-9).
class TurkishCtype : public std::ctype<char> {
protected:
    // Only the letter i deviates; other characters take the base class folding, so a failure
    // points at the Turkish rule.
    char do_toupper(char c) const override {
        if (c == 'i') return '\xDD';
        return std::ctype<char>::do_toupper(c);
    }
    // std::ctype has separate virtual functions for single characters and for ranges. Without the
    // range overrides, code that folds a whole buffer could bypass the Turkish rule.
    const char* do_toupper(char* low, const char* high) const override {
        for (; low != high; ++low) *low = do_toupper(*low);
        return high;
    }
    char do_tolower(char c) const override {
        if (c == 'I') return '\xFD';
        return std::ctype<char>::do_tolower(c);
    }
    const char* do_tolower(char* low, const char* high) const override {
        for (; low != high; ++low) *low = do_tolower(*low);
        return high;
    }
};

class GlobalLocaleGuard {
public:
    // std::locale::global installs the new locale and returns the one it replaces, which is kept
    // for the destructor. The restore therefore also happens when an assertion leaves the test
    // early.
    explicit GlobalLocaleGuard(const std::locale& replacement) : m_previous(std::locale::global(replacement)) {}
    ~GlobalLocaleGuard() { std::locale::global(m_previous); }

private:
    std::locale m_previous;
};

// Name lookups must not depend on the process locale, whether it changes before
// the tables are built or after.
TEST(EnumRegistry, LookupsIgnoreTheProcessLocale) {
    {
        // The locale takes ownership of the facet and deletes it with its last user, so the plain
        // new needs no delete.
        GlobalLocaleGuard turkish(std::locale(std::locale::classic(), new TurkishCtype));
        // Proves that the Turkish folding is really in force; otherwise the lookups below would
        // pass without testing anything.
        ASSERT_NE(std::use_facet<std::ctype<char>>(std::locale()).toupper('i'), 'I');
        // The name contains several i's. Folding through the global locale would turn them into
        // '\xDD', which differs from 'I', and the lookup would fail.
        EXPECT_EQ(qel::tools::StringToEnum<qel::types::EventName::Type>("integritycheckfailed"),
                  qel::types::EventName::IntegrityCheckFailed);
        EXPECT_EQ(qel::tools::StringToEnum<qel::types::EventName::Type>("INTEGRITYCHECKFAILED"),
                  qel::types::EventName::IntegrityCheckFailed);
        EXPECT_TRUE(qel::tools::StringToEnum<bool>("yes"));
        ExpectEveryEntryFound();
    }
    // The guard has restored the earlier locale here, so tables already used under Turkish rules
    // must still work without them; the next step covers the opposite change.
    ExpectEveryEntryFound();
    GlobalLocaleGuard turkishAgain(std::locale(std::locale::classic(), new TurkishCtype));
    ExpectEveryEntryFound();
}

// Each test runs in its own process, so this is the first build of the tables.
TEST(EnumRegistry, ConcurrentFirstCallsShareOneRegistry) {
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    // Sized in advance so that each thread writes only its own element and no lock is needed.
    std::vector<const EnumTable*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while threads run; the shared
        // objects are captured by reference and outlive the joins below.
        threads.emplace_back([&, i] {
            // Threads report in and then spin until all four have arrived, so that their first
            // calls to GetEnumTables overlap as closely as possible.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            seen[i] = GetEnumTables();
            EXPECT_EQ(qel::tools::StringToEnum<qel::types::TaskState::Type>("stopped"), qel::types::TaskState::Stopped);
        });
    }
    // Joining first makes the threads' writes to seen visible before they are read.
    for (auto& thread : threads) thread.join();
    for (const EnumTable* tables : seen) {
        EXPECT_EQ(tables, GetEnumTables());
    }
    // The full entry count shows that the overlapping calls neither lost nor repeated entries in
    // this table.
    EXPECT_EQ(GetEnumTables()[11].size(), 251u);
}

}  // namespace
