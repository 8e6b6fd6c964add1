#pragma once

// Stand-in for the framework's memory cryptor that the product's loader library serves. It
// keeps the contract the program relies on (Decrypt gives back exactly what Encrypt was given,
// the bytes differ from the text, the key is random per process); it is not a cipher to trust.

#include "ura/rtl/memory_cryptor.h"

namespace vorn::standin {

enum class MemoryCryptorMode {
    Present,
    Absent,    // lookups of the cryptor fail with errors::eNoInterface
    Throwing,  // every Encrypt and Decrypt throws std::runtime_error
};

// Process-wide; starts from VORN_STANDIN_MEMORY_CRYPTOR ("absent", "throwing"), else Present.
MemoryCryptorMode GetMemoryCryptorMode() noexcept;
void SetMemoryCryptorMode(MemoryCryptorMode mode) noexcept;

// A locator's answer for IMemoryCryptor: a counted pointer in *out and 0, or
// errors::eNoInterface while the mode is Absent.
ura::result_t GetMemoryCryptor(void** out);

}  // namespace vorn::standin
