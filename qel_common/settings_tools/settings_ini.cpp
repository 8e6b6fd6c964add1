#include <algorithm>
#include <climits>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <locale>
#include <stdexcept>
#include <vector>

#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/tools/process_tools.h"
#include "settings_file.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::tools {

const std::string kArrayItemPrefix = "item_";
const std::string kFirstArrayItemName = kArrayItemPrefix + "0000";

namespace {

void Trim(std::string& text, const std::locale& locale) {
    std::string::size_type end = text.size();
    while (end > 0 && std::isspace(text[end - 1], locale)) --end;
    text.erase(end);
    std::string::size_type start = 0;
    while (start < text.size() && std::isspace(text[start], locale)) ++start;
    text.erase(0, start);
}

using ura::TracerOf;

// The key of a settings line as the reader would take it; empty when it has none.
std::string KeyOf(const std::string& line) {
    const auto equals = line.find('=');
    std::string key = line.substr(0, equals == std::string::npos ? 0 : equals);
    Trim(key, std::locale());
    return key;
}

}  // namespace

bool IsArrayItemName(const std::string& name) {
    if (name.compare(0, kArrayItemPrefix.size(), kArrayItemPrefix) != 0) return false;
    try {
        const std::string rest = name.substr(kArrayItemPrefix.size());
        std::size_t used = 0;
        (void)std::stoi(rest, &used, 10);
        return used == rest.size();
    } catch (...) {
        return false;
    }
}

std::string NextArrayItemName(const std::string& name) {
    try {
        const long long number = std::stoi(name.substr(kArrayItemPrefix.size()), nullptr, 10);
        // Counted in a wider type, so the item after the largest int is not an overflow.
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "item_%04lld", number + 1);
        return buffer;
    } catch (...) {
        return kFirstArrayItemName;
    }
}

std::string MaskCredentials(const std::string& line) {
    // The replacement of every match of ([^:]+):([^@]+)@([^:]+):(\d+) by $1:***@$3:$4, found
    // without std::regex: its backtracking recurses once per character and overflows the stack
    // on lines of a few thousand characters, and lines are masked before their length is checked.
    // Each group ends at the first character it cannot hold, so the match from a start is fixed
    // and a failed start lets the search go on after the first colon.
    const std::size_t n = line.size();
    std::vector<std::size_t> nextColon(n + 1, n);
    std::vector<std::size_t> nextAt(n + 1, n);
    for (std::size_t i = n; i-- > 0;) {
        nextColon[i] = line[i] == ':' ? i : nextColon[i + 1];
        nextAt[i] = line[i] == '@' ? i : nextAt[i + 1];
    }
    const auto isDigit = [&line](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    std::string masked;
    std::size_t copied = 0;
    std::size_t start = 0;
    while (start < n) {
        const std::size_t colon = nextColon[start];
        if (colon == n) break;
        if (colon == start) {
            ++start;
            continue;
        }
        const std::size_t at = nextAt[colon + 1 < n ? colon + 1 : n];
        const std::size_t secondColon = at + 1 < n ? nextColon[at + 1] : n;
        std::size_t end = secondColon + 1;
        while (end < n && isDigit(end)) ++end;
        if (at == n || at == colon + 1 || secondColon == n || secondColon == at + 1 || end == secondColon + 1) {
            start = colon + 1;
            continue;
        }
        masked.append(line, copied, colon - copied);
        masked += ":***@";
        masked.append(line, at + 1, end - (at + 1));
        copied = start = end;
    }
    masked.append(line, copied, std::string::npos);
    return masked;
}

std::string MaskSettingsLine(const std::string& line) {
    // The proxy line can hold a password in forms the general pattern misses (no port, an
    // "@" in the password, an IPv6 host), so its value is never shown.
    if (KeyOf(line) == "ProxyServer") return "ProxyServer=***";
    return MaskCredentials(line);
}

void ReadIniImpl(ura::ITracer* tracer, std::istream& stream, std::string section,
                 qel::settings::SettingsChangeList& list) {
    URA_TRACE_TO(tracer, ura::kTraceDebug,
                 "void qel::tools::ReadIniImpl(ura::ITracer*, std::istream&, std::string, "
                 "qel::settings::SettingsChangeList&)");
    const std::locale global;
    std::string line;
    while (std::getline(stream, line)) {
        Trim(line, global);
        URA_TRACE_TO(tracer, ura::kTraceDebug, MaskSettingsLine(line));
        if (line.size() > kMaxSettingsLineLength) throw std::out_of_range("settings string is too long");
        if (line.empty()) continue;
        if (line[0] == '[') {
            line.erase(0, 1);
            const auto close = line.find(']');
            if (close != std::string::npos) line.erase(close, 1);
            section = line;
            continue;
        }
        std::string key;
        std::string value;
        SplitKeyValue(line, key, value);
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        const std::string name = section.empty() ? key : section + "." + key;
        list.changes.push_back(qel::settings::SettingChange{ura::types::string8_t(name), ura::types::string8_t(value)});
    }
}

ura::result_t LoadChangeList(ura::IServiceLocator* locator, const qel::NativePath& path,
                             qel::settings::SettingsChangeList& list) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "result_t qel::tools::LoadChangeList(ura::IServiceLocator*, const qel::NativePath&, "
                 "qel::settings::SettingsChangeList&)"
                     << path);
    detail::SettingsFile file;
    const ura::result_t opened = file.Open(tracer.get(), path);
    if (ura::Failed(opened)) return opened;

    // The buffer owns the descriptor from here on and closes it.
    __gnu_cxx::stdio_filebuf<char> buffer(file.Release(), std::ios::in);
    std::istream stream(&buffer);
    list.clearNodes = true;
    try {
        ReadIniImpl(tracer.get(), stream, std::string(), list);
    } catch (const InvalidKeyValueException& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError,
                     "Cannot read settings from file " << path << ": " << MaskSettingsLine(error.what()));
        return ura::errors::eSyntaxError;
    } catch (const std::exception& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot read settings from file " << path << ": " << error.what());
        return ura::errors::eSyntaxError;
    }
    return ura::sOk;
}

}  // namespace qel::tools
