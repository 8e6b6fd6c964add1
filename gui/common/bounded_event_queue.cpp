/*
 * Passes events from the pushing threads to one consumer through a deque. Push discards from the
 * front at the bound and adds each loss to two separate counts, so ending a burst does not disturb
 * what the owner's tick has yet to take.
 */
#include "gui/common/bounded_event_queue.h"

#include <algorithm>
#include <utility>

namespace qel::gui {

bool BoundedEventQueue::Push(const qel::Event& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read before the drop: with a bound of 1, a full queue is emptied by pop_front, yet Push must
    // return false.
    const bool wasEmpty = m_events.empty();
    if (m_events.size() >= m_bound) {
        m_events.pop_front();
        ++m_burstDropped;
        ++m_droppedSinceTaken;
    }
    m_events.push_back(event);
    m_largest = std::max(m_largest, m_events.size());
    return wasEmpty;
}

std::deque<qel::Event> BoundedEventQueue::TakeAll() {
    std::deque<qel::Event> taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapped, so the lock is not held while events are copied.
    taken.swap(m_events);
    return taken;
}

std::uint64_t BoundedEventQueue::EndBurstIfCaughtUp() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_events.empty()) return 0;
    return std::exchange(m_burstDropped, 0);
}

std::uint64_t BoundedEventQueue::EndBurst() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_burstDropped, 0);
}

std::uint64_t BoundedEventQueue::TakeDropped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_droppedSinceTaken, 0);
}

std::size_t BoundedEventQueue::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.size();
}

std::size_t BoundedEventQueue::Largest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_largest;
}

}  // namespace qel::gui
