/*
 * Masks UTF-16 text with an XOR stream and unmasks it again, under a key drawn once per process.
 * GetMemoryCryptor hands out one shared object. Its Encrypt picks a nonce and StreamByte derives
 * each mask byte from the nonce, the key and the byte's position, so Decrypt can rebuild the same
 * mask from the nonce stored in front. A process-wide atomic mode, initialized from the
 * environment, can make the lookup fail or make both operations throw.
 */
#include "memory_cryptor_standin/memory_cryptor.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace vorn::standin {
namespace {

constexpr std::size_t kNonceSize = 8;

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop advances
// by what arrived and retries on EINTR. Other errors throw.
void FillRandom(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
}

const std::array<std::uint64_t, 4>& ProcessKey() {
    // Initialized once, on first use, even when threads race for it. The key must then stay fixed,
    // or Decrypt could not rebuild the stream of earlier bytes.
    static const std::array<std::uint64_t, 4> key = [] {
        std::array<std::uint64_t, 4> k{};
        FillRandom(k.data(), sizeof(k));
        return k;
    }();
    return key;
}

// Each step can be undone modulo 2^64 (the multipliers are odd), so different inputs give
// different results.
std::uint64_t Mix(std::uint64_t x) noexcept {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Byte index of the stream drawn from the process key and the nonce.
unsigned char StreamByte(std::uint64_t nonce, std::size_t index) noexcept {
    const auto& key = ProcessKey();
    const std::size_t block = index / 8;
    // One 64-bit word serves eight stream bytes. Index 13 falls in block 1: key[1] and key[2] are
    // mixed with the nonce, and byte 5 of the word (shift 40) is returned. Key words recur every
    // four blocks, but the block number is added in as well.
    const std::uint64_t word = Mix(key[block % 4] ^ Mix(nonce ^ Mix(key[(block + 1) % 4] + block)));
    return static_cast<unsigned char>(word >> (8 * (index % 8)));
}

MemoryCryptorMode ModeFromEnvironment() noexcept {
    const char* value = std::getenv("VORN_STANDIN_MEMORY_CRYPTOR");
    if (value && std::strcmp(value, "absent") == 0) return MemoryCryptorMode::Absent;
    if (value && std::strcmp(value, "throwing") == 0) return MemoryCryptorMode::Throwing;
    return MemoryCryptorMode::Present;
}

std::atomic<MemoryCryptorMode>& Mode() noexcept {
    // The environment is read once, on first use; later changes to the variable have no effect,
    // while SetMemoryCryptorMode still does.
    static std::atomic<MemoryCryptorMode> mode{ModeFromEnvironment()};
    return mode;
}

void ThrowWhenAsked() {
    if (GetMemoryCryptorMode() == MemoryCryptorMode::Throwing)
        throw std::runtime_error("memory cryptor stand-in: failure injected");
}

// Bytes: an 8-byte random nonce, then the text's UTF-16 units (low byte first) XORed with the
// stream. The nonce makes the bytes differ from the text and between two calls with one text.
class MemoryCryptor final : public ura::IMemoryCryptor {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override {
        if (!out) return ura::errors::eInvalidArgument;
        if (iid != ura::IObject::iid && iid != ura::IMemoryCryptor::iid) return ura::errors::eNoInterface;
        *out = static_cast<ura::IMemoryCryptor*>(this);
        return ura::sOk;
    }

    ura::types::vector_t<std::uint8_t> Encrypt(const ura::detail::secure_compact_string<char16_t>& text) override {
        ThrowWhenAsked();
        std::uint64_t nonce = 0;
        FillRandom(&nonce, sizeof(nonce));
        ura::types::vector_t<std::uint8_t> bytes;
        // Three units take 8 + 2 * 3 = 14 bytes; empty text still yields the 8 nonce bytes.
        bytes.resize(kNonceSize + 2 * text.size());
        std::memcpy(bytes.data(), &nonce, kNonceSize);
        unsigned char* body = bytes.data() + kNonceSize;
        for (std::size_t i = 0; i < text.size(); ++i) {
            body[2 * i] = static_cast<unsigned char>(text[i] & 0xFF) ^ StreamByte(nonce, 2 * i);
            body[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8) ^ StreamByte(nonce, 2 * i + 1);
        }
        return bytes;
    }

    ura::detail::secure_compact_string<char16_t> Decrypt(const std::uint8_t* first, const std::uint8_t* last) override {
        ThrowWhenAsked();
        // A null or reversed range counts as size 0 and is rejected below, before first is read.
        // Exactly 8 bytes is valid and means empty text; 11 bytes is not, as 3 cannot hold whole
        // units.
        const std::size_t size = first && last > first ? static_cast<std::size_t>(last - first) : 0;
        if (size < kNonceSize || (size - kNonceSize) % 2 != 0)
            throw std::invalid_argument("memory cryptor stand-in: not bytes it made");
        std::uint64_t nonce = 0;
        std::memcpy(&nonce, first, kNonceSize);
        const std::size_t units = (size - kNonceSize) / 2;
        ura::detail::secure_compact_string<char16_t> text;
        if (units && !text.resize(units)) throw std::bad_alloc();
        const std::uint8_t* body = first + kNonceSize;
        for (std::size_t i = 0; i < units; ++i) {
            const unsigned low = body[2 * i] ^ StreamByte(nonce, 2 * i);
            const unsigned high = body[2 * i + 1] ^ StreamByte(nonce, 2 * i + 1);
            text[i] = static_cast<char16_t>(low | (high << 8));
        }
        return text;
    }
};

}  // namespace

MemoryCryptorMode GetMemoryCryptorMode() noexcept {
    return Mode().load();
}
void SetMemoryCryptorMode(MemoryCryptorMode mode) noexcept {
    Mode().store(mode);
}

ura::result_t GetMemoryCryptor(void** out) {
    if (!out) return ura::errors::eInvalidArgument;
    // Checked on each call, before the object is touched. Pointers handed out earlier keep working
    // in Absent mode, because Encrypt and Decrypt react only to Throwing.
    if (GetMemoryCryptorMode() == MemoryCryptorMode::Absent) return ura::errors::eNoInterface;
    // One object for the process; it is never destroyed, so its counts are not kept.
    static MemoryCryptor cryptor;
    return cryptor.QueryInterface(ura::IMemoryCryptor::iid, out);
}

}  // namespace vorn::standin
