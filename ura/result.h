/*
 * Defines the 32-bit result code that the framework's calls return, with its success test, its
 * named failures and the two conversions to text and from errno. The failure bit is also the sign
 * bit, so checking a result is a plain sign test. The constants only give codes a C++ name; the
 * text comes from separate tables in result.cpp, so a new constant without an entry there prints
 * as "Unknown result code".
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace ura {

// Bit 31 failure, bits 16-30 facility (0 framework, 1 platform, 6 errno), bits 0-15 code.
using result_t = std::int32_t;

constexpr result_t sOk = 0;
// A success code that is not zero, so comparing a result with sOk is stricter than calling
// Succeeded.
constexpr result_t sFalse = 1;

// Zero and positive values both count as success, so sFalse passes.
constexpr bool Succeeded(result_t r) { return r >= 0; }
constexpr bool Failed(result_t r) { return r < 0; }

// Builds a failure code from its unsigned spelling (0x80000046 and the like).
constexpr result_t MakeResult(std::uint32_t code) { return static_cast<result_t>(code); }

namespace errors {
// Framework failures, facility 0. This one differs from sFalse only in bit 31, so dropping the
// sign bit would turn a failure into a success code.
constexpr result_t eNoInterface = MakeResult(0x80000001);
constexpr result_t eUnexpected = MakeResult(0x80000040);
constexpr result_t eOutOfMemory = MakeResult(0x80000041);
constexpr result_t eNotSupported = MakeResult(0x80000042);
constexpr result_t eNotImplemented = MakeResult(0x80000043);
constexpr result_t eBufferTooSmall = MakeResult(0x80000044);
constexpr result_t eAccessDenied = MakeResult(0x80000045);
constexpr result_t eInvalidArgument = MakeResult(0x80000046);
constexpr result_t eBadCast = MakeResult(0x80000047);
constexpr result_t eNotMatched = MakeResult(0x8000004A);
constexpr result_t eUnspecified = MakeResult(0x8000004B);
constexpr result_t eNotFound = MakeResult(0x8000004C);
constexpr result_t eFound = MakeResult(0x8000004D);
constexpr result_t eLocked = MakeResult(0x8000004F);
constexpr result_t eNotLocked = MakeResult(0x80000050);
constexpr result_t eCancelled = MakeResult(0x80000051);
constexpr result_t eMethodNotFound = MakeResult(0x80000057);
constexpr result_t eMediaError = MakeResult(0x80000059);
constexpr result_t eInvalidSize = MakeResult(0x8000005C);
constexpr result_t eInvalidType = MakeResult(0x8000005D);
constexpr result_t eOutOfRange = MakeResult(0x8000005E);
constexpr result_t eOutOfSpace = MakeResult(0x80000062);
constexpr result_t eNotReady = MakeResult(0x80000063);
constexpr result_t eProhibited = MakeResult(0x80000066);
constexpr result_t eAlreadyDone = MakeResult(0x80000067);
constexpr result_t eInvalidState = MakeResult(0x8000006A);
constexpr result_t eNotInitialized = MakeResult(0x8000006B);
constexpr result_t eUnknownException = MakeResult(0x80000072);
constexpr result_t eMetaInfoNotFound = MakeResult(0x80000076);
constexpr result_t eNumericOverflow = MakeResult(0x80000077);
constexpr result_t eFileTooBig = MakeResult(0x80000078);
constexpr result_t eClassNotFound = MakeResult(0x80000100);
constexpr result_t eNoCurrentException = MakeResult(0x80000150);
constexpr result_t eExceptionHasNoResult = MakeResult(0x80000151);
constexpr result_t eExceptionWithSuccess = MakeResult(0x80000152);
constexpr result_t ePropertyNotFound = MakeResult(0x80000180);
constexpr result_t eTimeout = MakeResult(0x80000221);
constexpr result_t eSyntaxError = MakeResult(0x80000310);
constexpr result_t eGuidSyntaxError = MakeResult(0x80000311);
constexpr result_t eDateTimeSyntaxError = MakeResult(0x80000313);

// Platform failures, facility 1. GetResultName uses the distance from this value as an array
// index, so the numbers must stay in step with the order of the names in result.cpp.
constexpr result_t ePlatformUnspecified = MakeResult(0x80010100);
constexpr result_t eInvalidHandle = MakeResult(0x80010101);
constexpr result_t eFileNotFound = MakeResult(0x80010102);
constexpr result_t ePathNotFound = MakeResult(0x80010103);
constexpr result_t eAlreadyExists = MakeResult(0x80010105);
constexpr result_t eSymbolNotFound = MakeResult(0x80010107);
constexpr result_t eInvalidPathName = MakeResult(0x80010109);
constexpr result_t eModuleNotFound = MakeResult(0x80010112);
// 0x80010117 is 0x17 past the first platform code, so its name sits at index 23 of the platform
// table.
constexpr result_t eBadImageFormat = MakeResult(0x80010117);
}  // namespace errors

// Name of a code as a view of static text; "Unknown result code" for codes without one.
std::string_view GetResultName(result_t code) noexcept;

// Linux errno to result code; values above 0xFFFF come from loader texts, not errno.
result_t ResultFromErrno(std::uint32_t err) noexcept;

}  // namespace ura
