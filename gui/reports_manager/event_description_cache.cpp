/*
 * Pairs a map from event id to texts with a list of ids in order of use. Each map entry keeps the
 * iterator of its list node, so refreshing or removing an entry needs no search of the list.
 */
#include "gui/reports_manager/event_description_cache.h"

#include <iterator>

namespace qel::gui {

// A bound of 0 becomes 1, since Put would otherwise take the front of an empty list.
EventDescriptionCache::EventDescriptionCache(std::size_t bound) : m_bound(bound ? bound : 1) {
    m_entries.max_load_factor(1.0F);
}

const EventModel::EventDescriptionType* EventDescriptionCache::Find(Event::IdType id) {
    const auto found = m_entries.find(id);
    if (found == m_entries.end()) return nullptr;
    // splice moves the node without invalidating the iterator stored in the entry.
    m_order.splice(m_order.end(), m_order, found->second.order);
    return &found->second.pair;
}

void EventDescriptionCache::Put(const EventModel::EventDescriptionType& pair) {
    const auto found = m_entries.find(pair.first.id);
    if (found != m_entries.end()) {
        found->second.pair = pair;
        m_order.splice(m_order.end(), m_order, found->second.order);
        return;
    }
    if (m_entries.size() >= m_bound) {
        m_entries.erase(m_order.front());
        m_order.pop_front();
    }
    m_order.push_back(pair.first.id);
    try {
        m_entries.emplace(pair.first.id, Entry{pair, std::prev(m_order.end())});
    } catch (...) {
        m_order.pop_back();
        throw;
    }
}

void EventDescriptionCache::Erase(Event::IdType id) {
    const auto found = m_entries.find(id);
    if (found == m_entries.end()) return;
    m_order.erase(found->second.order);
    m_entries.erase(found);
}

}  // namespace qel::gui
