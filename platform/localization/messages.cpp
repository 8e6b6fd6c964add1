#include "messages.h"

#include <algorithm>
#include <iterator>

namespace qel::localization {
namespace {

struct Message {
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

constexpr bool SortedByNumber() {
    for (std::size_t i = 1; i < std::size(kEnglish); ++i)
        if (kEnglish[i - 1].number >= kEnglish[i].number) return false;
    return true;
}
static_assert(SortedByNumber(), "keep the message table sorted by number, each number once");

}  // namespace

bool HasLanguage(std::string_view language) { return language == "en"; }

std::string_view FindMessage(std::string_view language, Msg message) {
    if (!HasLanguage(language)) return {};
    auto it = std::lower_bound(std::begin(kEnglish), std::end(kEnglish), message,
                               [](const Message& m, Msg n) { return m.number < n; });
    if (it == std::end(kEnglish) || it->number != message) return {};
    return it->text;
}

}  // namespace qel::localization
