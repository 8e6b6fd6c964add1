#pragma once

// Key-value lines, names and units, process identity, monotonic clocks, user records and the
// owner of a process as the product's process manager reports it.

#include <time.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "qel_common/tools/process_manager.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/types/string.h"

namespace qel {

// One local account as the product names it.
struct UserInfo {
    std::uint32_t userId = 0;
    ura::types::string16_t userName;
};

}  // namespace qel

namespace qel::tools {

// A line that has no key: no '=' at all, or '=' as its first character.
class InvalidKeyValueException : public std::exception {
public:
    explicit InvalidKeyValueException(const std::string& line) : m_message(line) {}
    // The line exactly as passed in.
    const char* what() const noexcept override { return m_message.c_str(); }
    // The same, whole also where it holds a NUL, at which what() ends.
    const std::string& line() const noexcept { return m_message; }

private:
    std::string m_message;
};

// "key = value" into trimmed key and value; further '=' belong to the value. False, with key and
// value untouched, when the line has no key.
bool TrySplitKeyValue(const std::string& line, std::string& key, std::string& value);
// As TrySplitKeyValue; throws InvalidKeyValueException instead of returning false.
void SplitKeyValue(const std::string& line, std::string& key, std::string& value);

// Text after the last '.', or the whole name when it holds none.
std::string GetLastDottedPart(const std::string& name);
std::uint32_t MillisecondsToMinutes(std::uint32_t milliseconds);

bool IsRoot();
std::int64_t TimespecToNanoseconds(const timespec& time);
// CLOCK_MONOTONIC_RAW; 0 when the clock cannot be read.
std::int64_t GetMonotonicNanoseconds();
std::int64_t GetMonotonicSeconds();

// 0, or 0x8000004B with info unchanged.
ura::result_t GetUserInfo(std::uint32_t uid, UserInfo& info);
ura::result_t GetCurrentUserInfo(UserInfo& info);
std::optional<UserInfo> GetCurrentUserInfo();

// Owner of a process through the locator's process manager; failures are traced at level 300
// through the locator's tracer and returned unchanged.
ura::result_t GetProcessUserInfo(ura::IServiceLocator* locator, std::uint32_t pid, UserInfo& info);
std::optional<UserInfo> GetProcessUserInfo(ura::IServiceLocator* locator, std::uint32_t pid);

}  // namespace qel::tools

// The manager's record of a process.
ura::result_t GetProcessInfo(ura::IServiceLocator* locator, std::uint32_t pid, qel::ProcessInfo& info);

// Traces one line at level 800 and raises SIGSEGV for the process's crash handling.
ura::result_t WriteDumpAndDie(ura::IServiceLocator* locator);
