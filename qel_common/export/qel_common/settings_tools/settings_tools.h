#pragma once

// Settings change files in INI form: list item names, credential masking, the line reader
// and the file loader.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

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
// Whether a setting's name or a file's key names the proxy setting, which can hold a password,
// or a level under it: its letters, every other character dropped and letter case folded, hold
// "proxyserver". Quotes of any kind, comment marks, blanks of any width, invisible characters,
// digits and dots make no other setting of it. Latin letters count in their ASCII, full-width
// and diacritic forms (Latin-1 and Latin Extended-A); other characters, letters of other
// scripts included, are dropped.
bool IsProxySettingName(std::string_view name);
// What the traces show of a setting's value: "***" for the proxy setting and all under it (its
// password may hold what MaskCredentials takes for a scheme), any other value through
// MaskCredentials. A proxy key on a line after a CR, LF, VT or FF inside the value (a file whose
// lines end in CR alone), read under the levels of the name, hides all after it.
std::string TracedSettingValue(std::string_view name, const std::string& value);
// What the traces show of a setting's name: the name, but for a proxy name with anything after
// its letters that can begin a level or a value under it (".", "=", ":", "@", "/" or a line
// break), shown up to that character and "***".
std::string TracedSettingName(std::string_view name);
// What the traces show of text that could not be read as a setting: "***" for everything before
// its last "@" (it may be the rest of a proxy address split or cut short), the rest through
// MaskCredentials; a proxy key on a line after a line break inside it hides all after it.
std::string MaskRejectedText(const std::string& text);
// What the traces show of a trimmed settings line: a proxy setting's key line as the key and
// "=***" whatever its value (a key with a level under its letters up to that level's "." and
// "***"), a line with no key that is no section through MaskRejectedText, any other line through
// MaskCredentials; a proxy key after a line break inside the line, in a section line or in a
// line without a key hides all after it; a section line whose letters hold the key hides every
// line after a break in it.
std::string MaskSettingsLine(const std::string& line);

// Appends one change per key line of the stream; sections prefix the keys. Throws
// std::out_of_range for an over-long line, InvalidKeyValueException for a line without a key
// and std::length_error once the names it appended pass kMaxChangeNamesSize; the changes read
// before stay. tracer may be null. Traced as "***", and "***" as its exception's text: a line
// without a key that follows a proxy key line (blank and section lines between), which is the
// rest of its value; every line but a section line under a section whose name is a proxy name;
// the first line that is not blank after a proxy value that ends in ":" or lacks its "@host",
// whatever it looks like, as it may hold the value's rest.
void ReadIniImpl(ura::ITracer* tracer, std::istream& stream, std::string section,
                 qel::settings::SettingsChangeList& list);

// Reads an INI change file into list and sets clearNodes. 0; the path check's failure;
// 0x8000004B (nothing changed) when it cannot be opened or read, is larger than
// kMaxChangeFileSize, or its changes would hold more than three times its size (and more than
// kMinChangeFileWork); 0x8000005D (nothing changed) when it is no regular file; 0x80000310 when
// a line is rejected (the changes before it stay). With `hidden`, the changes whose traces must
// show nothing of them are marked in it by their index in the list (a shorter vector marks none
// past its end): those read from the line after an unfinished proxy value and from under a
// section that line made, whose names and values nothing else tells from others.
ura::result_t LoadChangeList(ura::IServiceLocator* locator, const qel::NativePath& path,
                             qel::settings::SettingsChangeList& list, std::vector<bool>* hidden = nullptr);

}  // namespace qel::tools
