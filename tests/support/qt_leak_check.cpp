#include "qt_leak_check.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// Read by the sanitizer runtime before the environment's options, which may still turn it on.
extern "C" const char* __lsan_default_options() {
    return "leak_check_at_exit=0";
}
#endif

namespace vorn::test {

bool LeaksFoundNow() {
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

}  // namespace vorn::test
