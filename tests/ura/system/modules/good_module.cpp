/*
 * The module that the loader tests open. Its entry point hands out a factory, the factory makes
 * products, and both record their calls in the exported probe, which also tells them when to fail.
 * Objects start with one reference that belongs to whoever receives them. Constructors raise the
 * live counts and destructors lower them, so a count back at zero proves that the last reference
 * was released.
 */
#include <atomic>

#include "test_module.h"
#include "ura/system/module.h"

using vorn::test::ModuleProbe;

extern "C" {
// C linkage keeps the name unmangled, so dlsym finds it by the plain string, and default
// visibility exports it even from a build that hides symbols.
__attribute__((visibility("default"))) ModuleProbe vorn_test_module_probe = {};
}

namespace {

// Counted by hand: the module stands alone, without the framework library.
template <class I>
class Counted : public I {
public:
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override {
        // The count is copied to a local because the member is gone once the object has deleted
        // itself.
        const std::uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }

protected:
    virtual ~Counted() = default;

private:
    std::atomic<std::uint32_t> m_refs{1};
};

class Product final : public Counted<vorn::test::IModuleProduct> {
public:
    Product() { ++vorn_test_module_probe.liveProducts; }
    ~Product() override { --vorn_test_module_probe.liveProducts; }
    int Answer() override { return 42; }
};

class Factory final : public Counted<ura::IObjectFactory> {
public:
    Factory() { ++vorn_test_module_probe.liveFactories; }
    ~Factory() override { --vorn_test_module_probe.liveFactories; }
    ura::result_t CreateInstance(ura::IServiceLocator* locator, ura::iid_t iid, void** out) override {
        ModuleProbe& probe = vorn_test_module_probe;
        ++probe.createCalls;
        probe.createLocator = locator;
        probe.createIid = iid;
        // The call is recorded before this check, so a forced failure is counted too, and out
        // stays unwritten.
        if (ura::Failed(probe.createResult)) return probe.createResult;
        *out = static_cast<vorn::test::IModuleProduct*>(new Product);
        return ura::sOk;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ura::result_t uraGetObjectFactory(ura::IServiceLocator* locator,
                                                                                   std::uint32_t classId,
                                                                                   ura::IObjectFactory** out) {
    ModuleProbe& probe = vorn_test_module_probe;
    ++probe.entryCalls;
    probe.entryLocator = locator;
    probe.entryClassId = classId;
    if (ura::Failed(probe.entryResult)) return probe.entryResult;
    // With the flag set, the caller gets sOk and its pointer exactly as it was.
    if (!probe.entryGivesNoFactory) *out = new Factory;
    return ura::sOk;
}
