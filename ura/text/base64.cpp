/*
 * Holds the Base64 digit table, its inverse and the shared throw for bad characters, used by the
 * encoding and decoding templates.
 */
#include "ura/text/base64.h"

namespace ura::text::detail {

const char kBase64Alphabet[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Must stay the inverse of the alphabet above. It has 128 entries, so Lookup turns away units of
// 0x80 and up before indexing.
const std::uint8_t kBase64Reverse[128] = {
    65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65,
    65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65,
    65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 62, 65, 65, 65, 63,
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 65, 65, 65, 64, 65, 65,
    65,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 65, 65, 65, 65, 65,
    65, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 65, 65, 65, 65, 65,
};

void ThrowBadBase64Character(std::uint32_t line) { throw bad_base64_character_exception(line); }

}  // namespace ura::text::detail
