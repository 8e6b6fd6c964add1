/*
 * Converts the proxy server setting between its plain, storage, IPC and memory forms, going
 * through the plain text. XorScramble followed by base64 gives the storage and IPC forms; an
 * IMemoryCryptor followed by base64 gives the memory form. The throwing functions do the
 * conversions, while those that take a service locator wrap them, look up the cryptor where one is
 * needed and turn exceptions into traced result codes. When an ordinary string is converted in
 * place, the new form is first built in a wiping string, and only then is the old text zeroed and
 * replaced. No state is kept between calls.
 */
#include "qel_common/cryptor_tools.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <typeinfo>
#include <utility>

#include "qel_common/settings_scramble_key.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/text/base64.h"
#include "ura/text/secure_conversions.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::tools {

// The storage form is defined over UTF-16LE bytes, and base64 reads the units' memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the storage form assumes little-endian units");

namespace {

constexpr const char* kSource = "qel_common/cryptor_tools";
// The same secret goes by two names: application settings lists are matched against the short one,
// product settings lists against the dotted path below.
constexpr std::string_view kProxyServer = "ProxyServer";
constexpr std::string_view kProxyServerPath = "AppSettings.ProxyServer";

using Bytes = ura::types::vector_t<std::uint8_t>;

// A decoded byte buffer, zeroed before it is released.
struct WipedBytes {
    Bytes bytes;
    // explicit_bzero is used because a plain memset just before the release could be removed as a
    // dead store. The wipe also runs when an exception unwinds past a decoded value.
    ~WipedBytes() {
        if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    }
};

// Overwrites the characters but keeps the length, so callers assign the new text right after. It
// has to come before that assign, which may free the old buffer with the secret still in it.
void Zero(ura::types::string16_t& value) noexcept {
    if (!value.empty()) explicit_bzero(value.data(), value.size() * sizeof(char16_t));
}

void Zero(ura::types::string8_t& value) noexcept {
    if (!value.empty()) explicit_bzero(value.data(), value.size());
}

std::u16string_view View(const ura::types::string16_t& value) noexcept {
    return {value.data(), value.size()};
}
std::u16string_view View(const SecureString16& value) noexcept {
    return {value.data(), value.size()};
}

// The result is built directly in the caller's object, so returning it leaves no second copy of
// the decoded bytes. Malformed text surfaces as the decoder's exception.
WipedBytes DecodeBase64(std::u16string_view text) {
    return WipedBytes{ura::text::Base64Decode<Bytes>(text.data(), text.size(), ura::text::detail::base64_none)};
}

// Turns the converter's result code into an exception, so that callers need only one error path:
// out of memory becomes bad_alloc, any other failure bad_cast. The locator-based functions turn
// these back into result codes in their catch blocks.
SecureString16 ToUtf16(const SecureString8& text) {
    SecureString16 out;
    const ura::result_t r = ura::text::ConvertMultibyteToUtf16(text, out, 0);
    if (r == ura::errors::eOutOfMemory) throw std::bad_alloc();
    if (ura::Failed(r)) throw std::bad_cast();
    return out;
}

// Scrambled UTF-16 units in base64, written over value.
void ReplaceWithStorageForm(SecureString16& units, ura::types::string16_t& value) {
    XorScramble(units.data(), units.size());
    const SecureString16 encoded =
        ura::text::Base64Encode<SecureString16>(units.data(), units.size() * sizeof(char16_t));
    // Encoding is finished by now, so an exception from it leaves value as it was.
    Zero(value);
    value.assign(encoded.data(), encoded.size());
}

using ura::TracerOf;

void TraceFailedCall(ura::ITracer* tracer, std::int32_t line, const char* call, ura::result_t r,
                     const char* message = "") noexcept {
    URA_TRACE_TO(tracer, ura::kTraceError,
                 (ura::detail::CheckFailure{kSource, line, call, "URA_SUCCEEDED(_result)"})
                     << "result = " << ura::detail::AsResultText(r) << message);
}

// A null locator gives eInvalidArgument without a lookup. On failure the pointer is emptied and
// the error is already traced, so callers can simply return the code; on success cryptor holds the
// interface.
ura::result_t GetCryptor(ura::IServiceLocator* sl, ura::ITracer* tracer, ura::objptr_t<ura::IMemoryCryptor>& cryptor) {
    const ura::result_t r = sl ? ura::GetInterface(sl, cryptor.Ref()) : ura::errors::eInvalidArgument;
    if (ura::Failed(r)) {
        cryptor.reset();
        TraceFailedCall(tracer, 64, "ura::GetInterface(sl, memoryCryptor.Ref())", r,
                        "Cannot get IMemoryCryptor interface");
        return r;
    }
    return ura::sOk;
}

template <class Matches>
void EncryptEntriesForIpc(settings::SettingsChangeList& list, Matches matches) {
    // The walk does not stop at the first match, so duplicate entries are all converted.
    for (settings::SettingChange& change : list.changes)
        if (matches(change.name.view())) EncryptForIpc(change.value);
}

template <class Matches>
ura::result_t RecryptEntriesFromIpcToMemory(ura::IServiceLocator* sl, settings::SettingsChangeList& list,
                                            Matches matches, const char* operation) noexcept {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    try {
        ura::objptr_t<ura::IMemoryCryptor> cryptor;
        // The cryptor is fetched before the loop, so a failed lookup changes no entry. It also
        // means that a list with no matching entry still fails when there is no cryptor.
        const ura::result_t r = GetCryptor(sl, tracer.get(), cryptor);
        if (ura::Failed(r)) return r;
        // An exception part way leaves the entries before it in memory form and the later ones in
        // IPC form, so the same list cannot just be passed in again.
        for (settings::SettingChange& change : list.changes)
            if (matches(change.name.view())) RecryptValueFromIpcToMemory(cryptor.get(), change.value);
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(tracer.get(), operation);
    }
}

// The storage form of a UTF-16 value (or its IPC form, encoded alike) to the memory form.
ura::result_t RecryptScrambledToMemory(ura::IServiceLocator* sl, ura::types::string16_t& value, std::int32_t line,
                                       const char* call, const char* message, const char* operation) noexcept {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    try {
        SecureString16 plain;
        DecryptFromStorage(View(value), plain);
        // Encrypts in place: from here on plain holds the memory form, which is what gets copied
        // into value below.
        const ura::result_t r = EncryptForMemory(sl, plain);
        if (ura::Failed(r)) {
            TraceFailedCall(tracer.get(), line, call, r, message);
            return r;
        }
        Zero(value);
        value.assign(plain.data(), plain.size());
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(tracer.get(), operation);
    }
}

}  // namespace

