#pragma once

// A framework string for credentials: every buffer it gives up reads zero first, so a
// password never lingers in freed memory.

#include <cstring>
#include <utility>

#include "ura/types/string.h"

namespace qel {

template <class CharT>
class secret_text_t : public ura::types::basic_string_t<CharT> {
    using base = ura::types::basic_string_t<CharT>;

public:
    using base::base;
    secret_text_t() noexcept = default;
    secret_text_t(const secret_text_t&) = default;
    secret_text_t(const base& other) : base(other) {}
    secret_text_t(secret_text_t&& other) noexcept : base(std::move(other)) { other.wipe(); }
    secret_text_t(base&& other) noexcept : base(std::move(other)) { wipe_inline(other); }
    ~secret_text_t() { wipe(); }

    secret_text_t& operator=(const secret_text_t& other) { return assign_copy(other); }
    secret_text_t& operator=(const base& other) { return assign_copy(other); }
    secret_text_t& operator=(secret_text_t&& other) noexcept {
        if (this != &other) {
            wipe();
            base::operator=(std::move(other));
            other.wipe();
        }
        return *this;
    }
    secret_text_t& operator=(base&& other) noexcept {
        if (static_cast<base*>(this) != &other) {
            wipe();
            base::operator=(std::move(other));
            wipe_inline(other);
        }
        return *this;
    }

    // Zeroes the whole buffer (inline or heap, terminator included) and empties the text.
    void wipe() noexcept { wipe_inline(*this); }

private:
    static void wipe_inline(base& text) noexcept {
        explicit_bzero(text.data(), (text.capacity() + 1) * sizeof(CharT));
        text.clear();
    }

    secret_text_t& assign_copy(const base& other) {
        if (static_cast<const base*>(this) != &other) {
            wipe();
            base::operator=(other);
        }
        return *this;
    }
};

using secret_string8_t = secret_text_t<char>;
using secret_string16_t = secret_text_t<char16_t>;

}  // namespace qel
