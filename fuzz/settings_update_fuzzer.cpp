// An INI change file applied to a settings structure: the line reader, then the update with its
// name and value checks against a structure that has a field of every kind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "map_service_locator.h"
#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/settings_tools/settings_update.h"
#include "storage_sample.h"
#include "storage_services.h"
#include "ura/rtl/object_factory.h"
#include "ura/util/rtl_impl/any_struct.h"

namespace {

class MallocAllocator : public ura::IAllocator {
public:
    using interfaces = ura::InterfaceList<ura::IAllocator>;
    virtual ~MallocAllocator() = default;
    void* Alloc(std::uint64_t size) override { return std::malloc(size ? size : 1); }
    void Free(void* block) override { std::free(block); }
};

// The storage services and an allocator; no tracer, so nothing is formatted for nobody.
struct Services {
    Services() {
        for (const auto* meta : vorn::test::kSampleMetas) platform::storage::RegisterStructMetaInfo(meta);
        for (ura::iid_t iid : {ura::IStorageFactory::iid, ura::IStorageSerializer::iid, ura::IJsonStorageFactory::iid,
                               ura::IStructMetaInfoProvider::iid, ura::IMetaInfoProvider::iid}) {
            ura::objptr_t<ura::IObject> service;
            platform::storage::GetStorageService(iid, ura::AsOut(service.Ref()));
            locator.Add(iid, service.get());
        }
        allocator = ura::Object<MallocAllocator, ura::SimpleObjectFactory>::Create();
        locator.Add(ura::IAllocator::iid, allocator.get());
        vorn::test::SampleSettings sample;
        sample.List.push_back("a");
        sample.Rules.push_back(vorn::test::SampleRule{"r", 1});
        settings.assign(&sample, &vorn::test::kSampleSettingsMeta, allocator);
    }
    vorn::test::MapServiceLocator locator;
    ura::objptr_t<ura::IAllocator> allocator;
    ura::any_struct_t settings;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Services services;
    qel::settings::SettingsChangeList list;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    try {
        qel::tools::ReadIniImpl(nullptr, stream, std::string(), list);
    } catch (const std::exception&) {
        return 0;  // a rejected file never reaches the update
    }
    list.settingsId = vorn::test::SampleSettings::serid;
    ura::any_struct_t result;
    qel::ValidationMessages messages;
    (void)qel::tools::UpdateSettings(&services.locator, services.settings, list, result, messages);
    return 0;
}
