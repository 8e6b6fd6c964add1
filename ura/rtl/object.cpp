/*
 * Holds the non-template parts of the object model: the live-object counter, the reference-count
 * forwarders and the interface lookup used by ObjectImpl.
 */
#include "ura/rtl/object.h"

namespace ura {

std::atomic<std::int32_t> module_object_count{0};

void intrusive_ptr_add_ref(IObject* object) { object->AddRef(); }

void intrusive_ptr_release(IObject* object) { object->Release(); }

namespace detail {

void* find_interface_entry(void* object, iid_t iid, const iid_t* identifiers, const std::ptrdiff_t* offsets,
                           std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        // Offsets are in bytes, hence the char pointer.
        if (identifiers[i] == iid) return static_cast<char*>(object) + offsets[i];
    }
    return nullptr;
}

}  // namespace detail
}  // namespace ura
