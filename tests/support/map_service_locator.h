#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "ura/rtl/object.h"

namespace vorn::test {

// A service locator over a map of (iid, key) to objects; any id can be made to fail with a chosen code.
class MapServiceLocator final : public ura::IServiceLocator {
public:
    // A heap object that its last release deletes, as the program's root locator is: an owner
    // frees it by dropping its reference, and whoever still holds one keeps it.
    static ura::objptr_t<MapServiceLocator> MakeCounted();

    // Stack or member object: references are counted but never delete it (unless MakeCounted).
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override;
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override;
    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t serviceKey, void** out) override;

    // The locator holds a reference to each registered object.
    void Add(ura::iid_t iid, ura::IObject* object, std::uint32_t serviceKey = 0);
    // Lookups of iid answer code, from the one after the first `afterLookups` lookups on.
    void Fail(ura::iid_t iid, ura::result_t code, std::uint32_t serviceKey = 0, int afterLookups = 0);
    void Clear();

    [[nodiscard]] int Lookups(ura::iid_t iid) const;
    [[nodiscard]] std::int32_t References() const { return m_refs; }

private:
    using Key = std::pair<ura::iid_t, std::uint32_t>;
    // Lookups come from the connection-attempt thread and event threads while a test adds or
    // fails ids; the maps are read and written under this.
    mutable std::mutex m_mutex;
    std::map<Key, ura::objptr_t<ura::IObject>> m_objects;
    struct Failure {
        ura::result_t code;
        int afterLookups;
    };
    std::map<Key, Failure> m_failures;
    std::map<ura::iid_t, int> m_lookups;
    std::atomic<std::int32_t> m_refs{0};
    bool m_counted = false;
};

}  // namespace vorn::test
