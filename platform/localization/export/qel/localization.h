#pragma once

// The product's message catalogue: command and validation messages by number, in the
// language chosen with SetLocalization. Texts are UTF-8 and keep "%1%"-style placeholders
// (with "%%" for a percent sign) until arguments are put in.

#include <cstdint>
#include <string>
#include <vector>

#include "ura/result.h"

namespace ura {
class ITracer;
}

namespace qel {

using Msg = std::int32_t;

// Language code of the texts that Tr gives, for example "en".
std::string GetLanguage();

// Chooses the catalogue's language from a locale such as "de_DE.UTF-8"; a language without
// texts of its own falls back to "en". charset is accepted for compatibility and unused.
// The tracer may be null. A null locale is refused with 0x80000046 and changes nothing.
ura::result_t SetLocalization(ura::ITracer* tracer, const char* locale, int charset);

namespace TranslationInnards {

// The text of message; flags is reserved and always 0. A number without a text gives
// "Message " and the number.
std::string Tr(Msg message, int flags);

// The text with "%N%" replaced by arguments[N-1] and "%%" by "%"; placeholders without
// an argument stay as written.
std::string Tr(Msg message, int flags, const std::vector<std::string>& arguments);

namespace detail {
// Nesting deeper than this is not expanded; the list comes from the product's service.
constexpr int kMaxArgumentDepth = 16;

template <class ArgumentList>
std::string TrNested(Msg message, int flags, const ArgumentList& arguments, int depth) {
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (const auto& argument : arguments) {
        std::string text;
        if (argument.text) text.assign(argument.text->data(), argument.text->size());
        if (argument.nested && depth < kMaxArgumentDepth)
            text += TrNested(argument.nested->message, flags, argument.nested->arguments, depth + 1);
        texts.push_back(std::move(text));
    }
    return Tr(message, flags, texts);
}
}  // namespace detail

// The text with a list of message arguments (qel::TrArgument): each argument's text, followed
// by its nested message translated with the nested arguments; an argument with neither is empty.
template <class ArgumentList>
std::string Tr(Msg message, int flags, const ArgumentList& arguments) {
    return detail::TrNested(message, flags, arguments, 0);
}

}  // namespace TranslationInnards

}  // namespace qel
