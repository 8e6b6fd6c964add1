#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "ura/rtl/object_factory.h"

namespace qel {

// A fixed table of interface id to object, for components that need a locator of their
// own. The table holds no references: the objects must outlive the locator.
class QelServiceLocator : public ura::SimpleObjectBase<ura::DefaultServiceStrategy, ura::IServiceLocator> {
public:
    struct Entry {
        ura::iid_t iid;
        std::uint32_t serviceKey;
        ura::IObject* object;
    };

    // parent supplies the allocator and the tracer; entries are kept ordered by interface id.
    QelServiceLocator(ura::IServiceLocator* parent, std::initializer_list<Entry> entries);

    // Only the first entry with the requested id is considered; key 0 matches any key.
    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t serviceKey, void** out) override;

private:
    std::vector<Entry> m_interfaces;
    std::mutex m_mutex;
};

}  // namespace qel
