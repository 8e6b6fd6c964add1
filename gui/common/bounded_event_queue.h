#pragma once

// Events handed from the thread that receives them to the one that handles them, never more
// than a bound of them. Every event subscription queues through one, and so does a model that
// hands events on to the GUI thread. A push past the bound drops the oldest event: a receiver
// that far behind has lost the history anyway, and its owner makes up for it by refreshing in
// full on its next tick (TakeDropped), as after a lost connection.
//
// A burst of drops lasts until the consumer has caught up; EndBurst gives its count once, so
// a flood is traced in one line, not one per event.
//
// Thread rule: one mutex guards everything, never held while an event is handled; any thread
// may call anything.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "qel_common/records/event.h"

namespace qel::gui {

class BoundedEventQueue {
public:
    // About 0.8 kB an event as decoded, so at most some 3 MB per queue: 0.4 s of a 10,000/s
    // flood. A receiver that keeps up never gets near it; one that does not only falls further
    // behind, and holding more would just delay the refresh that puts it right.
    static constexpr std::size_t kBound = 4096;

    explicit BoundedEventQueue(std::size_t bound = kBound) : m_bound(bound ? bound : 1) {}
    BoundedEventQueue(const BoundedEventQueue&) = delete;
    BoundedEventQueue& operator=(const BoundedEventQueue&) = delete;

    // Appends, dropping the oldest when full; true when the queue was empty before, so the
    // consumer may need waking.
    bool Push(const qel::Event& event);
    // Everything queued, oldest first; the queue is left empty.
    std::deque<qel::Event> TakeAll();

    // The consumer calls this after handling what it took: once nothing waits and events were
    // dropped since the burst began, their count, and the burst is over; 0 otherwise.
    std::uint64_t EndBurstIfCaughtUp();
    // The burst's count whatever waits (the consumer stops); 0 when nothing was dropped.
    std::uint64_t EndBurst();
    // Events dropped since the last call: the owner's tick refreshes in full when not 0.
    std::uint64_t TakeDropped();

    [[nodiscard]] std::size_t Bound() const { return m_bound; }
    [[nodiscard]] std::size_t Size() const;
    // The most events ever queued at once.
    [[nodiscard]] std::size_t Largest() const;

private:
    const std::size_t m_bound;
    mutable std::mutex m_mutex;
    std::deque<qel::Event> m_events;
    std::uint64_t m_burstDropped = 0;
    std::uint64_t m_droppedSinceTaken = 0;
    std::size_t m_largest = 0;
};

}  // namespace qel::gui
