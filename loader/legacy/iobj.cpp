#include "loader/legacy/iobj.h"

// Weak and exported: a platform module that brings its own definitions wins, and the
// platform's modules resolve these names against the executable.
#define VORN_LEGACY_EXPORT __attribute__((weak, visibility("default")))

VORN_LEGACY_EXPORT ura::result_t iObj::sysCloseObject() { return kLegacyStubResult; }

VORN_LEGACY_EXPORT ura::result_t iObj::heapAlloc(void** /*result*/, unsigned int /*size*/) {
    return kLegacyStubResult;
}

VORN_LEGACY_EXPORT ura::result_t iObj::heapRealloc(void** /*result*/, void* /*orig*/, unsigned int /*size*/) {
    return kLegacyStubResult;
}

VORN_LEGACY_EXPORT ura::result_t iObj::heapFree(void* /*ptr*/) { return kLegacyStubResult; }

VORN_LEGACY_EXPORT ura::result_t iObj::propSetPtr(unsigned int /*propid*/, void* /*val*/) {
    return kLegacyStubResult;
}
