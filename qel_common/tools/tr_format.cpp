/*
 * Fills one argument into a translated message with boost::format. The three overloads share the
 * Format template, which turns any exception inside its try block, such as a malformed text, into
 * a fixed fallback string.
 */
#include "qel_common/tools/tr_format.h"

#include <boost/format.hpp>

namespace qel {

namespace {

template <typename Argument>
std::string Format(Msg message, Argument argument) {
    static const std::string fallback = "7b3c8d00-7a6d-4291-bc54-7c8a3bfbdbfe";
    try {
        boost::format format(TranslationInnards::Tr(message, 0));
        // Surplus arguments are not an error: texts without a placeholder drop it.
        format.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
        format % argument;
        return format.str();
    } catch (...) {
        return fallback;
    }
}

}  // namespace

std::string TrFormat(Msg message, const std::string& argument) {
    // The explicit reference type avoids a copy of the string, which would be made outside the try
    // block.
    return Format<const std::string&>(message, argument);
}

std::string TrFormat(Msg message, const char* argument) {
    return Format(message, argument ? argument : "");
}

std::string TrFormat(Msg message, std::int32_t argument) {
    return Format(message, argument);
}

}  // namespace qel
