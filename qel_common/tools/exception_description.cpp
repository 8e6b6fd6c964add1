/*
 * Turns exceptions into printable text and fetches the value that follows a command-line option.
 */
#include "qel_common/tools/exception_description.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include "ura/exceptions/exceptions.h"
#include "ura/text/conversions.h"

namespace qel::tools {

std::string GetExceptionDescription(const std::exception_ptr& p) {
    if (!p) return "Unknown exception";
    try {
        // The outer handlers also catch what the inner ones throw, such as a failed text
        // conversion, so a description is still returned.
        try {
            std::rethrow_exception(p);
        } catch (const ura::Exception& e) {
            return ura::text::ConvertUtf16ToMultibyte(e.GetDescription());
        } catch (const boost::exception& e) {
            return boost::diagnostic_information(e, true);
        }
    } catch (const std::exception& e) {
        try {
            return boost::diagnostic_information(e, true);
        } catch (...) {
            return "Unknown exception";
        }
    } catch (...) {
        return "Unknown exception";
    }
}

std::string GetCurrentExceptionDescription() { return GetExceptionDescription(std::current_exception()); }

// position advances even when false is returned, and value is then left as it was. An argument
// starting with "--" counts as the next option, while "-5" is accepted as a value.
bool GetOptionValue(int argc, const char* const* argv, int& position, std::string& value) {
    ++position;
    if (position >= argc) return false;
    const char* argument = argv[position];
    if (argument[0] == '-' && argument[1] == '-') return false;
    value = argument;
    return true;
}

}  // namespace qel::tools
