/*
 * Converts between enumeration values and their listed names by looking them up in the shared
 * registry, with EnumInfo choosing the table at compile time. Text or a value without an entry
 * raises std::runtime_error instead of giving a default. bool has no table of its own and borrows
 * the Boolean one in both directions. The list included at the end decides which conversions are
 * instantiated for each enumeration.
 */
#include "qel_common/tools/enum_converters.h"

#include <stdexcept>

#include "qel_common/tools/enum_info.h"
#include "qel_common/tools/enum_tables.h"

namespace qel::tools {

template <typename T>
T StringToEnum(const std::string& text) {
    // Resolved on the first call for each T and then kept, which works because the registry is a
    // static object that does not move.
    static const EnumTable* const table = &GetEnumTables()[detail::EnumInfo<T>::kTable];
    const auto found = table->FindByName(text);
    if (found == table->NameEnd()) {
        throw std::runtime_error(std::string("There is no such '") + detail::EnumInfo<T>::kName +
                                 "::Type' value: " + text);
    }
    return static_cast<T>(found->value);
}

template <typename T>
std::string EnumToString(T value) {
    const EnumTable& table = GetEnumTables()[detail::EnumInfo<T>::kTable];
    const auto found = table.FindByValue(static_cast<std::int32_t>(value));
    if (found == table.end()) {
        // The number is printed unsigned, matching the order used by the tables, so a stored -1
        // appears as 4294967295.
        throw std::runtime_error(std::string("EnumToString, invalid '") + detail::EnumInfo<T>::kName +
                                 "' enum value: " + std::to_string(static_cast<std::uint32_t>(value)));
    }
    return found->name;
}

template <>
bool StringToEnum<bool>(const std::string& text) {
    static const EnumTable* const table =
        &GetEnumTables()[detail::EnumInfo<qel::types::Boolean::Type>::kTable];
    const auto found = table->FindByName(text);
    if (found == table->NameEnd()) {
        throw std::runtime_error("There is no such 'bool' value: " + text);
    }
    return found->value != 0;
}

template <>
std::string EnumToString<bool>(bool value) {
    return EnumToString(value ? qel::types::Boolean::Yes : qel::types::Boolean::No);
}

// The exported instances: exactly those the enumeration list marks.
#define QEL_INSTANCES_Both(T)                         \
    template T StringToEnum<T>(const std::string&); \
    template std::string EnumToString<T>(T);
#define QEL_INSTANCES_ToName(T) template std::string EnumToString<T>(T);
#define QEL_INSTANCES_FromName(T) template T StringToEnum<T>(const std::string&);
#define QEL_INSTANCES_NoConverter(T)

#define QEL_ENUM_BEGIN(Name, table, converters) QEL_INSTANCES_##converters(qel::types::Name::Type)
#define QEL_VALUE(name, number)
#define QEL_ENUM_END()
#include "qel_common/types/enumerations.def"
#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END

}  // namespace qel::tools
