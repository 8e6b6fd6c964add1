/*
 * Turns the text a user supplies into checked values and moves file, JSON and event data in and
 * out. The checks return normally on good input and throw a catalogue message otherwise, whereas
 * ReadFileBytes reports failure by its result code and lets no standard exception out. The role
 * table serves as the single source for name lookup.
 */
#include "remote_actions/argument_checks.h"

#include <json/writer.h>
#include <unistd.h>

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cctype>
#include <cerrno>
#include <exception>
#include <memory>

#include "qel_common/filesystem/open_regular_file.h"
#include "qel_common/tools/event_text.h"
#include "remote_actions/command_exceptions.h"
#include "remote_actions/messages.h"

namespace qel::remote_actions {

// Built on first use and kept for the life of the process, so the reference stays valid.
const std::vector<UserRoleName>& GetUserRoleNames() {
    static const std::vector<UserRoleName> roles = {{1, "admin"}, {2, "user"}, {4, "audit"}};
    return roles;
}

// Case is ignored but the whole name must match: "Admin" gives 1, "adm" throws.
std::int32_t ParseUserRole(const std::string& name) {
    for (const UserRoleName& entry : GetUserRoleNames())
        if (boost::algorithm::iequals(entry.name, name)) return entry.role;
    throw InvalidSyntaxException(TrFormat(368, name));
}

void ValidateIdentifier(const std::string& identifier) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // The empty test has to come first, since front() on an empty string is undefined.
    if (identifier.empty() || isDigit(identifier.front()) ||
        !std::all_of(identifier.begin(), identifier.end(), isWordChar))
        throw InvalidSyntaxException(Tr(373));
}

void ValidateTaskId(const char* taskId) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!taskId || !isDigit(taskId[0])) return;  // a task name
    // A number has at most 19 digits, so nothing after the twentieth character is looked at.
    std::size_t length = 1;
    // The order of the checks decides the message: "0x1" fails here with 960, while "007" passes
    // the loop and gets 895. Twenty digits leave length at 20 and get 896.
    for (; length < 20 && taskId[length] != '\0'; ++length)
        if (!isDigit(taskId[length])) throw InvalidTaskIdentifierException(Tr(960));
    if (length >= 20) throw InvalidTaskIdentifierException(Tr(896));
    if (taskId[0] == '0') throw InvalidTaskIdentifierException(Tr(895));
}

// Looks at the first character only, so "12ab" counts as a number here although ValidateTaskId
// rejects it.
bool IsTaskIdLike(const std::string& text) {
    return !text.empty() && text[0] >= '1' && text[0] <= '9';
}

std::ofstream OpenOutputFile(const std::string& path) {
    try {
        std::ofstream out;
        // Set before open so that a failed open throws. The returned stream keeps this mask, so a
        // later failed write throws std::ios_base::failure at the caller.
        out.exceptions(std::ios::badbit | std::ios::failbit);
        out.open(path, std::ios::out | std::ios::trunc);
        return out;
    } catch (...) {
        throw InvalidPathException(TrFormat(354, path));
    }
}

ura::result_t ReadFileBytes(const char* path, ura::types::vector_t<char>& bytes) {
    constexpr ura::result_t kFailed = static_cast<ura::result_t>(0x8000004B);
    try {
        std::error_code error;
        const tools::FileDescriptor file = tools::OpenRegularFileForReading(path, error);
        if (!file) return kFailed;
        bytes.clear();
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(file.get(), chunk, sizeof(chunk));
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return kFailed;
            if (got == 0) return 0;
            const auto count = static_cast<std::size_t>(got);
            // Doubling, from at least 4, keeps the number of moves logarithmic in the file size.
            std::size_t capacity = bytes.capacity();
            while (capacity - bytes.size() < count) capacity = std::max<std::size_t>(4, 2 * capacity);
            // Starting from capacity 0, a full first chunk of 65536 bytes doubles 4 up to 65536,
            // and a second full chunk takes it to 131072.
            bytes.reserve(capacity);
            bytes.append(chunk, count);
        }
    } catch (const std::exception&) {
        return kFailed;
    }
}

void WriteJson(std::ostream* out, const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    // newStreamWriter hands over ownership of a raw pointer, which the unique_ptr frees even if
    // writing throws.
    const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(value, out);
}

// Argument-dependent lookup searches qel, not this namespace, so code outside qel::remote_actions
// needs a using-declaration to find it.
std::ostream& operator<<(std::ostream& out, const qel::Event& event) {
    tools::PrintEvent(event, tools::kEventTextLines, out);
    return out;
}

}  // namespace qel::remote_actions
