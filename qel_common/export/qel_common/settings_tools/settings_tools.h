#pragma once

// Settings change files in INI form: list item names, credential masking, the line reader
// and the file loader.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "qel_common/records/app_settings.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"

namespace qel {

// A file path in the platform's file-name encoding.
using NativePath = std::string;

}  // namespace qel

namespace qel::tools {

// Longest settings line, in bytes after trimming.
constexpr std::size_t kMaxSettingsLineLength = 4096;
// Most bytes of change names one file may give: each change repeats its section or all its
// levels' names, so a few kilobytes could otherwise ask for gigabytes.
constexpr std::size_t kMaxChangeNamesSize = 16 * 1024 * 1024;

// Largest change file read at all; a larger one is refused before it is parsed.
constexpr std::uint64_t kMaxChangeFileSize = 16 * 1024 * 1024;
// What reading a change file may always hold at once, however small the file: its change names
// may come to kMaxChangeNamesSize. Beyond this a file may cost three times its size.
constexpr std::uint64_t kMinChangeFileWork = 24 * 1024 * 1024;

extern const std::string kArrayItemPrefix;     // "item_"
extern const std::string kFirstArrayItemName;  // "item_0000"

// "item_" followed by a whole int in base 10 (leading blanks and a sign allowed).
bool IsArrayItemName(const std::string& name);
// "item_%04d" of the number after the first five characters plus one; item_0000 when
// there is no number there. Never throws.
std::string NextArrayItemName(const std::string& name);

// Credentials replaced by "***": for each "@", when the text from the start (or from the end of
// the last "://" before it) to that "@" holds a ":", what lies between the first such ":" and
// the "@" is hidden. So "u:p@h" shows as "u:***@h", with or without a port.
std::string MaskCredentials(const std::string& line);
// Whether a setting's name or a file's key names the proxy setting, which can hold a password:
// its last dotted name is ProxyServer in any letter case, whatever blanks (no-break spaces
// included), single or double quotes or byte-order mark a file puts around it.
bool IsProxySettingName(std::string_view name);
// What the traces show of a setting's value: "***" for the proxy setting (its password may hold
// what MaskCredentials takes for a scheme), any other value through MaskCredentials. A proxy key
// after a CR, LF, VT or FF inside the value (a file whose lines end in CR alone) shows as the key
// and "=***", nothing after it.
std::string TracedSettingValue(std::string_view name, const std::string& value);
// What the traces show of a setting's name: the name, but for a proxy key that its section's
// line held after the "]" or a line break (a section line that ended in CR alone), shown up to
// the key and "=***".
std::string TracedSettingName(std::string_view name);
// What the traces show of text that could not be read as a setting: "***" for everything before
// its last "@" (it may be the rest of a proxy address split or cut short), the rest through
// MaskCredentials; a proxy key after a line break inside it as the key and "=***".
std::string MaskRejectedText(const std::string& text);
// What the traces show of a trimmed settings line: a proxy setting's key line as the key and
// "=***" whatever its value, a line with no key that is no section through MaskRejectedText, any
// other line through MaskCredentials; a proxy key after a line break inside the line, after the
// "]" of a section line or after a stray "=" that begins the line, as the key and "=***",
// nothing after it.
std::string MaskSettingsLine(const std::string& line);

// Appends one change per key line of the stream; sections prefix the keys. Throws
// std::out_of_range for an over-long line, InvalidKeyValueException for a line without a key
// and std::length_error once the names it appended pass kMaxChangeNamesSize; the changes read
// before stay. tracer may be null. A line without a key that follows a proxy key line (blank
// and section lines between) is the rest of its value: traced as "***", and its exception's text
// is "***".
void ReadIniImpl(ura::ITracer* tracer, std::istream& stream, std::string section,
                 qel::settings::SettingsChangeList& list);

// Reads an INI change file into list and sets clearNodes. 0; the path check's failure;
// 0x8000004B (nothing changed) when it cannot be opened or read, is larger than
// kMaxChangeFileSize, or its changes would hold more than three times its size (and more than
// kMinChangeFileWork); 0x8000005D (nothing changed) when it is no regular file; 0x80000310 when
// a line is rejected (the changes before it stay).
ura::result_t LoadChangeList(ura::IServiceLocator* locator, const qel::NativePath& path,
                             qel::settings::SettingsChangeList& list);

}  // namespace qel::tools
