#pragma once

// Checks and conversions of the text arguments of remote actions. A failed check raises one
// of the command exceptions with a catalogue message, at the first fault it finds.

#include <json/value.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "qel_common/records/event.h"
#include "ura/result.h"
#include "ura/types/vector.h"

namespace qel::remote_actions {

struct UserRoleName {
    std::int32_t role;
    std::string name;
};

// "admin" 1, "user" 2, "audit" 4: the role values the service reports.
const std::vector<UserRoleName>& GetUserRoleNames();

// The role whose name equals name ignoring case; InvalidSyntaxException (368) otherwise.
std::int32_t ParseUserRole(const std::string& name);

// Letters, digits and "_", not empty, not beginning with a digit; InvalidSyntaxException (373).
void ValidateIdentifier(const std::string& identifier);

// A task is named by its text name or by its number; only a text beginning with a digit is
// taken as a number and must be 1 to 19 digits without a leading 0.
// InvalidTaskIdentifierException (960 not a digit, 896 too long, 895 leading 0).
void ValidateTaskId(const char* taskId);

// Whether text reads as a task number: it begins with a digit from 1 to 9.
bool IsTaskIdLike(const std::string& text);

// The path opened for writing, an existing file emptied; InvalidPathException (354) otherwise.
std::ofstream OpenOutputFile(const std::string& path);

// Every byte of the regular file at path (a link to one is followed) into bytes, which is
// emptied first. 0, or 0x8000004B when the file cannot be opened (bytes untouched), is not a
// regular file (a directory or a FIFO is never read, so the call cannot block) or a read fails
// (bytes keep what was read).
ura::result_t ReadFileBytes(const char* path, ura::types::vector_t<char>& bytes);

// The value as JSON with characters outside ASCII written as UTF-8, not escaped.
void WriteJson(std::ostream* out, const Json::Value& value);

// The event as one "name=value" line per field.
std::ostream& operator<<(std::ostream& out, const qel::Event& event);

}  // namespace qel::remote_actions
