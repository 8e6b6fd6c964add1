#pragma once

// Catalogue messages for remote actions: plain lookup, one argument put in (TrFormat, shared
// with the rest of the program), the service's validation messages joined into one text, and
// the result codes the product explains with a message of its own.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "qel/localization.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/tools/tr_format.h"

namespace qel {

// The catalogue's text of message; whatever the catalogue raises passes through.
std::string Tr(Msg message);

}  // namespace qel

namespace qel::remote_actions {

// Each message translated with its own arguments, in list order, a newline before every one
// but the first unless the text so far is empty (so empty leading translations leave no blank
// line). Never throws: when the text cannot be built the result is
// "d5a4a825-b86a-48f0-b275-9c21d312294f".
std::string JoinValidationMessages(const ValidationMessages& messages) noexcept;

namespace detail {
// The joining rule over any translation of one message; the one above uses the catalogue.
std::string JoinTranslated(const ValidationMessages& messages,
                           const std::function<std::string(const TranslatedMessage&)>& translate) noexcept;
}  // namespace detail

// Result code (as a signed 32-bit value) to a message that takes no argument.
extern const std::unordered_map<std::int32_t, Msg> ResultToMsg;
// Result code to a message that takes the code itself as its one argument.
extern const std::unordered_map<std::int32_t, Msg> ResultToMsgWithCode;

}  // namespace qel::remote_actions
