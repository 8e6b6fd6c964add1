#pragma once

// The object interface of the older component platform, as far as this program calls it.
// The platform's own objects implement it; the program only defines the five members it
// names, as weak stubs, so that the executable exports them for the platform's modules.

#include <cstdint>

#include "ura/result.h"

// What the program's own stubs answer: they do nothing.
constexpr ura::result_t kLegacyStubResult = ura::MakeResult(0x800000C2);

// Slot order matters: the platform calls through this table. Only the members the program
// uses are named; the reserved ones hold the places of the rest.
class iObj {
public:
    virtual ura::result_t sysCloseObject();
    virtual ura::result_t reserved01() = 0;
    virtual ura::result_t reserved02() = 0;
    virtual ura::result_t heapAlloc(void** result, unsigned int size);
    virtual ura::result_t heapRealloc(void** result, void* orig, unsigned int size);
    virtual ura::result_t heapFree(void* ptr);
    virtual ura::result_t reserved03() = 0;
    virtual ura::result_t reserved04() = 0;
    virtual ura::result_t propSetPtr(unsigned int propid, void* val);

protected:
    // Platform objects are closed with sysCloseObject, never deleted through this interface.
    ~iObj() = default;
};

// A platform object handle: an opaque first field, then the object's interface.
struct tag_hOBJECT {
    void* reserved;
    iObj* obj;
};
using hOBJECT = tag_hOBJECT*;
