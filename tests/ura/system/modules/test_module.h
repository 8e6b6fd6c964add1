#pragma once

// What the test modules export, and what the test asks of them.

#include <cstdint>

#include "ura/rtl/object.h"

namespace vorn::test {

// The object a good module creates.
class IModuleProduct : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x8A2F6563;
    virtual int Answer() = 0;  // slot 3

protected:
    ~IModuleProduct() = default;
};

// Exported by the good module as "vorn_test_module_probe": how it is to answer and what it saw.
struct ModuleProbe {
    ura::result_t entryResult;  // returned by the entry point
    bool entryGivesNoFactory;   // success without a factory
    ura::result_t createResult;
    int entryCalls;
    void* entryLocator;
    std::uint32_t entryClassId;
    int createCalls;
    void* createLocator;
    ura::iid_t createIid;
    int liveFactories;
    int liveProducts;
};

}  // namespace vorn::test
