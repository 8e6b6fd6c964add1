#pragma once

// A fixed table from an enumeration's number to a translation id, kept in ascending order so
// a lookup is a binary search. The ids are written with QT_TRID_NOOP, so the build's
// translation scanner collects them into the catalogue.

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace qel::gui::detail {

struct TextRow {
    std::int32_t value;
    const char* id;
};

template <std::size_t N>
constexpr bool IsAscending(const TextRow (&rows)[N]) {
    for (std::size_t i = 1; i < N; ++i) {
        if (rows[i - 1].value >= rows[i].value) return false;
    }
    return true;
}

// The id of value, or null when the table has no row for it.
template <std::size_t N>
const char* FindId(const TextRow (&rows)[N], std::int64_t value) {
    const TextRow* row = std::lower_bound(std::begin(rows), std::end(rows), value,
                                          [](const TextRow& r, std::int64_t v) { return r.value < v; });
    return row != std::end(rows) && row->value == value ? row->id : nullptr;
}

}  // namespace qel::gui::detail
