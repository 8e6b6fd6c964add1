/*
 * Holds process helpers that split key=value lines, read the raw monotonic clock and find the user
 * behind a uid or pid. A pid is resolved in steps: GetProcessInfo asks the process manager, found
 * through the service locator, for the process record, and GetUserInfo turns the uid in that
 * record into a name. The overloads that return an optional wrap the result_t ones and drop the
 * error code.
 */
#include "qel_common/tools/process_tools.h"

#include <signal.h>
#include <unistd.h>

#include <locale>

#include "qel_common/user_tools.h"
#include "ura/rtl/objclient.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::tools {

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

}  // namespace

// The first '=' splits the line, so " a = b=c " gives "a" and "b=c". A line without '=' or
// starting with it is refused, and key and value then keep their contents.
bool TrySplitKeyValue(const std::string& line, std::string& key, std::string& value) {
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    // Both parts are built before either output changes, so line may be the same string as key or
    // value.
    std::string newKey = line.substr(0, equals);
    std::string newValue = line.substr(equals + 1);
    const std::locale global;
    Trim(newKey, global);
    Trim(newValue, global);
    key = std::move(newKey);
    value = std::move(newValue);
    return true;
}

void SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
    if (!TrySplitKeyValue(line, key, value)) throw InvalidKeyValueException(line);
}

std::string GetLastDottedPart(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Rounds down: 119999 gives 1.
std::uint32_t MillisecondsToMinutes(std::uint32_t milliseconds) { return milliseconds / 60000u; }

bool IsRoot() { return geteuid() == 0; }

std::int64_t TimespecToNanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::int64_t GetMonotonicNanoseconds() {
    timespec now{};
    // The raw clock has no meaningful starting point, so only differences between readings are of
    // use. A failed read gives 0.
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) return 0;
    return TimespecToNanoseconds(now);
}

std::int64_t GetMonotonicSeconds() { return GetMonotonicNanoseconds() / 1000000000; }

ura::result_t GetUserInfo(std::uint32_t uid, UserInfo& info) {
    // Strings and the UTF-16 conversion can throw, which becomes an error code here. info is
    // written only once the conversion has succeeded.
    try {
        std::string name;
        if (GetUserNameByUid(uid, name) != ura::sOk) return ura::errors::eUnspecified;
        ura::types::string16_t converted = ura::text::ConvertMultibyteToUtf16(name);
        info.userName = std::move(converted);
        info.userId = uid;
        return ura::sOk;
    } catch (...) {
        return ura::errors::eUnspecified;
    }
}

// Takes the real uid, whereas IsRoot checks the effective one; the two can differ in a set-uid
// process.
ura::result_t GetCurrentUserInfo(UserInfo& info) { return GetUserInfo(getuid(), info); }

std::optional<UserInfo> GetCurrentUserInfo() {
    UserInfo info;
    if (GetCurrentUserInfo(info) != ura::sOk) return std::nullopt;
    return info;
}

ura::result_t GetProcessUserInfo(ura::IServiceLocator* locator, std::uint32_t pid, UserInfo& info) {
    const auto tracer = TracerOf(locator);
    ProcessInfo process;
    const ura::result_t r = ::GetProcessInfo(locator, pid, process);
    if (ura::Failed(r)) {
        URA_TRACE_FAILED_RESULT(tracer.get(), "GetProcessInfo(sl, pid, info)", r);
        return r;
    }
    return GetUserInfo(process.userId, info);
}

std::optional<UserInfo> GetProcessUserInfo(ura::IServiceLocator* locator, std::uint32_t pid) {
    UserInfo info;
    if (ura::Failed(GetProcessUserInfo(locator, pid, info))) return std::nullopt;
    return info;
}

}  // namespace qel::tools

ura::result_t GetProcessInfo(ura::IServiceLocator* locator, std::uint32_t pid, qel::ProcessInfo& info) {
    // Declared in release order: process, manager, tracer.
    ura::objptr_t<ura::ITracer> tracer = qel::tools::TracerOf(locator);
    ura::objptr_t<qel::IProcessManager> manager;
    ura::objptr_t<qel::IProcessInformation> process;

    // A null locator never reaches GetInterface; it takes the same traced failure path as a
    // missing interface.
    ura::result_t r = locator ? ura::GetInterface(locator, manager.Ref()) : ura::errors::eInvalidArgument;
    if (ura::Failed(r)) {
        manager.reset();
        URA_TRACE_FAILED_RESULT(tracer.get(), "ura::GetInterface(sl, manager.Ref())", r,
                                "Cannot get IProcessManager interface");
        return r;
    }
    r = manager->GetInformation(pid, process.Ref());
    if (ura::Failed(r)) {
        process.reset();
        URA_TRACE_FAILED_RESULT(tracer.get(), "manager->GetInformation(pid, process.Ref())", r,
                                "Cannot get IProcessInformation for pid: " << pid);
        return r;
    }
    r = process->GetInformation(info);
    if (ura::Failed(r)) {
        URA_TRACE_FAILED_RESULT(tracer.get(), "process->GetInformation(processInfo)", r, "Cannot get info for pid: " << pid);
        return r;
    }
    return ura::sOk;
}

ura::result_t WriteDumpAndDie(ura::IServiceLocator* locator) {
    const auto tracer = qel::tools::TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug, "WriteDumpAndDie" << "() ");
    // The default action of SIGSEGV ends the process, with a core dump where limits permit. The
    // return below is reached only if the signal is handled, blocked or ignored.
    raise(SIGSEGV);
    return ura::sOk;
}
