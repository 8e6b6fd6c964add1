/*
 * Starts compact strings on malloc and free, a pair that must stay matched.
 */
#include "ura/types/compact_string.h"

#include <cstdlib>

namespace ura::detail {

compact_string_heap::allocate_fn compact_string_heap::allocate = &std::malloc;
compact_string_heap::release_fn compact_string_heap::release = &std::free;

}  // namespace ura::detail
