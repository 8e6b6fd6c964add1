#pragma once

// Holds every answer of one slot of the stand-in service until the test lets them go. A test
// that looks at a held call twice cannot let the hold run out by itself: a loaded machine sets
// the two looks seconds apart. So the answers wait far longer than any test looks, and this
// process's calls wait longer still: a held call is answered once released, never timed out.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "call_timeout.h"

namespace vorn::test {

class HeldSlot {
public:
    // <owner> is what the test sends control commands through (it has Ctl).
    template <class Owner>
    HeldSlot(Owner& owner, std::string iface, std::string slot)
        : m_ctl([&owner](const std::vector<std::string>& command) { return owner.Ctl(command); }),
          m_iface(std::move(iface)),
          m_slot(std::move(slot)) {
        m_ctl({"latency", m_iface, m_slot, "60000"});
    }
    // A test that failed half way lets its held answers go too, should the service still be
    // there.
    ~HeldSlot() {
        try {
            Release();
        } catch (...) {
        }
    }
    HeldSlot(const HeldSlot&) = delete;
    HeldSlot& operator=(const HeldSlot&) = delete;

    // Ends the hold and sends every answer held so far.
    void Release() {
        if (m_released) return;
        m_released = true;
        m_ctl({"latency", m_iface, m_slot, "0"});
        m_ctl({"release"});
    }

private:
    const CallTimeout m_callTimeout{120000};
    std::function<std::string(const std::vector<std::string>&)> m_ctl;
    std::string m_iface;
    std::string m_slot;
    bool m_released = false;
};

}  // namespace vorn::test
