#pragma once

// The name tables of the qel::types enumerations, one per registry index, and
// the two indexes over setting names: which table names a setting's values,
// and which settings hold plain unsigned numbers.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index_container.hpp>

namespace qel::tools {

// Number of registry tables; the index of each is fixed.
inline constexpr std::size_t kEnumTableCount = 98;

struct EnumEntry {
    std::int32_t value;
    std::string name;
};

// Orders names by their bytes upper-cased with ASCII rules only, so neither the
// process locale nor a later change of it can alter what matches or the order.
struct AsciiCaseLess {
    bool operator()(const std::string& a, const std::string& b) const noexcept;
};

class EnumTable {
    using Entries = boost::multi_index_container<
        EnumEntry,
        boost::multi_index::indexed_by<
            boost::multi_index::random_access<>,
            boost::multi_index::ordered_unique<
                boost::multi_index::member<EnumEntry, std::string, &EnumEntry::name>, AsciiCaseLess>>>;

public:
    // Sequence view: entries in source order, which is ascending unsigned value order.
    using const_iterator = Entries::nth_index<0>::type::const_iterator;
    // Name view: ordered by AsciiCaseLess.
    using name_iterator = Entries::nth_index<1>::type::const_iterator;

    // Appends the entry unless a name equal to it ignoring case is already there.
    bool Insert(const EnumEntry& entry);

    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] const_iterator begin() const { return m_entries.get<0>().begin(); }
    [[nodiscard]] const_iterator end() const { return m_entries.get<0>().end(); }
    const EnumEntry& operator[](std::size_t position) const { return m_entries.get<0>()[position]; }

    // The entry named `name` ignoring case, or NameEnd(). The text is not trimmed.
    [[nodiscard]] name_iterator FindByName(const std::string& name) const;
    [[nodiscard]] name_iterator NameEnd() const { return m_entries.get<1>().end(); }

    // First entry whose value is not below `value`, both taken as unsigned 32-bit numbers.
    [[nodiscard]] const_iterator LowerBound(std::int32_t value) const;
    // The entry holding exactly `value`, or end().
    [[nodiscard]] const_iterator FindByValue(std::int32_t value) const;

private:
    Entries m_entries;
};

// The registry: kEnumTableCount tables, table i at position i. Built on the
// first call (thread-safe); read-only afterwards and valid until exit.
const EnumTable* GetEnumTables();

using SettingEnumMapType = std::map<std::string, unsigned int>;

// Bare setting or event-field name (case matters) to the table naming its values.
const SettingEnumMapType& SettingEnumMap();
// Bare names of the settings whose values are plain unsigned numbers (case matters).
const std::set<std::string>& NumericSettings();

// SettingEnumMap().end() when the setting's values have no names.
SettingEnumMapType::const_iterator FindSettingEnumIndex(const std::string& name);

}  // namespace qel::tools
