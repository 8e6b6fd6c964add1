/*
 * Holds the message texts in tables fixed at compile time and finds them by binary search.
 * FindMessage first looks for a text of the number's own, then for the number among the result
 * messages that share one generic text, and otherwise returns an empty view. Both searches rely on
 * sorted tables, which the static_asserts enforce during the build.
 */
#include "messages.h"

#include <algorithm>
#include <iterator>

namespace qel::localization {
namespace {

struct Message {
    // The search key; it must be unique and rising through the table.
    Msg number;
    std::string_view text;
};

// English texts, sorted by number. Placeholders are boost.format positions ("%1%").
constexpr Message kEnglish[] = {
    {6, "The operation failed with error %1%."},
    {78, "The value of the setting \"%1%\" is longer than %2% characters."},
    {116, "No settings file and no setting to change were given."},
    {121, "Cannot read settings from the file \"%1%\"."},
    {272, "The settings file cannot be examined or is not a regular file."},
    {354, "Cannot open the file \"%1%\" for writing."},
    {368, "Unknown user role \"%1%\"."},
    {373, "Invalid identifier: it must begin with a letter or \"_\" and hold only letters, digits and \"_\"."},
    {379, "Cannot parse the value \"%1%\" of the setting \"%2%\"."},
    {895, "A task identifier must not begin with 0."},
    {896, "A task identifier has at most 19 digits."},
    {930, "The operation failed with result %1%."},
    {939, "Invalid setting: %1%."},
    {960, "A task identifier holds digits only."},
    {1085, "The statement of the cloud reputation network has not been accepted. Read it in %1%."},
};

// Uses >= and not >, so a repeated number is rejected as well as a wrong order.
constexpr bool SortedByNumber() {
    for (std::size_t i = 1; i < std::size(kEnglish); ++i)
        if (kEnglish[i - 1].number >= kEnglish[i].number) return false;
    return true;
}
static_assert(SortedByNumber(), "keep the message table sorted by number, each number once");

// Messages that explain a result code of the product's service. The stand-in has no wording of
// its own for them, so they share one generic text.
constexpr Msg kResultMessages[] = {
    1,   2,   3,   4,   5,   70,  82,  83,  84,  122, 152, 153, 154, 156, 157, 158, 159, 160, 161, 198,  219,
    220, 257, 258, 263, 294, 306, 310, 311, 312, 337, 340, 341, 342, 343, 344, 345, 349, 356, 370, 375,  388,
    389, 390, 391, 392, 393, 394, 653, 684, 686, 689, 690, 691, 729, 730, 734, 745, 746, 757, 763, 764,  768,
    792, 793, 796, 797, 798, 840, 874, 884, 888, 920, 922, 923, 924, 941, 942, 943, 954, 955, 957, 1079,
};

// The same check for the second table, since binary_search could miss numbers in an unsorted list.
constexpr bool ResultMessagesSorted() {
    for (std::size_t i = 1; i < std::size(kResultMessages); ++i)
        if (kResultMessages[i - 1] >= kResultMessages[i]) return false;
    return true;
}
static_assert(ResultMessagesSorted(), "keep the result messages sorted by number, each number once");

constexpr std::string_view kResultMessageText = "The product's service could not complete the operation.";

}  // namespace

// An exact comparison: "EN" or "en_US" does not match, so callers must pass the bare lower-case
// code.
bool HasLanguage(std::string_view language) {
    return language == "en";
}

std::string_view FindMessage(std::string_view language, Msg message) {
    if (!HasLanguage(language)) return {};
    // lower_bound gives the first entry not below message, so the number must still be compared.
    // For 122 it stops at 272, which differs, and the second table supplies the generic text; for
    // 100 it stops at 116, and as neither table has 100 the result is empty.
    auto it = std::lower_bound(std::begin(kEnglish), std::end(kEnglish), message,
                               [](const Message& m, Msg n) { return m.number < n; });
    if (it != std::end(kEnglish) && it->number == message) return it->text;
    if (std::binary_search(std::begin(kResultMessages), std::end(kResultMessages), message)) return kResultMessageText;
    return {};
}

}  // namespace qel::localization
