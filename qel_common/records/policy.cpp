/*
 * Supplies the starting values of a policy: default scopes, exclusions, schedules, monitored
 * ports, container paths, trace folders and connection endpoints, set by the constructors of the
 * sections. Sections that add scopes here start from MakeDefaultScope and change what differs.
 * Exclusion entries also receive a random identifier from one process-wide generator, which is
 * seeded on first use and guarded by a mutex. A finished policy can be asked whether a given
 * setting is locked.
 */
#include "qel_common/records/policy.h"

#include <pthread.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <typeinfo>

#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"

namespace qel {

namespace {

vector_t<string8_t> AllMasks() {
    const string8_t star("*");
    return vector_t<string8_t>(&star, 1);
}

// The vector takes a pointer and a count, so a single element is passed as an array of one.
template <class T>
vector_t<T> One(const T& element) {
    return vector_t<T>(&element, 1);
}

// 100-ns ticks since 1582-10-15, the epoch of RFC 4122 time stamps. A failing clock
// throws the framework's time error.
std::uint64_t Rfc4122Ticks() { return static_cast<std::uint64_t>(ura::datetime::Now()) + 0x01B21DD213814000u; }

// Seeded from the random device, the clock, a stack address and the thread, so that two
// processes started together still draw different identifiers.
std::unique_ptr<std::mt19937> IdentifierEngine() {
    std::random_device device("default");
    // Four words come from the random device and eight from four 64-bit values, each split into
    // low and high halves: wide[3] fills words[10] and words[11].
    std::uint32_t words[12];
    for (int i = 0; i < 4; ++i) words[i] = device();
    const std::uint64_t ticks = Rfc4122Ticks();
    const auto address = reinterpret_cast<std::uintptr_t>(&ticks);
    const std::uint64_t billion = 1000000000u;
    const auto thread = static_cast<std::uint64_t>(pthread_self());
    const std::uint64_t wide[4] = {ticks, address, billion, thread};
    for (int i = 0; i < 4; ++i) {
        words[4 + 2 * i] = static_cast<std::uint32_t>(wide[i]);
        words[5 + 2 * i] = static_cast<std::uint32_t>(wide[i] >> 32);
    }
    std::seed_seq seed(std::begin(words), std::end(words));
    auto engine = std::make_unique<std::mt19937>();
    engine->seed(seed);
    return engine;
}

std::mutex g_engineMutex;

// Initialisation of the static is thread-safe, but drawing from the engine is not, so callers hold
// g_engineMutex while they draw.
std::mt19937& Engine() {
    // A throwing set-up leaves the static unset, so the next call tries again.
    static const std::unique_ptr<std::mt19937> engine = IdentifierEngine();
    return *engine;
}

void ByteToHex(std::uint8_t byte, char* out) {
    static const char kDigits[] = "0123456789ABCDEF";
    out[0] = kDigits[byte >> 4];
    out[1] = kDigits[byte & 0x0F];
}

}  // namespace

PolicyScope MakeDefaultScope() {
    PolicyScope scope;
    scope.name = string16_t(u"All objects");
    scope.enabled = true;
    scope.path = string8_t("/");
    scope.masks = AllMasks();
    scope.kind = 0;
    return scope;
}

// Makes a random version 4 UUID as upper-case text without braces, in groups of 8, 4, 4, 4 and 12
// digits. Throws when the engine cannot be set up or the text cannot be converted.
string16_t NewIdentifierText() {
    std::mt19937& engine = Engine();
    std::uint8_t bytes[16];
    {
        std::lock_guard<std::mutex> lock(g_engineMutex);
        std::uniform_int_distribution<std::uint32_t> distribution(0, 4294967295u);
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t word = distribution(engine);
            // The lowest byte goes first: 0x11223344 becomes 44 33 22 11, whatever the machine's
            // own byte order.
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(word >> (8 * b));
        }
    }
    // The high half of byte 6 becomes the version, 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, the RFC 4122 variant: 0xFF turns into 0xBF and 0x00 into
    // 0x80.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0xBF) | 0x80);

    // 32 hex digits, 4 dashes and the closing NUL make 37.
    char text[37];
    char* out = text;
    for (int i = 0; i < 16; ++i) {
        ByteToHex(bytes[i], out);
        out += 2;
        if (i == 3 || i == 5 || i == 7 || i == 9) *out++ = '-';
    }
    *out = '\0';

