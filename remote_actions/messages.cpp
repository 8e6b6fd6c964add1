/*
 * Turns message ids into catalogue text and holds the tables that link result codes to such ids.
 * JoinValidationMessages wraps the catalogue lookup in a callable and hands it to JoinTranslated,
 * which does the joining and turns failures into a fallback text. Both tables are filled by
 * MakeMap during static initialization, so static initializers in other source files must not rely
 * on their contents.
 */
#include "remote_actions/messages.h"

#include <initializer_list>

namespace qel {

std::string Tr(Msg message) {
    return TranslationInnards::Tr(message, 0);
}

}  // namespace qel

namespace qel::remote_actions {

namespace detail {

// An empty list gives an empty text. A failure part way discards what was joined so far; this
// includes the std::bad_function_call that an empty translate raises at the first message.
std::string JoinTranslated(const ValidationMessages& messages,
                           const std::function<std::string(const TranslatedMessage&)>& translate) noexcept {
    try {
        std::string text;
        bool first = true;
        for (const TranslatedMessage& entry : messages) {
            const std::string translated = translate(entry);
            // Translations "", "a", "", "b" join to "a\n\nb": the leading empty one adds nothing,
            // the later one leaves a blank line.
            if (!first && !text.empty()) text += '\n';
            text += translated;
            first = false;
        }
        return text;
    } catch (...) {
        // Memory, or a catalogue that raises although it should not: the caller still gets a text.
        try {
            // Making this string may need memory too, hence the inner try: an exception leaving a
            // noexcept function would end the program.
            return "d5a4a825-b86a-48f0-b275-9c21d312294f";
        } catch (...) {
            return std::string();
        }
    }
}

}  // namespace detail

std::string JoinValidationMessages(const ValidationMessages& messages) noexcept {
    try {
        return detail::JoinTranslated(messages, [](const TranslatedMessage& entry) {
            return TranslationInnards::Tr(entry.message, 0, entry.arguments);
        });
    } catch (...) {
        // Only the std::function holding the lambda could fail to be made.
        return std::string();
    }
}

namespace {

// The code is unsigned so that the tables can spell values above 0x7FFFFFFF in braces, where a
// signed field would make them narrowing errors.
struct CodeMessage {
    std::uint32_t code;
    Msg message;
};

// Keys are stored signed: 0x80000051 becomes -2147483567, so lookups need the signed form of a
// code.
std::unordered_map<std::int32_t, Msg> MakeMap(std::initializer_list<CodeMessage> pairs) {
    std::unordered_map<std::int32_t, Msg> map;
    // emplace keeps the first of two pairs with one code.
    for (const CodeMessage& pair : pairs) map.emplace(static_cast<std::int32_t>(pair.code), pair.message);
    return map;
}

}  // namespace

const std::unordered_map<std::int32_t, Msg> ResultToMsg = MakeMap({
    {0x20410001, 306},  {0x204C0001, 258}, {0x204C0002, 337}, {0x204C0003, 388}, {0x204C0004, 82},  {0x204C0005, 84},
    {0x80000051, 1079}, {0xA0430001, 370}, {0xA0430002, 356}, {0xA0430003, 375}, {0xA0430005, 220}, {0xA0430006, 263},
    {0xA0430007, 920},  {0xA0430008, 746}, {0xA0440192, 757}, {0xA0440198, 792}, {0xA0450003, 349}, {0xA0450004, 83},
    {0xA0450005, 691},  {0xA0450006, 957}, {0xA0450007, 955}, {0xA0450008, 311}, {0xA0450009, 4},   {0xA045000A, 941},
    {0xA045000B, 258},  {0xA045000C, 1},   {0xA045000E, 2},   {0xA045000F, 768}, {0xA0450010, 764}, {0xA0450011, 689},
    {0xA0450012, 3},    {0xA0450017, 684}, {0xA0450018, 340}, {0xA0450019, 690}, {0xA045001A, 342}, {0xA045001B, 258},
    {0xA045001C, 5},    {0xA045001E, 942}, {0xA045001F, 943}, {0xA0450020, 884}, {0xA0450022, 341}, {0xA0450023, 922},
    {0xA0450065, 797},  {0xA0450066, 798}, {0xA0450067, 796}, {0xA0460002, 341}, {0xA0460003, 349}, {0xA0460004, 344},
    {0xA0460005, 345},  {0xA0460007, 745}, {0xA04C0001, 258}, {0xA04C0002, 311}, {0xA04C0003, 83},  {0xA04C0004, 258},
    {0xA04C0005, 312},  {0xA04C0006, 389}, {0xA04C0008, 343}, {0xA04C0009, 258}, {0xA04C000A, 152}, {0xA04C000B, 157},
    {0xA04C000C, 161},  {0xA04C000D, 258}, {0xA04C000E, 349}, {0xA04C000F, 156}, {0xA04C0010, 154}, {0xA04C0011, 258},
    {0xA04C0012, 391},  {0xA04C0013, 392}, {0xA04C0014, 924}, {0xA04C0015, 257}, {0xA04C0016, 840}, {0xA04C0017, 954},
    {0xA04C0018, 763},  {0xA04C0019, 888}, {0xA04C001A, 82},  {0xA04C001B, 219}, {0xA04C001C, 874}, {0xA04C001D, 734},
    {0xA04C001E, 729},  {0xA04C001F, 730}, {0xA04C0020, 153}, {0xA04C0021, 393}, {0xA04C0022, 160}, {0xA04C0023, 394},
    {0xA04C0024, 390},  {0xA04C0025, 294}, {0xA04C0027, 653}, {0xA04C0029, 793}, {0xA04C002A, 923}, {0xA04C002B, 122},
    {0xA04C002C, 158},  {0xA04C002D, 159}, {0xAD280003, 310}, {0xAD280005, 684}, {0xAD280007, 70},  {0xAD280008, 686},
    {0xAD28004F, 198},
});

// Some codes, such as 0xA0460002, are also in ResultToMsg (341 there, 6 here), so for a caller
// using both tables the lookup order decides the message.
const std::unordered_map<std::int32_t, Msg> ResultToMsgWithCode = MakeMap({
    {0xA0460009, 6},
    {0xA0460002, 6},
    {0xA0460004, 6},
    {0xA0460005, 6},
    {0xA0460006, 6},
    {0xA0460007, 6},
    {0xA0460009, 6},
    {0xA046000A, 6},
    {0xA046000B, 6},
    {0xA046000C, 6},
});

}  // namespace qel::remote_actions
