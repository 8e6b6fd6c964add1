#pragma once

// The framework storage services as the stand-in loader library serves them: the storage
// factory, the JSON storage factory, the structure serializer and the meta information of the
// structures it knows. One reflection walker over the structures' field tables serves writing,
// reading and the field lists.

#include "ura/rtl/object.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace platform::storage {

// The service of iid with a new reference in *out; 0x80000001 for an id that is none of them.
ura::result_t GetStorageService(ura::iid_t iid, void** out);

// Makes a structure type known to the services (the settings records are known from the
// start). The record must live for the whole process; a second record of an id replaces it.
void RegisterStructMetaInfo(const ura::detail::struct_meta_info* meta);
// The known record of id, or null.
const ura::detail::struct_meta_info* FindStructMetaInfo(ura::types::serid_t id);

}  // namespace platform::storage
