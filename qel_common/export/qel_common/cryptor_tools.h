#pragma once

// The forms of the one secret setting, the proxy server address ("ProxyServer" of the
// application settings, "AppSettings.ProxyServer" as a dotted path), which can hold a user
// name and a password:
//   plain    the text itself;
//   storage  base64 of the text's UTF-16LE units XORed with the settings scramble key;
//   IPC      base64 of the text's multibyte (UTF-8) bytes XORed with the same key; the form in
//            which a new value is sent to the product's service;
//   memory   base64 of what the framework's memory cryptor makes of the UTF-16 text.
// The storage and IPC forms are obfuscation only (see settings_scramble_key.h). No form carries
// a marker: the operation the caller picks decides how a text is read. Every intermediate copy
// of a value lives in a wiping string, and a value replaced in place is zeroed first.

#include <cstddef>
#include <string_view>

#include "qel_common/records/app_settings.h"
#include "ura/result.h"
#include "ura/rtl/memory_cryptor.h"
#include "ura/rtl/object.h"
#include "ura/types/compact_string.h"
#include "ura/types/string.h"

namespace qel::tools {

using SecureString8 = ura::detail::secure_compact_string<char>;
using SecureString16 = ura::detail::secure_compact_string<char16_t>;

struct ByteRange {
    char* first;
    char* last;
};

// Byte i of a value (from 0 for every value) XOR key[i mod 64]; its own inverse. The UTF-16 form
// scrambles the 2 * count bytes of the units, low byte first.
void XorScramble(char16_t* units, std::size_t count) noexcept;
void XorScramble(ByteRange range) noexcept;
void XorScramble(const ByteRange* range) noexcept;

// Letters and digits (isalnum in the process locale), "+", "/", CR, LF and "=".
bool IsBase64Char(char c) noexcept;
// Exactly "AppSettings.ProxyServer".
bool IsProxyServerSetting(std::string_view path) noexcept;

// These throw what base64, the text conversions and the cryptor throw.
void EncryptForStorage(ura::types::string16_t& value);
// An odd last decoded byte is dropped.
void DecryptFromStorage(std::u16string_view text, SecureString16& out);
void EncryptForIpc(SecureString8& value);
void EncryptForIpc(ura::types::string8_t& value);
// The IPC form back to the plain bytes; what is not base64 throws the decoder's exception.
void DecryptFromIpc(std::string_view text, SecureString8& out);
// Plain to IPC form for every entry named "ProxyServer" (app) or "AppSettings.ProxyServer"
// (product); names match byte for byte. An exception stops the walk: earlier entries keep
// their new form, later ones their old one.
void EncryptAppSettingsForIpc(settings::SettingsChangeList& list);
void EncryptProductSettingsForIpc(settings::SettingsChangeList& list);
void EncryptValueForMemory(ura::IMemoryCryptor* cryptor, SecureString16& value);
void DecryptValueForMemory(ura::IMemoryCryptor* cryptor, std::u16string_view text, SecureString16& out);
void RecryptValueFromIpcToMemory(ura::IMemoryCryptor* cryptor, ura::types::string8_t& value);

// These catch everything: the result is 0, the failed lookup's code (the memory cryptor
// 0x009EAFAB from sl; nothing changed) or the code of the exception, traced at level 300
// through sl's tracer. A value is left unchanged on a failure before its new form is ready.
ura::result_t EncryptForMemory(ura::IServiceLocator* sl, SecureString16& value) noexcept;
ura::result_t EncryptForMemory(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept;
ura::result_t DecryptForMemory(ura::IServiceLocator* sl, std::u16string_view text, SecureString16& out) noexcept;
ura::result_t DecryptForMemory(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept;
ura::result_t RecryptFromMemoryToStorage(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept;
// A UTF-16 value's IPC form is encoded like its storage form.
ura::result_t RecryptFromIpcToMemory(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept;
ura::result_t RecryptFromStorageToMemory(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept;
// Storage to IPC form for every "AppSettings.ProxyServer" entry. acceptPlain guesses the form
// and can mistake a plain value for a scrambled one: callers pass false (see the definition).
ura::result_t RecryptProductSettingsFromStorageToIpc(ura::IServiceLocator* sl, settings::SettingsChangeList& list,
                                                     bool acceptPlain) noexcept;
ura::result_t RecryptAppSettingsFromIpcToMemory(ura::IServiceLocator* sl, settings::SettingsChangeList& list) noexcept;
ura::result_t RecryptProductSettingsFromIpcToMemory(ura::IServiceLocator* sl,
                                                    settings::SettingsChangeList& list) noexcept;

}  // namespace qel::tools
