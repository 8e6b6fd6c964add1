#pragma once

// The one escape for text that comes from outside the program (file names, paths, threat,
// host and device names) before it is shown. It works on code points, so a multi-byte
// character is never split:
//   U+0007..U+000D  "\a" "\b" "\t" "\n" "\v" "\f" "\r"
//   other C0 controls and U+007F  "\xHH"
//   C1 controls U+0080..U+009F, the line and paragraph separators U+2028..U+2029, and the
//   bidirectional and format controls U+061C, U+200E..U+200F, U+202A..U+202E,
//   U+2066..U+2069  "\u{HHHH}"
// Everything else is copied. A crafted name cannot break a line, hide its end or reorder
// what follows it (an "exe.txt" that shows as "txt.exe").

#include <QString>
#include <string>
#include <string_view>

namespace qel::tools {

// UTF-8 in and out; a byte that starts no valid sequence becomes "\xHH".
std::string EscapeOutsideText(std::string_view utf8);

// A lone surrogate becomes "\u{HHHH}".
QString EscapeOutsideText(const QString& text);

}  // namespace qel::tools
