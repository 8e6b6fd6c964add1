#pragma once

// A framework string for credentials: every buffer it gives up reads zero first, so a
// password never lingers in freed memory. The string is held, not inherited, so that no
// operation of the plain string can release a buffer unwiped; callers read it through text().

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ura/types/string.h"

namespace qel {

template <class CharT>
class secret_text_t {
public:
    using text_type = ura::types::basic_string_t<CharT>;
    using value_type = CharT;
    using size_type = typename text_type::size_type;

    secret_text_t() noexcept = default;
    secret_text_t(const secret_text_t& other) : m_text(other.m_text) {}
    secret_text_t(const text_type& text) : m_text(text) {}
    secret_text_t(secret_text_t&& other) noexcept : m_text(std::move(other.m_text)) { other.wipe(); }
    secret_text_t(text_type&& text) noexcept : m_text(std::move(text)) { wipe_all(text); }
    ~secret_text_t() { wipe(); }

    // Copies share the source's allocator, as the plain string's do.
    secret_text_t& operator=(const secret_text_t& other) { return assign_copy(other.m_text); }
    secret_text_t& operator=(const text_type& text) { return assign_copy(text); }
    secret_text_t& operator=(secret_text_t&& other) noexcept {
        if (this != &other) {
            wipe();
            m_text = std::move(other.m_text);
            other.wipe();
        }
        return *this;
    }
    secret_text_t& operator=(text_type&& text) noexcept {
        if (&m_text != &text) {
            wipe();
            m_text = std::move(text);
            wipe_all(text);
        }
        return *this;
    }

    [[nodiscard]] const text_type& text() const noexcept { return m_text; }
    [[nodiscard]] const CharT* data() const noexcept { return m_text.data(); }
    [[nodiscard]] size_type size() const noexcept { return m_text.size(); }
    [[nodiscard]] bool empty() const noexcept { return m_text.empty(); }
    [[nodiscard]] size_type capacity() const noexcept { return m_text.capacity(); }

    // The text becomes the n characters at text, which may lie inside this one.
    secret_text_t& assign(const CharT* text, size_type n) {
        const size_type old = m_text.size();
        if (n > m_text.capacity()) {
            // A text this long cannot lie inside the current one.
            text_type fresh(m_text.get_allocator());
            fresh.reserve_extra(nullptr, n);
            fresh.assign(text, n);
            adopt(std::move(fresh));
            return *this;
        }
        m_text.assign(text, n);
        if (n < old) explicit_bzero(m_text.data() + n + 1, (old - n) * sizeof(CharT));
        return *this;
    }

    // Appends n characters, which may lie inside this text.
    secret_text_t& append(const CharT* text, size_type n) {
        const size_type size = m_text.size();
        if (n <= m_text.capacity() - size) {
            m_text.append(text, n);  // fits: no buffer is replaced
            return *this;
        }
        if (n > text_type::max_size() - size) throw std::length_error("ura::basic_string_t::reserve_extra()");
        text_type fresh = grown(size + n);
        fresh.append(text, n);  // read before the old buffer is wiped
        adopt(std::move(fresh));
        return *this;
    }

    void push_back(CharT c) { append(&c, 1); }

    // Room for n characters in all.
    void reserve(size_type n) {
        if (n > m_text.capacity()) adopt(grown(n));
    }

    // Growing fills with c; shortening wipes the characters cut off.
    void resize(size_type n, CharT c = CharT()) {
        const size_type size = m_text.size();
        if (n <= size) {
            assign(m_text.data(), n);
            return;
        }
        reserve(n);
        m_text.append_fill(n - size, static_cast<std::make_unsigned_t<CharT>>(c));
    }

    // Zeroes the whole buffer (inline or heap, terminator included) and empties the text.
    void wipe() noexcept { wipe_all(m_text); }
    void clear() noexcept { wipe(); }

private:
    static void wipe_all(text_type& text) noexcept {
        explicit_bzero(text.data(), (text.capacity() + 1) * sizeof(CharT));
        text.clear();
    }

    // A copy of the text in a new buffer from the same allocator with room for at least n
    // characters, growing as the plain string does.
    text_type grown(size_type n) const {
        const size_type capacity = m_text.capacity();
        const size_type doubled = capacity > text_type::max_size() / 2 ? text_type::max_size() : 2 * capacity;
        text_type fresh(m_text.get_allocator());
        fresh.reserve_extra(nullptr, std::max(doubled, n));
        fresh.append(m_text.data(), m_text.size());
        return fresh;
    }

    // Takes the new buffer; the old one is wiped before it goes back.
    // An inline source keeps its characters after the move; they are wiped as well.
    void adopt(text_type&& fresh) noexcept {
        wipe();
        m_text = std::move(fresh);
        wipe_all(fresh);
    }

    // Built before the old text is wiped, so a failed copy leaves the secret as it was.
    secret_text_t& assign_copy(const text_type& text) {
        if (&m_text != &text) adopt(text_type(text));
        return *this;
    }

    text_type m_text;
};

using secret_string8_t = secret_text_t<char>;
using secret_string16_t = secret_text_t<char16_t>;

}  // namespace qel
