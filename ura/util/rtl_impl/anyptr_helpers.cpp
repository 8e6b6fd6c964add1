/*
 * Finds the meta record of a serialization id and raises the type mismatch error for
 * anyptr_cast_checked. The lookup asks two providers in turn, and only a failure of the second one
 * reaches the caller as an exception.
 */
#include "ura/util/rtl_impl/anyptr_helpers.h"

#include "ura/exceptions/exception.h"
#include "ura/rtl/objclient.h"
#include "ura/util/rtl_impl/meta_info_provider.h"

namespace ura::detail {

namespace {
// The location every report of this unit names.
constexpr const char* kFile = "ura/util/rtl_impl/anyptr_helpers";
}  // namespace

void ThrowStructTypeMismatch(types::serid_t held) {
    throw exception(source_location{kFile, 102}, "Containted serializable doesn`t match the requested one",
                    typeid_info{held});
}

const struct_meta_info* GetStructMetaInfo(IServiceLocator* locator, types::serid_t id) {
    const struct_meta_info* record = nullptr;
    {
        objptr_t<IStructMetaInfoProvider> provider;
        // A missing provider and an unknown id are treated alike: both fall through to the second
        // provider.
        if (Succeeded(GetInterface(locator, provider.Ref())) && Succeeded(provider->GetStructMetaInfo(id, &record)))
            return record;
    }
    objptr_t<IMetaInfoProvider> provider;
    result_t r = GetInterface(locator, provider.Ref());
    if (Failed(r)) throw exception(source_location{kFile, 61}, "No meta info provider", result_info{r});
    // Clears whatever the first provider may have stored in record before it reported failure.
    record = nullptr;
    r = provider->GetStructMetaInfo(id, &record);
    if (Failed(r))
        throw exception(source_location{kFile, 63}, "This structure is not registered at meta info provider",
                        result_info{r}, typeid_info{id});
    return record;
}

}  // namespace ura::detail
