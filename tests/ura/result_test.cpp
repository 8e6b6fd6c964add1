/*
 * Pins two lookups as tables of expected values: result code to name, and errno value to result
 * code. The cases sit on the edges of the table ranges, so a shifted or missing entry shows up as
 * a wrong neighbour.
 */
#include "ura/result.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    std::uint32_t code;
    const char* name;
};

// Guards the exact name texts that trace lines and descriptions print, gaps included.
TEST(ResultNames, TableTextsAndGaps) {
    // Codes are picked in pairs around the end of a range: 0x80010109 has a name and 0x8001010A
    // has none. 0x00010100 differs from a named code only in its top bit, which shows that the bit
    // takes part in the lookup.
    const NameCase cases[] = {
        {0x00000000, "No error"},
        {0x00000001, "False"},
        {0x00000002, "Unknown result code"},
        {0x80000000, "Unknown result code"},
        {0x80000001, "Interface not supported"},
        {0x80000046, "Invalid argument"},
        {0x80000048, "Unknown result code"},
        {0x80000075, "Unknown result code"},
        {0x80000313, "DateTime syntax error"},
        {0x80000314, "Unknown result code"},
        {0x80010100, "Unspecified platform error"},
        {0x80010109, "Invalid path name"},
        {0x8001010A, "Unknown result code"},
        {0x8001010F, "Unknown result code"},
        {0x80010110, "Cannot open an anonymous level security token"},
        {0x80010118, "System shutdown in progress"},
        {0x80010119, "Unknown result code"},
        {0x00010100, "Unknown result code"},
        {0x8006000B, "Unknown result code"},
        {0xFFFFFFFF, "Unknown result code"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ura::GetResultName(ura::MakeResult(c.code)), c.name) << std::hex << c.code;
    }
    // The length is that of the text alone, without a terminating zero.
    EXPECT_EQ(ura::GetResultName(ura::MakeResult(0x80010110)).size(), 45u);
}

struct ErrnoCase {
    std::uint32_t err;
    std::uint32_t result;
};

TEST(ResultFromErrno, FollowsTheTableAndFacilitySix) {
    // Values without an entry are put into the low 16 bits of 0x80060000, so 11 gives 0x8006000B
    // and 0xFFFE gives 0x8006FFFE. 0xFFFF has its own code, and from 0x10000 on the value no
    // longer fits and becomes 0x80010100.
    const ErrnoCase cases[] = {
        {0, 0},           {1, 0x80000045},  {13, 0x80000045}, {2, 0x80010102},  {5, 0x80000059},
        {8, 0x80010117},  {9, 0x80010101},  {12, 0x80000041}, {16, 0x8000004F}, {26, 0x8000004F},
        {17, 0x80010105}, {20, 0x80010103}, {22, 0x80000046}, {27, 0x80000078}, {28, 0x80000062},
        {36, 0x8000005C}, {40, 0x8000006A}, {75, 0x80000044}, {11, 0x8006000B}, {0xFFFE, 0x8006FFFE},
        {0xFFFF, 0x80010107}, {0x10000, 0x80010100}, {0xFFFFFFFF, 0x80010100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(ura::ResultFromErrno(c.err)), c.result) << c.err;
    }
    // A negative int counts as its unsigned value.
    EXPECT_EQ(static_cast<std::uint32_t>(ura::ResultFromErrno(static_cast<std::uint32_t>(-1))), 0x80010100u);
}

}  // namespace
