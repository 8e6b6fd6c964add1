#pragma once

// The framework's memory cryptor: keeps a secret encrypted while it sits in the process's
// memory. The product supplies it through the root service locator; the program uses slots 5
// and 8 only, so the others are placeholders that keep those numbers.

#include <cstdint>

#include "ura/rtl/object.h"
#include "ura/types/compact_string.h"
#include "ura/types/vector.h"

namespace ura {

class IMemoryCryptor : public IObject {
public:
    static constexpr iid_t iid = 0x009EAFAB;

    virtual result_t Reserved3() { return errors::eNotImplemented; }
    virtual result_t Reserved4() { return errors::eNotImplemented; }
    // Slot 5: the encrypted bytes of text.
    virtual types::vector_t<std::uint8_t> Encrypt(const detail::secure_compact_string<char16_t>& text) = 0;
    virtual result_t Reserved6() { return errors::eNotImplemented; }
    virtual result_t Reserved7() { return errors::eNotImplemented; }
    // Slot 8: the text that Encrypt turned into the bytes [first, last).
    virtual detail::secure_compact_string<char16_t> Decrypt(const std::uint8_t* first, const std::uint8_t* last) = 0;

protected:
    ~IMemoryCryptor() = default;
};

}  // namespace ura
