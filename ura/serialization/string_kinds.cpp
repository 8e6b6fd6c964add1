/*
 * Maps the string kinds 7, 8 and 9 to their C++ string types, running the real destructor or copy
 * constructor on untyped memory for the descriptor walkers.
 */
#include "ura/serialization/string_kinds.h"

#include <new>

#include "ura/serialization/descriptor.h"
#include "ura/types/string.h"

namespace ura::detail {

namespace {

template <class S>
void Destroy(void* value) noexcept {
    // Ends the string's life only; the memory around it belongs to the caller.
    static_cast<S*>(value)->~S();
}

template <class S>
void Copy(void* destination, const void* source) {
    // Constructs in place, so the destination must be raw storage; a live string there would be
    // overwritten without being destroyed.
    new (destination) S(*static_cast<const S*>(source));
}

}  // namespace

void destroy_string_kind(std::uint8_t kind, void* value) noexcept {
    switch (kind) {
        case kKindString8:
            Destroy<types::string8_t>(value);
            break;
        case kKindString16:
            Destroy<types::string16_t>(value);
            break;
        case kKindString32:
            Destroy<types::string32_t>(value);
            break;
        default:
            break;
    }
}

void copy_string_kind(std::uint8_t kind, void* destination, const void* source) {
    switch (kind) {
        case kKindString8:
            Copy<types::string8_t>(destination, source);
            break;
        case kKindString16:
            Copy<types::string16_t>(destination, source);
            break;
        case kKindString32:
            Copy<types::string32_t>(destination, source);
            break;
        // Nothing is constructed for another kind.
        default:
            break;
    }
}

}  // namespace ura::detail