void XorScramble(char16_t* units, std::size_t count) noexcept {
    std::uint8_t key[64];
    // Copies 64 bytes unconditionally, so the key constant must never be shorter than that.
    std::memcpy(key, kSettingsScrambleKey.data(), sizeof(key));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t low = 2 * i;
        // Builds a 16-bit mask from two neighbouring key bytes, the lower index in the low byte.
        // Unit 0 uses key[0] and key[1], unit 31 uses key[62] and key[63], and unit 32 starts
        // again at key[0]. On a little-endian machine this equals the byte overload run over the
        // same memory.
        units[i] ^= static_cast<char16_t>(key[low % 64] | (key[(low + 1) % 64] << 8));
    }
}

void XorScramble(ByteRange range) noexcept {
    std::uint8_t key[64];
    std::memcpy(key, kSettingsScrambleKey.data(), sizeof(key));
    std::size_t i = 0;
    // The key index starts at 0 for each range, so a value must be scrambled and unscrambled as a
    // whole; splitting it at an offset that is not a multiple of 64 would shift the key. An empty
    // range does nothing.
    for (char* p = range.first; p != range.last; ++p, ++i) *p = static_cast<char>(*p ^ key[i % 64]);
}

void XorScramble(const ByteRange* range) noexcept {
    XorScramble(*range);
}

bool IsBase64Char(char c) noexcept {
    // The cast matters for non-ASCII bytes: where char is signed, 0xC3 would reach isalnum as -61,
    // which is undefined behaviour.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '\r' || c == '\n' || c == '=';
}

bool IsProxyServerSetting(std::string_view path) noexcept {
    return path.size() > 12 && path == kProxyServerPath;
}

void EncryptForStorage(ura::types::string16_t& value) {
    // Works on a wiping copy, because the scrambling is done in place and value must survive a
    // failed encoding.
    SecureString16 units(value.data(), value.size());
    ReplaceWithStorageForm(units, value);
}

void DecryptFromStorage(std::u16string_view text, SecureString16& out) {
    // Decoding comes before out is touched, so a decoder exception leaves out unchanged.
    const WipedBytes decoded = DecodeBase64(text);
    // Rounds down to whole units: 7 decoded bytes give 3 units, and a single byte gives 0, which
    // returns an empty out.
    const std::size_t units = decoded.bytes.size() / sizeof(char16_t);
    // clear() zeroes the old text; a larger buffer replaces a zeroed one.
    out.clear();
    if (units == 0) return;
    if (!out.resize(units)) throw std::bad_alloc();
    std::memcpy(out.data(), decoded.bytes.data(), units * sizeof(char16_t));
    XorScramble(out.data(), units);
}

