#include "ura/serialization/string_kinds.h"

#include <cstdio>
#include <cstdlib>

namespace ura::detail {

// Framework strings are not part of the library yet; no descriptor of this program uses
// string kinds until they are, so reaching here is a build mistake.
[[noreturn]] static void NotAvailable() noexcept {
    std::fputs("ura: string values in descriptors are not available in this build\n", stderr);
    std::abort();
}

void destroy_string_kind(std::uint8_t, void*) noexcept { NotAvailable(); }
void copy_string_kind(std::uint8_t, void*, const void*) { NotAvailable(); }

}  // namespace ura::detail
