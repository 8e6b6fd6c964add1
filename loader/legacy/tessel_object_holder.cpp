#include "loader/legacy/tessel_object_holder.h"

#include <sched.h>

#include <utility>

#include "loader/legacy/tessel_globals.h"

namespace qel {

// Swapping under the lock leaves the previous object in the parameter, whose destructor runs after
// Unlock.
void TesselObjectHolder::Put(ura::objptr_t<ura::IObject> object) {
    Lock();
    m_object.swap(object);
    Unlock();
}  // the object held before is released here, outside the lock

void TesselObjectHolder::ReleaseObject() noexcept {
    Lock();
    ura::objptr_t<ura::IObject> taken(std::move(m_object));
    // The release runs under a lock that is not recursive, so the object's teardown must not call
    // Put, ReleaseObject or Lock on this holder.
    taken.reset();
    Unlock();
}

void TesselObjectHolder::Lock() noexcept {
    std::uint32_t spins = 0;
    while (m_lockWord->exchange(1, std::memory_order_acq_rel) == 1) {
        if (++spins >= g_tesselSpinCount) {
            sched_yield();
            spins = 0;
        }
    }
}

void TesselObjectHolder::Unlock() noexcept { m_lockWord->exchange(0, std::memory_order_acq_rel); }

}  // namespace qel
