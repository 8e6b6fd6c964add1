#pragma once

// Element records of the settings and policy default tables, and the tables themselves,
// built during static initialisation on the C heap and read-only afterwards.

#include <cstdint>

#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace ura::types {

struct FlagNamePairEntry {
    std::uint8_t flag = 0;
    string16_t first;
    string16_t second;
};

struct NamedIntListEntry {
    string16_t name;
    string16_t secondName;
    vector_t<std::int32_t> values;
};

struct NamedFlagEntry {
    std::uint8_t flag = 0;
    string16_t name;
    std::int32_t value = 0;
};

struct NamedEntryList {
    NamedEntryList() = default;
    NamedEntryList(const string16_t& listName, const vector_t<NamedFlagEntry>& listEntries)
        : name(listName), entries(listEntries) {}

    string16_t name;
    vector_t<NamedFlagEntry> entries;
};

namespace defaults {

// {0, "\Everyone", ""}
extern const vector_t<FlagNamePairEntry> FlagNamePairs;
// The schedule default: {"Default", "All", seven times 0x00FFFFFF (every hour of every day)}.
extern const vector_t<NamedIntListEntry> Schedules;
// The rule default: {"\Everyone", [{1, "Default", 1}]}; "Default" names the schedule above.
extern const vector_t<NamedEntryList> Rules;

extern const string16_t NetworkAny;
extern const string16_t NetworkTrusted;
extern const string16_t NetworkLocal;
extern const string16_t NetworkPublic;

}  // namespace defaults

}  // namespace ura::types
