#pragma once

#include <cstddef>
#include <cstdint>

#include "ura/types/string.h"

namespace ura {

namespace detail {

// Hash of a byte range for a machine word of Width bytes; only 8 is provided.
template <std::size_t Width>
std::uint64_t hash_memory_impl(const void* data, std::size_t size, std::uint64_t seed) noexcept;

// MurmurHash64A, blocks read little-endian.
template <>
std::uint64_t hash_memory_impl<8>(const void* data, std::size_t size, std::uint64_t seed) noexcept;

}  // namespace detail

// Seed of the hash behind the framework's hashed sets and maps of UTF-16 strings.
constexpr std::uint64_t kStringHashSeed = 0xC70F6907;

// Hash of count UTF-16 units taken as 2 * count bytes; the bucket is hash % buckets.
inline std::uint64_t HashUtf16(const char16_t* units, std::size_t count) noexcept {
    return detail::hash_memory_impl<8>(units, count * sizeof(char16_t), kStringHashSeed);
}
inline std::uint64_t HashUtf16(const types::string16_t& text) noexcept { return HashUtf16(text.data(), text.size()); }

// Hasher of UTF-16 framework strings for unordered sets and maps.
struct String16Hash {
    std::size_t operator()(const types::string16_t& text) const noexcept {
        return static_cast<std::size_t>(HashUtf16(text));
    }
};

}  // namespace ura
