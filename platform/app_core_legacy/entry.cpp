// The library's one export: the component factory entry the program looks up after dlopen.

#include <new>

#include "loader_objects.h"
#include "ura/system/module.h"

namespace app_core::standin {
namespace {

// Has no state of its own: each successful CreateInstance builds a new ApplicationLoader, so two
// callers do not share one.
class LoaderFactory : public ura::IObjectFactory {
public:
    using interfaces = ura::InterfaceList<ura::IObjectFactory>;
    static constexpr ura::iid_t iid = 0x1D7C0F4E;  // ours; the factory is never asked for by id
    virtual ~LoaderFactory() = default;

    ura::result_t CreateInstance(ura::IServiceLocator* /*locator*/, ura::iid_t iid, void** out) override {
        if (!out) return ura::errors::eInvalidArgument;
        try {
            auto loader = ura::Object<ApplicationLoader, ura::SimpleObjectFactory>::Create();
            // The local pointer gives up its reference on return, so the loader lives on only
            // through the reference QueryInterface hands out; asking for an unsupported id ends
            // the loader here.
            return loader->QueryInterface(iid, out);
        } catch (const std::bad_alloc&) {
            return ura::errors::eOutOfMemory;
        }
    }
};

}  // namespace
}  // namespace app_core::standin

// C linkage keeps the name unmangled for a lookup by string, and default visibility exports it
// even when the library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) ura::result_t uraGetObjectFactory(ura::IServiceLocator* /*locator*/,
                                                                                   std::uint32_t classId,
                                                                                   ura::IObjectFactory** factory) {
    static_assert(app_core::loader::kApplicationLoaderClassId == ura::detail::kModuleFactoryClassId);
    if (!factory) return ura::errors::eInvalidArgument;
    if (classId != app_core::loader::kApplicationLoaderClassId) return ura::errors::eClassNotFound;
    try {
        // detach passes the reference on to the caller; without it the factory would be destroyed
        // at the end of this scope.
        auto object = ura::Object<app_core::standin::LoaderFactory, ura::SimpleObjectFactory>::Create();
        *factory = object.detach();
        return ura::sOk;
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    }
}
