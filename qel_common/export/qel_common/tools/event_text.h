#pragma once

// One product event as text: one "name=value" line per item (format 0), one JSON object
// (format 1) or one line of blank-separated items (format 2).

#include <boost/format.hpp>
#include <ostream>
#include <string>

#include "qel_common/records/event.h"

namespace qel::tools {

enum EventTextFormat : int {
    kEventTextLines = 0,
    kEventTextJson = 1,
    kEventTextOneLine = 2,
};

// Writes as it goes; throws on a value without a name, an unconvertible user name, a date that
// cannot be written, or a format other than 0, 1 and 2 (then before writing anything). A field
// value without a text form is written "<CORRUPTED>". The JSON form is valid JSON whatever the
// event holds.
void PrintEvent(const Event& event, int format, std::ostream& out);

// The text escaped for a JSON string: quote, backslash and every control character; a byte that
// is not part of well-formed UTF-8 becomes \ufffd.
std::string EscapeJsonText(const std::string& text);

// INI text ("[Section]" lines and "key = value" lines) as entries "Section.key" of pattern
// (two placeholders: name, JSON-escaped value), separator between entries (0 for none). A line
// that is no entry becomes an entry of its own text with an empty value. Lines outside a named
// section count as section "Settings", so no entry is ever named like an event item.
std::string SettingsTextToPairs(const std::string& text, char separator, boost::format& pattern);

}  // namespace qel::tools