    string16_t result;
    const ura::result_t rc = ura::text::ConvertMultibyteToUtf16(text, text + 36, result, 0);
    if (rc == ura::errors::eOutOfMemory) throw std::bad_alloc();
    if (rc != ura::sOk) throw std::bad_cast();
    return result;
}

PolicyScopeSet::PolicyScopeSet() : scopes(One(MakeDefaultScope())) {}

// Each entry built this way draws a fresh identifier, so construction may throw and two new
// entries do not share one.
ProductExclusionEntry::ProductExclusionEntry() : identifier(NewIdentifierText()) {
    PolicyScope scope = MakeDefaultScope();
    scope.path = string8_t("/opt/ornaveld/vorn/");
    scope.name = string16_t(u"Ornaveld internal objects");
    scope.enabled = true;
    scopes.push_back(std::move(scope));
}

SharedFolderSection::SharedFolderSection() {
    PolicyScope scope = MakeDefaultScope();
    scope.name = string16_t(u"All shared folders");
    scope.path = string8_t("AllShared");
    scopes.push_back(std::move(scope));
}

AccessScheduleSection::AccessScheduleSection()
    : schedules(ura::types::defaults::Schedules),
      userRules{ura::types::defaults::Rules, ura::types::defaults::Rules, ura::types::defaults::Rules,
                ura::types::defaults::Rules} {}

MonitoredPortList::MonitoredPortList() {
    static const struct {
        const char* description;
        std::int32_t port;
    } kPorts[] = {
        {"HTTP", 80},   {"HTTP", 81},   {"HTTP", 82},    {"HTTP", 83},
        {"HTTPS", 443}, {"HTTP", 968},  {"HTTP", 1080},  {"Default proxy server port", 3128},
        {"HTTP", 5000}, {"HTTP", 7900}, {"HTTP", 8000},  {"HTTP", 8080},
        {"HTTP", 8088}, {"HTTP", 8888}, {"HTTP", 11523},
    };
    // The table's own size is used, so a row can be added above without changing a count.
    ports.reserve(std::size(kPorts));
    for (const auto& entry : kPorts) ports.push_back(PolicyPortEntry{string8_t(entry.description), entry.port});
}

ContainerSection::ContainerSection()
    : field3("/var/run/docker.sock"),
      field5("/etc/crio/crio.conf"),
      field7("/etc/containerd/config.toml"),
      field9("/usr/bin/podman"),
      field10("/var/lib/containers/storage"),
      field12("/usr/bin/runc"),
      field13("/run/runc") {}

TraceDumpSection::TraceDumpSection()
    : traceFolder("/var/log/ornaveld/vorn/"), dumpsFolder("/var/opt/ornaveld/vorn/common/dumps/") {}

// Each group starts with one loopback endpoint; the groups differ in port or in the endpoint type
// they store.
ConnectionGroup1::ConnectionGroup1() : endpoints(One(PolicyEndpoint16{string16_t(u"127.0.0.1"), 443})) {}
ConnectionGroup2::ConnectionGroup2() : endpoints(One(PolicyEndpoint16{string16_t(u"127.0.0.1"), 8081})) {}
ConnectionGroup3::ConnectionGroup3() : endpoints(One(PolicyEndpoint8{string8_t("127.0.0.1"), 443})) {}
ConnectionGroup4::ConnectionGroup4() : endpoints(One(PolicyEndpoint16P{string16_t(u"127.0.0.1"), 443, 6})) {}

QelPolicySettings::QelPolicySettings() {
    // Only the monitored-port list's own constructor carries the web ports; a policy starts without them.
    ports.monitoredPorts.ports.clear();
}

// Locked settings are stored as section and setting joined by a dot, so the pair A and B matches
// only the entry A.B. An empty list locks nothing.
bool QelPolicy::IsSettingLocked(const char16_t* section, const char16_t* setting) const {
    string16_t name(section);
    name.append(u".");
    name.append(setting);
    for (const string16_t& locked : lockedSettings)
        if (locked.compare(name) == 0) return true;
    return false;
}

}  // namespace qel
