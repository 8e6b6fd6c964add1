/*
 * Reads an integer of any width out of a variant. VariantToUInt64 does the work and VariantToInt64
 * reinterprets its 64 bits as signed; both give nullopt for a variant that holds no integer.
 */
#include "qel_common/tools/variant_integer.h"

namespace qel::tools {

std::optional<std::int64_t> VariantToInt64(const ura::types::variant_t& value) noexcept {
    const std::optional<std::uint64_t> bits = VariantToUInt64(value);
    if (!bits) return std::nullopt;
    return static_cast<std::int64_t>(*bits);
}

std::optional<std::uint64_t> VariantToUInt64(const ura::types::variant_t& value) noexcept {
    switch (value.tag()) {
        case ura::types::kVariantInt8:
            // Signed values are widened with their sign: -1 becomes 2^64-1 here, and
            // VariantToInt64 turns that back into -1.
            return static_cast<std::uint64_t>(value.as_int8());
        case ura::types::kVariantInt16:
            return static_cast<std::uint64_t>(value.as_int16());
        case ura::types::kVariantInt32:
            return static_cast<std::uint64_t>(value.as_int32());
        case ura::types::kVariantInt64:
            return static_cast<std::uint64_t>(value.as_int64());
        case ura::types::kVariantUInt8:
            return value.as_uint8();
        case ura::types::kVariantUInt16:
            return value.as_uint16();
        case ura::types::kVariantUInt32:
            return value.as_uint32();
        case ura::types::kVariantUInt64:
            return value.as_uint64();
        default:
            return std::nullopt;
    }
}

}  // namespace qel::tools
