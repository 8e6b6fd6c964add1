/*
 * Gives each test its own locator filled with working services, so a test can then replace one
 * with Add or make one fail with Fail before calling the code under test. That code receives the
 * locator's address, takes settings either directly or through Hold, and leaves its trace lines in
 * tracer, where Traced searches them.
 */
#pragma once

// A service locator with the stand-in storage services, a recording tracer and the sample
// structures registered, for the settings tools' tests.

#include <clocale>
#include <cstdlib>
#include <string>

#include "map_service_locator.h"
#include "recording_tracer.h"
#include "storage_sample.h"
#include "storage_services.h"
#include "ura/rtl/object_factory.h"
#include "ura/storage/storage.h"
#include "ura/util/rtl_impl/any_struct.h"
#include "ura/util/rtl_impl/meta_info_provider.h"

namespace vorn::test {

class SettingsServices {
public:
    SettingsServices() {
        // The dump writes text in the locale's multibyte form.
        std::setlocale(LC_ALL, "C.UTF-8");
        for (const auto* meta : kSampleMetas) platform::storage::RegisterStructMetaInfo(meta);
        for (ura::iid_t iid : {ura::IStorageFactory::iid, ura::IStorageSerializer::iid, ura::IJsonStorageFactory::iid,
                               ura::IStructMetaInfoProvider::iid, ura::IMetaInfoProvider::iid}) {
            ura::objptr_t<ura::IObject> service;
            platform::storage::GetStorageService(iid, ura::AsOut(service.Ref()));
            locator.Add(iid, service.get());
        }
        locator.Add(ura::ITracer::iid, &tracer);
        allocator = ura::Object<Allocator, ura::SimpleObjectFactory>::Create();
        locator.Add(ura::IAllocator::iid, allocator.get());
    }

    // A holder of a copy of value.
    template <class T>
    ura::any_struct_t Hold(const T& value, const ura::detail::struct_meta_info& meta) {
        // Nothing here ties T to meta, so the caller must pass the meta info that describes T.
        ura::any_struct_t holder;
        holder.assign(&value, &meta, allocator);
        return holder;
    }

    // Matches a substring of a single line at whatever trace level; a text split over two lines is
    // not found.
    bool Traced(const std::string& text) const {
        for (const std::string& line : tracer.Texts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Declared before locator, which is given its address, so it is destroyed after locator.
    RecordingTracer tracer;
    MapServiceLocator locator;
    ura::objptr_t<ura::IAllocator> allocator;

private:
    class Allocator : public ura::IAllocator {
    public:
        using interfaces = ura::InterfaceList<ura::IAllocator>;
        virtual ~Allocator() = default;
        // malloc(0) may return null, so a zero size asks for one byte and null is left to mean
        // failure.
        void* Alloc(std::uint64_t size) override { return std::malloc(size ? size : 1); }
        void Free(void* block) override { std::free(block); }
    };
};

}  // namespace vorn::test
