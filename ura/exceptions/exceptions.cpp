/*
 * Builds the UTF-16 descriptions of the framework exceptions and stores result codes in the shared
 * record. The ResultCodeException constructors write "ura.result" there, and GetDescription reads
 * it back through get_exception_result rather than from a member, so a later replacement of the
 * property shows in the text.
 */
#include "ura/exceptions/exceptions.h"

#include <cstring>
#include <typeinfo>

#include "ura/exceptions/append_integer.h"
#include "ura/exceptions/report.h"

namespace ura {

types::string16_t Exception::GetDescription() const { return m_message; }

void Exception::append_message(const char* text) {
    if (!text) return;
    const std::size_t length = std::strlen(text);
    if (length == 0) return;
    // The classic locale widens only ASCII to a character inside Unicode.
    for (std::size_t i = 0; i < length; ++i) {
        // The whole text is checked before the message grows, so a rejected one leaves it
        // unchanged.
        if (static_cast<unsigned char>(text[i]) >= 0x80) throw std::bad_cast();
    }
    const std::size_t old = m_message.size();
    m_message.resize(old + length);
    for (std::size_t i = 0; i < length; ++i) m_message[old + i] = static_cast<char16_t>(text[i]);
}

ResultCodeException::ResultCodeException(source_location where, result_t code, types::string16_t message)
    : ResultCodeException(where, code, "", std::move(message)) {}

ResultCodeException::ResultCodeException(source_location where, result_t code, const char* narrowMessage,
                                         types::string16_t message)
    : ExceptionBase(where, std::move(message)) {
    attach_record(narrowMessage);
    set_error_info(result_info{code});
}

ResultCodeException::ResultCodeException(result_t code) : ExceptionBase(source_location{"", 0}) {
    attach_record("");
    add_property(record()->properties, "ura.result", 10, &code, result_info::traits::kind_id);
}

types::string16_t ResultCodeException::GetDescription() const {
    types::string16_t text(message().get_allocator());
    if (!message().empty()) {
        text.append(message());
        text.append(u": ");
    }
    text.append(u"0x");
    const result_t code = detail::get_exception_result(*this);
    // The flags stay 0 because "0x" is already appended. A negative code prints as its 32-bit
    // two's complement, which fills the eight digits.
    text::detail::append_integer(text, text::detail::format_spec{8, 16, -1, 1, u'0', 0}, code);
    text.append(u" (");
    const std::string_view name = GetResultName(code);
    for (char c : name) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    text.append(u")");
    return text;
}

}  // namespace ura
