/*
 * Builds the default tables once, during static initialisation, each from a single entry handed to
 * the vector by pointer and count. The definitions initialise from top to bottom, but initialisers
 * in other source files may run earlier and must not read them.
 */
#include "ura/types/default_tables.h"

namespace ura::types::defaults {

namespace {

vector_t<FlagNamePairEntry> MakeFlagNamePairs() {
    const FlagNamePairEntry entry{0, string16_t(u"\\Everyone"), string16_t()};
    return vector_t<FlagNamePairEntry>(&entry, 1);
}

vector_t<NamedIntListEntry> MakeSchedules() {
    // 0x00FFFFFF sets the low 24 bits, one per hour; the seven elements are the days.
    static const std::int32_t kEveryHour[7] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
                                               0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
    const NamedIntListEntry entry{string16_t(u"Default"), string16_t(u"All"), vector_t<std::int32_t>(kEveryHour, 7)};
    return vector_t<NamedIntListEntry>(&entry, 1);
}

vector_t<NamedEntryList> MakeRules() {
    // This name must stay equal to the one in MakeSchedules, or the rule names no default
    // schedule.
    const NamedFlagEntry flagEntry{1, string16_t(u"Default"), 1};
    const NamedEntryList list(string16_t(u"\\Everyone"), vector_t<NamedFlagEntry>(&flagEntry, 1));
    return vector_t<NamedEntryList>(&list, 1);
}

}  // namespace

const vector_t<FlagNamePairEntry> FlagNamePairs = MakeFlagNamePairs();
const vector_t<NamedIntListEntry> Schedules = MakeSchedules();
const vector_t<NamedEntryList> Rules = MakeRules();

const string16_t NetworkAny(u"Any");
const string16_t NetworkTrusted(u"Trusted");
const string16_t NetworkLocal(u"Local");
const string16_t NetworkPublic(u"Public");

}  // namespace ura::types::defaults
