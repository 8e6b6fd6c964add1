/*
 * Answers interface lookups from a map of registered objects, with planned failures taking
 * precedence. A lookup counts itself, checks for a failure and takes a reference to the object
 * under the mutex, then asks that object for the interface after unlocking.
 */
#include "map_service_locator.h"

namespace vorn::test {

ura::objptr_t<MapServiceLocator> MapServiceLocator::MakeCounted() {
    auto* locator = new MapServiceLocator;
    locator->m_counted = true;
    return ura::objptr_t<MapServiceLocator>(locator);
}

std::uint32_t MapServiceLocator::Release() {
    const std::int32_t left = --m_refs;
    if (left == 0 && m_counted) delete this;
    return static_cast<std::uint32_t>(left);
}

ura::result_t MapServiceLocator::QueryInterface(ura::iid_t iid, void** out) {
    if (iid != ura::IObject::iid && iid != ura::IServiceLocator::iid) return ura::errors::eNoInterface;
    AddRef();
    *out = static_cast<ura::IServiceLocator*>(this);
    return ura::sOk;
}

ura::result_t MapServiceLocator::GetInterface(ura::iid_t iid, std::uint32_t serviceKey, void** out) {
    ura::objptr_t<ura::IObject> object;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Counted per iid across all service keys and before the outcome is known, so failed
        // lookups count too.
        const int lookups = ++m_lookups[iid];
        const Key key{iid, serviceKey};
        // With afterLookups 2, lookups 1 and 2 pass and the third fails. Lookups made before Fail
        // was called are part of the count.
        if (auto f = m_failures.find(key); f != m_failures.end() && lookups > f->second.afterLookups)
            return f->second.code;
        auto it = m_objects.find(key);
        if (it == m_objects.end()) return ura::errors::eNoInterface;
        // This reference keeps the object alive if Clear drops the map's own before the call
        // below.
        object = it->second;
    }
    // Outside the lock: an object's QueryInterface may look ids up again.
    return object->QueryInterface(iid, out);
}

void MapServiceLocator::Add(ura::iid_t iid, ura::IObject* object, std::uint32_t serviceKey) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_objects[{iid, serviceKey}] = object;
}

void MapServiceLocator::Fail(ura::iid_t iid, ura::result_t code, std::uint32_t serviceKey, int afterLookups) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failures[{iid, serviceKey}] = Failure{code, afterLookups};
}

// Lookup counts survive, so a failure planned afterwards still measures from the locator's
// creation.
void MapServiceLocator::Clear() {
    std::map<Key, ura::objptr_t<ura::IObject>> objects;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        objects.swap(m_objects);
        m_failures.clear();
    }
    // The objects are released outside the lock: a last release may run a destructor that looks up.
}

int MapServiceLocator::Lookups(ura::iid_t iid) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_lookups.find(iid);
    return it == m_lookups.end() ? 0 : it->second;
}

}  // namespace vorn::test
