#pragma once

// Checked access to the structure inside an any_struct_t, and the lookup of meta
// information by serialization id.

#include "ura/rtl/object.h"
#include "ura/util/rtl_impl/any_struct.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace ura {

namespace detail {

// Throws ura::exception with "ura.typeid" = held.
[[noreturn]] void ThrowStructTypeMismatch(types::serid_t held);

// The record of id from the locator's structure provider, else from its meta information
// provider, as the provider returned it. Every failure throws ura::exception.
const struct_meta_info* GetStructMetaInfo(IServiceLocator* locator, types::serid_t id);

}  // namespace detail

// The held value when the held meta information is T's (null for a matching empty value);
// otherwise throws ura::exception with the held id, 0 without meta information.
template <class T>
T* anyptr_cast_checked(const any_struct_t& holder) {
    const detail::struct_meta_info* meta = holder.meta();
    if (!meta || meta->id != types::serid_traits<T>::value) detail::ThrowStructTypeMismatch(meta ? meta->id : 0);
    return static_cast<T*>(holder.value());
}

}  // namespace ura
