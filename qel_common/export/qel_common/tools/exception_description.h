#pragma once

// Readable text for any captured exception, and option values of a command line.

#include <exception>
#include <string>

namespace qel::tools {

// Framework exceptions by their description, boost and standard exceptions by boost's diagnostic
// text, anything else "Unknown exception". p must hold an exception. Never throws for it.
std::string GetExceptionDescription(const std::exception_ptr& p);
// Of the exception being handled.
std::string GetCurrentExceptionDescription();

// Advances position; stores the argument there in value unless it is missing or starts with "--".
bool GetOptionValue(int argc, const char* const* argv, int& position, std::string& value);

}  // namespace qel::tools
