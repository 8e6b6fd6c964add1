#pragma once

// The display texts of the events a list shows, by event id: making them costs the text tables
// and the time conversion, so a row's texts are made once and kept. Past a bound the least
// recently used go; the list also drops those of the rows it lets go. GUI thread only.

#include <cstddef>
#include <list>
#include <unordered_map>

#include "gui/reports_manager/event_model.h"

namespace qel::gui {

class EventDescriptionCache {
public:
    explicit EventDescriptionCache(std::size_t bound);

    // The event's texts, now the most recently used; null when not held.
    const EventModel::EventDescriptionType* Find(Event::IdType id);
    // Adds or replaces the pair, the most recently used; past the bound the least recently used
    // goes. Raises what allocation raises, the pair then left out.
    void Put(const EventModel::EventDescriptionType& pair);
    void Erase(Event::IdType id);
    [[nodiscard]] std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        EventModel::EventDescriptionType pair;
        std::list<Event::IdType>::iterator order;
    };

    const std::size_t m_bound;
    // Least recently used first.
    std::list<Event::IdType> m_order;
    std::unordered_map<Event::IdType, Entry> m_entries;
};

}  // namespace qel::gui
