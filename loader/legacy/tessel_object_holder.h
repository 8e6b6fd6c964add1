#pragma once

#include <atomic>
#include <cstdint>

#include "ura/rtl/object.h"

namespace qel {

// One framework object shared with the older component platform, behind a spin lock.
// Constant-initialised, so it is usable from the first static constructor on.
class TesselObjectHolder {
public:
    constexpr TesselObjectHolder() noexcept = default;
    TesselObjectHolder(const TesselObjectHolder&) = delete;
    TesselObjectHolder& operator=(const TesselObjectHolder&) = delete;

    // Read without the lock: callers only ask before taking the object out.
    [[nodiscard]] bool HasObject() const noexcept { return static_cast<bool>(m_object); }

    void Put(ura::objptr_t<ura::IObject> object);
    // Empties the holder; the object is released while the lock is held.
    void ReleaseObject() noexcept;

    void Lock() noexcept;
    void Unlock() noexcept;
    [[nodiscard]] bool IsLocked() const noexcept { return m_lockWord->load(std::memory_order_acquire) != 0; }

private:
    std::atomic<std::uint32_t>* m_lockWord = &m_lock;
    std::atomic<std::uint32_t> m_lock{0};  // 0 free, 1 held
    ura::objptr_t<ura::IObject> m_object;
};

}  // namespace qel
