#pragma once

// The two services that hand out meta information records by serialization id. Both
// belong to other components; the program only asks them.

#include "ura/rtl/object.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace ura {

class IStructMetaInfoProvider : public IObject {
public:
    static constexpr iid_t iid = 0xFE7DA4E6;

    // Slot 3: the record of id in *out; a failure when the id is unknown.
    virtual result_t GetStructMetaInfo(types::serid_t id, const detail::struct_meta_info** out) = 0;

protected:
    ~IStructMetaInfoProvider() = default;
};

class IMetaInfoProvider : public IObject {
public:
    static constexpr iid_t iid = 0xA53230CB;

    // Slot 3: not used by this program.
    virtual result_t Reserved3() { return errors::eNotImplemented; }
    // Slot 4: the record of id in *out; a failure when the id is unknown.
    virtual result_t GetStructMetaInfo(types::serid_t id, const detail::struct_meta_info** out) = 0;

protected:
    ~IMetaInfoProvider() = default;
};

}  // namespace ura