void EncryptForIpc(SecureString8& value) {
    // Runs over the multibyte text, not UTF-16 units, so "ab" is scrambled as 2 bytes here but as
    // 4 in the storage form. The two forms of one text therefore differ and cannot be swapped.
    XorScramble(ByteRange{value.data(), value.data() + value.size()});
    SecureString8 encoded = ura::text::Base64Encode<SecureString8>(value.data(), value.size());
    value = std::move(encoded);  // zeroes what value held
}

void EncryptForIpc(ura::types::string8_t& value) {
    // The copy takes the in-place scrambling, so value keeps its plain text if the encoding
    // throws.
    SecureString8 scrambled(value.data(), value.size());
    EncryptForIpc(scrambled);
    Zero(value);
    value.assign(scrambled.data(), scrambled.size());
}

void EncryptAppSettingsForIpc(settings::SettingsChangeList& list) {
    EncryptEntriesForIpc(list, [](std::string_view name) { return name == kProxyServer; });
}

void EncryptProductSettingsForIpc(settings::SettingsChangeList& list) {
    EncryptEntriesForIpc(list, IsProxyServerSetting);
}

void EncryptValueForMemory(ura::IMemoryCryptor* cryptor, SecureString16& value) {
    // This buffer holds only ciphertext, so unlike decoded plain text it needs no wiping wrapper.
    const Bytes encrypted = cryptor->Encrypt(value);
    SecureString16 encoded = ura::text::Base64Encode<SecureString16>(encrypted.data(), encrypted.size());
    value = std::move(encoded);
}

void DecryptValueForMemory(ura::IMemoryCryptor* cryptor, std::u16string_view text, SecureString16& out) {
    const WipedBytes decoded = DecodeBase64(text);
    // The cryptor takes a begin and end pointer. The plain text reaches out only after decryption
    // succeeds, so a throw leaves out as it was.
    SecureString16 plain = cryptor->Decrypt(decoded.bytes.data(), decoded.bytes.data() + decoded.bytes.size());
    out = std::move(plain);
}

void DecryptFromIpc(std::string_view text, SecureString8& out) {
    SecureString8 decoded =
        ura::text::Base64Decode<SecureString8>(text.data(), text.size(), ura::text::detail::base64_none);
    XorScramble(ByteRange{decoded.data(), decoded.data() + decoded.size()});
    out = std::move(decoded);  // zeroes what out held
}

// Goes from IPC text to multibyte plain text, then UTF-16, then the memory form, and back to
// multibyte for the settings entry. The UTF-16 step is needed because the cryptor works on UTF-16
// text.
void RecryptValueFromIpcToMemory(ura::IMemoryCryptor* cryptor, ura::types::string8_t& value) {
    SecureString8 text;
    DecryptFromIpc(std::string_view(value.data(), value.size()), text);
    SecureString16 units = ToUtf16(text);
    // From here on units holds the base64 memory form, no longer the plain text.
    EncryptValueForMemory(cryptor, units);
    const SecureString8 encoded = ura::text::ConvertUtf16ToMultibyte(units);
    Zero(value);
    // Stops at the first NUL, so a terminator counted in the converted size is not stored in the
    // setting. Base64 text contains no NUL itself, so nothing of the value is lost, and the size
    // bounds the scan.
    value.assign(encoded.data(), ::strnlen(encoded.data(), encoded.size()));
}

ura::result_t EncryptForMemory(ura::IServiceLocator* sl, SecureString16& value) noexcept {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    try {
        ura::objptr_t<ura::IMemoryCryptor> cryptor;
        const ura::result_t r = GetCryptor(sl, tracer.get(), cryptor);
        if (ura::Failed(r)) return r;
        EncryptValueForMemory(cryptor.get(), value);
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(tracer.get(), "EncryptForMemory");
    }
}

ura::result_t EncryptForMemory(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    try {
        SecureString16 encrypted(value.data(), value.size());
        // Overload resolution picks the SecureString16 version, which encrypts the copy in place.
        // A failure returns before value is touched.
        const ura::result_t r = EncryptForMemory(sl, encrypted);
        if (ura::Failed(r)) {
            TraceFailedCall(tracer.get(), 190, "EncryptForMemory(sl, secureValue)", r);
            return r;
        }
        Zero(value);
        value.assign(encrypted.data(), encrypted.size());
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(tracer.get(), "EncryptForMemory");
    }
}

