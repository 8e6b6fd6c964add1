/*
 * Turns result codes into readable names and Linux errno values into result codes. GetResultName
 * picks its table by the facility bits: framework codes are searched for in a sorted list,
 * platform codes index an array directly, and whatever matches neither gets one fallback text.
 * ResultFromErrno returns a named code where it has a match and packs the other errno values into
 * facility 6, which has no table here, so GetResultName reports those as unknown. Both work on
 * constant data and share no state.
 */
#include "ura/result.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>

namespace ura {
namespace {

// The code is unsigned so that failure codes, which have bit 31 set, sort after 0 and 1; as signed
// values they would be negative and come first.
struct NamedCode {
    std::uint32_t code;
    std::string_view name;
};

// Sorted by code so the lookup can bisect.
constexpr NamedCode kFrameworkNames[] = {
    {0x00000000, "No error"},
    {0x00000001, "False"},
    {0x80000001, "Interface not supported"},
    {0x80000040, "Unexpected"},
    {0x80000041, "Out of memory"},
    {0x80000042, "Not supported"},
    {0x80000043, "Not implemented"},
    {0x80000044, "Buffer too small"},
    {0x80000045, "Access denied"},
    {0x80000046, "Invalid argument"},
    {0x80000047, "Bad cast"},
    {0x8000004A, "Not matched"},
    {0x8000004B, "Unspecified error"},
    {0x8000004C, "Not found"},
    {0x8000004D, "Found"},
    {0x8000004F, "Locked"},
    {0x80000050, "Not locked"},
    {0x80000051, "Operation cancelled"},
    {0x80000057, "Method not found"},
    {0x80000058, "Stack is empty"},
    {0x80000059, "Media error"},
    {0x8000005A, "Invalid signature"},
    {0x8000005B, "Invalid version"},
    {0x8000005C, "Invalid size"},
    {0x8000005D, "Invalid type"},
    {0x8000005E, "Out of range"},
    {0x80000062, "Out of space"},
    {0x80000063, "Not ready"},
    {0x80000064, "Less than"},
    {0x80000065, "More than"},
    {0x80000066, "Prohibited"},
    {0x80000067, "Already done"},
    {0x80000068, "Need reboot"},
    {0x80000069, "Bases corrupted"},
    {0x8000006A, "Invalid state"},
    {0x8000006B, "Not initialized"},
    {0x8000006C, "Insufficient resources"},
    {0x80000071, "Invalid result"},
    {0x80000072, "Unknown exception"},
    {0x80000076, "Meta information not found"},
    {0x80000077, "Numerical type overflow"},
    {0x80000078, "File is too big"},
    {0x80000079, "Trace level ok"},
    {0x8000007A, "Trace level prohibited"},
    {0x80000100, "Class not found"},
    {0x80000101, "Settings are required"},
    {0x80000102, "Unexpected settings"},
    {0x80000103, "Wrong settings type"},
    {0x80000104, "Wrong settings revision"},
    {0x80000105, "Settings not found"},
    {0x80000106, "Object is untrusted"},
    {0x80000150, "No current exception"},
    {0x80000151, "Exception has no result code"},
    {0x80000152, "Exception with successful result code"},
    {0x80000180, "Property not found"},
    {0x80000221, "Operation timeout"},
    {0x80000300, "Invalid symbol"},
    {0x80000301, "Non dec symbol"},
    {0x80000302, "Non hex symbol"},
    {0x80000303, "Non base64 symbol"},
    {0x80000310, "Syntax error"},
    {0x80000311, "GUID syntax error"},
    {0x80000312, "OID syntax error"},
    {0x80000313, "DateTime syntax error"},
};

// Indexed by code - 0x80010100; empty slots have no name.
constexpr std::array<std::string_view, 25> kPlatformNames = {
    "Unspecified platform error",
    "Invalid handle",
    "File not found",
    "Path not found",
    "Sharing violation",
    "Already exists",
    "Wait abandoned",
    "Symbol not found",
    "Sxs is incorrect",
    "Invalid path name",
    {}, {}, {}, {}, {}, {},
    "Cannot open an anonymous level security token",
    "Password is invalid",
    "Module not found",
    "System image bad signature",
    "Cloud file request aborted",
    "Memory mapping failed",
    "Network error",
    "System image bad format",
    "System shutdown in progress",
};

constexpr std::string_view kUnknown = "Unknown result code";

// Runs at compile time over neighbouring pairs. The comparison is strict, so a duplicate code
// fails as well as one out of order.
constexpr bool IsSorted() {
    for (std::size_t i = 1; i < std::size(kFrameworkNames); ++i) {
        if (kFrameworkNames[i - 1].code >= kFrameworkNames[i].code) return false;
    }
    return true;
}
// An entry added in the wrong place stops the build here; otherwise the binary search could
// silently miss names that are in the table.
static_assert(IsSorted(), "framework result names must stay sorted by code");

}  // namespace

std::string_view GetResultName(result_t code) noexcept {
    const auto value = static_cast<std::uint32_t>(code);
    // The mask drops bit 31, so success and failure codes take the same path: 0x80000046 gives
    // facility 0 and 0x80010102 gives facility 1.
    const std::uint32_t facility = (value >> 16) & 0x7FFF;
    if (facility == 0) {
        const auto* end = std::end(kFrameworkNames);
        // lower_bound stops at the first entry not below value, which need not be a match:
        // 0x80000048 lands on 0x8000004A. Hence the equality test, and the end test for values
        // above the last entry.
        const auto* it = std::lower_bound(std::begin(kFrameworkNames), end, value,
                                          [](const NamedCode& e, std::uint32_t v) { return e.code < v; });
        return (it != end && it->code == value) ? it->name : kUnknown;
    }
    if (facility == 1) {
        // Unsigned subtraction lets one upper-bound check cover both sides. 0x80010102 gives index
        // 2, "File not found", while 0x80010005 wraps to a huge index and is rejected, as is
        // 0x00010102, which lacks the failure bit.
        const std::uint32_t index = value - 0x80010100u;
        if (index < kPlatformNames.size() && !kPlatformNames[index].empty()) return kPlatformNames[index];
    }
    return kUnknown;
}

result_t ResultFromErrno(std::uint32_t err) noexcept {
    switch (err) {
    case 0: return sOk;
    case EPERM:
    case EACCES: return errors::eAccessDenied;
    case ENOENT: return errors::eFileNotFound;
    case EIO: return errors::eMediaError;
    case ENOEXEC: return errors::eBadImageFormat;
    case EBADF: return errors::eInvalidHandle;
    case ENOMEM: return errors::eOutOfMemory;
    // Several errno values can share one result, so the mapping cannot be reversed to recover the
    // original errno.
    case EBUSY:
    case ETXTBSY: return errors::eLocked;
    case EEXIST: return errors::eAlreadyExists;
    case ENOTDIR: return errors::ePathNotFound;
    case EINVAL: return errors::eInvalidArgument;
    case EFBIG: return errors::eFileTooBig;
    case ENOSPC: return errors::eOutOfSpace;
    case ENAMETOOLONG: return errors::eInvalidSize;
    case ELOOP: return errors::eInvalidState;
    case EOVERFLOW: return errors::eBufferTooSmall;
    // Needs its own case because it passes the range check below and would otherwise be packed as
    // 0x8006FFFF.
    case 0xFFFF: return errors::eSymbolNotFound;
    default: break;
    }
    // A larger value would spill into the facility bits: 0x10002 would become 0x80070002, facility
    // 7. A negative number converted to unsigned also ends here.
    if (err > 0xFFFF) return errors::ePlatformUnspecified;
    // The errno stays readable in the low 16 bits: 11 becomes 0x8006000B.
    return static_cast<result_t>(0x80060000u | err);
}

}  // namespace ura
