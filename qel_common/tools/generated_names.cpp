/*
 * Builds random and process-specific names and prunes old log files. A log file is recognised by
 * one pattern (a prefix, a number, free text and ".log"), which both the name test and the cleanup
 * use. The cleanup indexes the matching regular files of one directory by modification time and
 * removes the surplus, reporting exceptions as a result code.
 */
#include "qel_common/tools/generated_names.h"

// std::regex trips a false -Wmaybe-uninitialized inside libstdc++ at -O1 with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <ctime>
#include <map>
#include <random>
#include <regex>

#include "ura/exceptions/report.h"

namespace qel::tools {

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

// Every character that means something to an ECMAScript pattern gets a backslash.
std::string EscapeForRegex(const std::string& text) {
    static const std::string kSpecial = R"(\^$.|?*+()[]{}/-)";
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (char c : text) {
        if (kSpecial.find(c) != std::string::npos) escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

std::regex MakeLogFilePattern(const std::string& prefix) {
    // The digits fit the process id that MakePidSuffixedName puts after a name: "app.42.x.log"
    // matches the prefix "app", "app.x.log" does not.
    return std::regex("^" + EscapeForRegex(prefix) + R"(\.([0-9]+)\.(.*)\.log$)", std::regex::ECMAScript);
}

// A file that has vanished in the meantime counts as removed.
void RemoveIfPresent(const boost::filesystem::path& path) {
    boost::system::error_code error;
    boost::filesystem::remove(path, error);
    if (error && error != boost::system::errc::no_such_file_or_directory)
        throw boost::filesystem::filesystem_error("cannot remove a log file", path, error);
}

}  // namespace

std::string GenerateRandomString(std::size_t count) {
    std::random_device device("default");
    // The bounds are inclusive and sizeof counts the terminating null: 62 characters give 63, so
    // the last index is 61.
    std::uniform_int_distribution<std::size_t> position(0, sizeof(kAlphabet) - 2);
    std::string result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.push_back(kAlphabet[position(device)]);
    return result;
}

std::string MakePidSuffixedName(const std::string& name) {
    return name + "." + std::to_string(static_cast<int>(getpid())) + ".";
}

bool IsLogFileName(const std::string& prefix, const std::string& fileName) {
    return std::regex_match(fileName, MakeLogFilePattern(prefix));
}

ura::result_t RemoveOldLogFiles(const ura::types::string8_t& directory, const std::string& prefix, std::size_t maxFiles) {
    try {
        namespace fs = boost::filesystem;
        const std::regex pattern = MakeLogFilePattern(prefix);
        // A multimap keeps files that share a modification time.
        std::multimap<std::time_t, fs::path> index;
        for (fs::directory_iterator it(fs::path(std::string(directory.c_str(), directory.size()))), end; it != end; ++it) {
            if (!fs::is_regular_file(it->status())) continue;
            const std::string name = it->path().filename().string();
            if (!std::regex_match(name, pattern)) continue;
            index.emplace(fs::last_write_time(it->path()), it->path());
        }
        if (maxFiles >= index.size()) return ura::sFalse;

        std::size_t surplus = index.size() - maxFiles;
        const std::time_t now = std::time(nullptr);
        // Files dated in the future go first, since by date alone they would pass for the newest
        // and stay. With times now-10, now-5 and now+60 and maxFiles 1, the surplus is 2: now+60
        // goes, then now-10.
        const auto firstFuture = index.upper_bound(now);
        for (auto it = firstFuture; it != index.end() && surplus > 0; ++it, --surplus) RemoveIfPresent(it->second);
        for (auto it = index.begin(); it != firstFuture && surplus > 0; ++it, --surplus) RemoveIfPresent(it->second);
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(nullptr);
    }
}

}  // namespace qel::tools
