#pragma once

// Flattens a record into one line of text ("false, 60, [All objects], {...}") so that a
// test can compare a whole default table, transcribed as written, in one comparison.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ura/text/conversions.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace vorn::test {

template <class T, class = void>
struct has_tie : std::false_type {};
template <class T>
struct has_tie<T, std::void_t<decltype(std::declval<const T&>().Tie())>> : std::true_type {};

inline std::string RecordText(bool value) {
    return value ? "true" : "false";
}
inline std::string RecordText(const ura::types::string8_t& value) {
    return "\"" + std::string(value.view()) + "\"";
}
inline std::string RecordText(const ura::types::string16_t& value) {
    return "u\"" + ura::text::ConvertUtf16ToUtf8(value) + "\"";
}

template <class T>
std::string RecordText(const T& value);

template <class T>
std::string RecordText(const ura::types::vector_t<T>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + RecordText(values[i]);
    return text + "]";
}

template <class T>
std::string RecordText(const std::optional<T>& value) {
    return value ? "some " + RecordText(*value) : "none";
}

template <class... T>
std::string TupleText(const std::tuple<T...>& members) {
    std::string text;
    std::apply([&](const auto&... member) { ((text += (text.empty() ? "" : ", ") + RecordText(member)), ...); },
               members);
    return text;
}

template <class T>
std::string RecordText(const T& value) {
    if constexpr (has_tie<T>::value)
        return "{" + TupleText(value.Tie()) + "}";
    else if constexpr (std::is_integral_v<T>)
        return std::to_string(
            static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(value));
    else
        return "<" + std::to_string(sizeof(T)) + " bytes>";  // records checked member by member elsewhere
}

// The members of a record without the enclosing braces.
template <class T>
std::string MembersText(const T& record) {
    return TupleText(record.Tie());
}

}  // namespace vorn::test