ura::result_t DecryptForMemory(ura::IServiceLocator* sl, std::u16string_view text, SecureString16& out) noexcept {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    try {
        ura::objptr_t<ura::IMemoryCryptor> cryptor;
        const ura::result_t r = GetCryptor(sl, tracer.get(), cryptor);
        if (ura::Failed(r)) return r;
        DecryptValueForMemory(cryptor.get(), text, out);
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(tracer.get(), "DecryptForMemory");
    }
}

ura::result_t DecryptForMemory(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    try {
        ura::objptr_t<ura::IMemoryCryptor> cryptor;
        const ura::result_t r = GetCryptor(sl, tracer.get(), cryptor);
        if (ura::Failed(r)) return r;
        // Decrypts into a separate string, since the text being read is a view of value itself and
        // must stay intact until decoding is done.
        SecureString16 plain;
        DecryptValueForMemory(cryptor.get(), View(value), plain);
        Zero(value);
        value.assign(plain.data(), plain.size());
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(tracer.get(), "DecryptForMemory");
    }
}

ura::result_t RecryptFromMemoryToStorage(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    try {
        SecureString16 plain;
        const ura::result_t r = DecryptForMemory(sl, View(value), plain);
        if (ura::Failed(r)) {
            TraceFailedCall(tracer.get(), 237, "DecryptForMemory(sl, value, secureValue)", r);
            return r;
        }
        // Leaves plain scrambled; it is not used again and is wiped on leaving the scope.
        ReplaceWithStorageForm(plain, value);
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(tracer.get(), "RecryptFromMemoryToStorage");
    }
}

ura::result_t RecryptFromIpcToMemory(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept {
    return RecryptScrambledToMemory(sl, value, 262, "EncryptForMemory(sl, securedValue)",
                                    "Cannot encrypt value for memory", "RecryptFromIpcToMemory");
}

// Shares its whole conversion with RecryptFromIpcToMemory; the two differ only in what they trace.
ura::result_t RecryptFromStorageToMemory(ura::IServiceLocator* sl, ura::types::string16_t& value) noexcept {
    return RecryptScrambledToMemory(sl, value, 287, "EncryptForMemory(sl, secureValue)", "",
                                    "RecryptFromStorageToMemory");
}

// Needs no cryptor, so the locator serves only for the tracer. Storage scrambles UTF-16 bytes and
// IPC multibyte bytes, so each matching value has to be unscrambled, converted and scrambled
// again.
ura::result_t RecryptProductSettingsFromStorageToIpc(ura::IServiceLocator* sl, settings::SettingsChangeList& list,
                                                     bool acceptPlain) noexcept {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    try {
        for (settings::SettingChange& change : list.changes) {
            if (!IsProxyServerSetting(change.name.view())) continue;
            const SecureString8 value(change.value.data(), change.value.size());
            const SecureString16 units = ToUtf16(value);
            SecureString8 plain;
            // acceptPlain guesses the form from the text, and the guess is unsafe: a plain value
            // made only of base64 characters that happens to decode ("proxy123") is taken as
            // scrambled, and what it decodes to is sent instead. No caller passes true.
            const bool looksScrambled =
                !acceptPlain || std::all_of(value.begin(), value.end(), [](char c) { return IsBase64Char(c); });
            if (looksScrambled) {
                SecureString16 decoded;
                bool decodedOk = true;
                try {
                    DecryptFromStorage(View(units), decoded);
                } catch (...) {
                    // With acceptPlain false the exception goes on to the outer handler and ends
                    // the walk: this entry and later ones keep the storage form, earlier ones
                    // already have the IPC form.
                    if (!acceptPlain) throw;
                    decodedOk = false;
                }
                plain = decodedOk ? ura::text::ConvertUtf16ToMultibyte(decoded) : value;
            } else {
                plain = value;
            }
            // Changes plain into the IPC form before the entry is zeroed, so a failed encoding
            // leaves the entry as it was.
            EncryptForIpc(plain);
            Zero(change.value);
            change.value.assign(plain.data(), plain.size());
        }
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(tracer.get(), "RecryptProductSettingsFromStorageToIpc");
    }
}

ura::result_t RecryptAppSettingsFromIpcToMemory(ura::IServiceLocator* sl, settings::SettingsChangeList& list) noexcept {
    return RecryptEntriesFromIpcToMemory(
        sl, list, [](std::string_view name) { return name == kProxyServer; }, "RecryptAppSettingsFromIpcToMemory");
}

ura::result_t RecryptProductSettingsFromIpcToMemory(ura::IServiceLocator* sl,
                                                    settings::SettingsChangeList& list) noexcept {
    return RecryptEntriesFromIpcToMemory(sl, list, IsProxyServerSetting, "RecryptProductSettingsFromIpcToMemory");
}

}  // namespace qel::tools
