#pragma once

// Derive from impl<T> and give T a member `int compare(const T&) const` (-1, 0, +1)
// to get the six comparison operators.

namespace ura::spaceship {

template <class T>
struct impl {
    friend bool operator==(const T& a, const T& b) { return a.compare(b) == 0; }
    friend bool operator!=(const T& a, const T& b) { return a.compare(b) != 0; }
    friend bool operator<(const T& a, const T& b) { return a.compare(b) < 0; }
    friend bool operator<=(const T& a, const T& b) { return a.compare(b) <= 0; }
    friend bool operator>(const T& a, const T& b) { return a.compare(b) > 0; }
    friend bool operator>=(const T& a, const T& b) { return a.compare(b) >= 0; }
};

}  // namespace ura::spaceship
