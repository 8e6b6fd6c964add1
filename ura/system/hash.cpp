/*
 * Computes a seeded 64-bit hash of a byte range, mixing in whole 8-byte blocks, then the remaining
 * bytes, then a final scramble.
 */
#include "ura/system/hash.h"

#include <cstring>

namespace ura::detail {

template <>
std::uint64_t hash_memory_impl<8>(const void* data, std::size_t size, std::uint64_t seed) noexcept {
    constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The size goes in because zero tail bytes change nothing when XORed; without it, one and two
    // zero bytes would hash alike.
    std::uint64_t h = seed ^ (static_cast<std::uint64_t>(size) * m);

    const std::size_t blocks = size / 8;
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint64_t k;
        std::memcpy(&k, bytes + i * 8, sizeof(k));  // unaligned; the machine is little-endian
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }

    const unsigned char* tail = bytes + blocks * 8;
    const std::size_t rest = size & 7;
    // For 11 bytes, one block is followed by 3 bytes shifted by 0, 8 and 16.
    if (rest != 0) {
        for (std::size_t i = 0; i < rest; ++i) h ^= static_cast<std::uint64_t>(tail[i]) << (8 * i);
        h *= m;
    }

    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

}  // namespace ura::detail
