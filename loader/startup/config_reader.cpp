/*
 * Turns an INI file, an identifier file and an agreements file into typed start-up settings. A
 * size-limited read yields a string, the property tree parser splits it into sections, and small
 * typed readers convert single values, assigning a field only once the conversion has succeeded.
 * Constructors supply the defaults, so a value those readers reject leaves the default standing.
 * The outer entry points catch exceptions and keep what was assigned earlier, which makes the
 * order of the reads significant. The trace folder is chosen last and does not depend on the files
 * having been read.
 */
#include "loader/startup/config_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <type_traits>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ini_parser.hpp>

#include "qel_common/filesystem/file_helpers.h"
#include "qel_common/product_paths.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/tools/locale_tools.h"
#include "ura/text/conversions.h"

namespace qel::loader {

namespace {

// Searched for inside the stored agreement value regardless of case, not compared for equality.
constexpr char kAcceptedEulaId[] = "1e4949f3-7737-5c70-1084-db91cbe25f33";
// The configuration files are a few kilobytes; a larger one is not ours.
constexpr std::size_t kMaxConfigFileSize = std::size_t{1} << 20;

ura::types::string8_t ToString8(const std::string& text) { return ura::types::string8_t(text.data(), text.size()); }

// The blanks are listed explicitly instead of asking isspace, so the result does not vary with the
// process locale.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    // Empty or all-blank text has nothing to keep; returning here also keeps npos out of the
    // length arithmetic below.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// A key such as "General.Locale" is walked as section, then name. A missing section and a missing
// key both give nullopt, while a key present without a value gives an empty string, so callers can
// tell the two apart.
std::optional<std::string> GetText(const Tree& tree, const char* key) {
    const auto value = tree.get_optional<std::string>(Tree::path_type(key, '.'));
    if (!value) return std::nullopt;
    return *value;
}

// Standard extraction of a whole decimal number under the classic locale, blanks around it.
template <class Wide>
std::optional<Wide> ParseDecimal(const std::string& text) {
    const std::string trimmed = Trim(text);
    // Extraction into an unsigned type would wrap a negative number.
    if constexpr (std::is_unsigned_v<Wide>) {
        if (!trimmed.empty() && trimmed[0] == '-') return std::nullopt;
    }
    std::istringstream stream(trimmed);
    // The classic locale has no digit grouping, so a global locale set elsewhere cannot turn
    // "1,000" into a number.
    stream.imbue(std::locale::classic());
    Wide value{};
    stream >> value;
    // Reaching the end of the stream proves that the whole text was used: "10" passes, while "10m"
    // stops at the m and is refused. Empty text and numbers beyond 64 bits already fail in the
    // extraction.
    if (stream.fail() || !stream.eof()) return std::nullopt;
    return value;
}

// Key is the width the file's value has; Field the member's type. A value beyond either does
// not fit and leaves the member alone.
template <class Key, class Field>
bool GetNumber(const Tree& tree, const char* key, Field& field) {
    const auto text = GetText(tree, key);
    if (!text) return false;
    using Wide = std::conditional_t<std::is_unsigned_v<Key>, unsigned long long, long long>;
    // Parsing into 64 bits first lets the range checks see the true number. With a 32-bit unsigned
    // Key, 4294967296 parses here and is refused by the next check instead of being cut down to 0.
    const auto wide = ParseDecimal<Wide>(*text);
    if (!wide) return false;
    if (*wide > static_cast<Wide>(std::numeric_limits<Key>::max())) return false;
    if constexpr (std::is_signed_v<Key>) {
        if (*wide < static_cast<Wide>(std::numeric_limits<Key>::min())) return false;
    }
    const Key value = static_cast<Key>(*wide);
    if constexpr (std::is_unsigned_v<Key> && std::is_signed_v<Field>) {
        // For example, 3000000000 read as a 32-bit unsigned Key does not fit a 32-bit signed
        // member, whose maximum is 2147483647; the plain cast would have made it negative.
        if (static_cast<unsigned long long>(value) > static_cast<unsigned long long>(std::numeric_limits<Field>::max()))
            return false;
    } else if constexpr (std::is_signed_v<Key> && std::is_unsigned_v<Field>) {
        // Without this check, -1 would become the largest value of the unsigned member.
        if (value < 0) return false;
    }
    field = static_cast<Field>(value);
    return true;
}

bool GetRange1To30(const Tree& tree, const char* key, std::int32_t& field) {
    const auto text = GetText(tree, key);
    if (!text) return false;
    const auto value = ParseDecimal<long long>(*text);
    // Values outside the range are refused, not clamped: 0 and 31 both leave the field alone.
    // Checking before the cast means that the narrowing loses nothing.
    if (!value || *value < 1 || *value > 30) return false;
    field = static_cast<std::int32_t>(*value);
    return true;
}

// Only std::runtime_error is turned into false; an exception of another type passes through to the
// caller.
bool GetGuid(const Tree& tree, const char* key, ura::guid_t& field) {
    const auto text = GetText(tree, key);
    if (!text) return false;
    try {
        field = ura::ParseGuid(*text);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Iterates over the section's children instead of looking up paths, so a variable name containing
// a dot is taken whole.
void ReadEnvironment(const Tree& tree, StartupData& data) {
    const auto section = tree.get_child_optional("Environment");
    if (!section) return;
    for (const auto& [name, value] : *section) {
        try {
            // The right side of an assignment is evaluated first, so a value that fails to convert
            // leaves no empty entry behind under its name.
            data.environment[ura::text::ConvertMultibyteToUtf16(name)] =
                ura::text::ConvertMultibyteToUtf16(value.data());
        } catch (const std::exception&) {
            // A name or value not in the locale's encoding is skipped alone.
        }
    }
}

// The status of GetLangFromLocale is discarded: whatever it left in language, possibly nothing,
// goes to ChooseSupportedLang, which has the last word.
void SetLanguageFromLocale(StartupData& data) {
    std::string language;
    std::string languageAndRegion;
    const std::string locale(data.locale.data(), data.locale.size());
    (void)qel::tools::GetLangFromLocale(locale.c_str(), language, languageAndRegion);
    data.language = ToString8(qel::tools::ChooseSupportedLang(language));
}

bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
    return boost::algorithm::icontains(text, part);
}

// The two failures end differently: ReadIniFile returns quietly on Absent but throws on
// Unreadable, while ReadMachineIdFile treats them alike.
enum class FileRead { Read, Absent, Unreadable };

// Opened without blocking, so a FIFO planted at the path cannot stall start-up, and read only
// when the open descriptor is a regular file of at most kMaxConfigFileSize bytes; anything else
// (a device, a FIFO, a file too large) counts as absent. Links are followed.
FileRead ReadConfigFile(const std::string& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Any failure to open counts as Unreadable, even when the file does not exist. ReadIniFile
    // therefore filters out missing paths with Stat before it calls this function.
    if (fd < 0) return FileRead::Unreadable;
    // Absent holds until proven otherwise: a failed fstat, a wrong file type and growth past the
    // limit all leave it in place.
    FileRead outcome = FileRead::Absent;
    struct stat status {};
    // Type and size are asked of the descriptor, not of the path, so a file swapped in at the path
    // after the open cannot change what was checked.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) <= kMaxConfigFileSize) {
        content.clear();
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                outcome = FileRead::Unreadable;
                break;
            }
            // Only end of file counts as success. A short read is normal and just leads to another
            // round.
            if (n == 0) {
                outcome = FileRead::Read;
                break;
            }
            // It grew past the limit while being read.
            if (content.size() + static_cast<std::size_t>(n) > kMaxConfigFileSize) break;
            content.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // Unless the outcome is Read, content may hold part of the file and must not be used.
    return outcome;
}

}  // namespace

// The names are appended without a separator, which relies on ProductCommonDir ending in '/'.
ConfigFiles ProductConfigFiles() {
    const std::string common = qel::tools::ProductCommonDir();
    return {common + "vorn.ini", common + "pcid", common + "agreements.ini"};
}

// These values stand whenever a file or key is missing, so together they must form a usable
// configuration. The updates directories repeat the varDirectory prefix as separate literals, so
// moving one means changing each of them.
StartupData::StartupData()
    : serviceSocketPath("/var/run/wdserver.sock"),
      controlSocketPath(ToString8(qel::tools::ControlSocketPath())),
      locale("en_US.UTF-8"),
      language("en"),
      version(kProductVersion),
      caCertPath("/etc/opt/ornaveld/vorn/ca.crt"),
      caPemPath("/etc/opt/ornaveld/vorn/ca.pem"),
      setupScriptPath("/opt/ornaveld/vorn/bin/vorn-setup.pl"),
      varDirectory(u"/var/opt/ornaveld/vorn/"),
      updatesDirectory(u"/var/opt/ornaveld/vorn/private/updates/"),
      updatesDataDirectory(u"/var/opt/ornaveld/vorn/private/updates/data/data/"),
      qrbFileName(u"qrb_omra12sp3.xms"),
      basesDirectoryName(u"avbases/"),
      basesBackupDirectoryName(u"avbases-backup/"),
      productHealthLogFile("/var/opt/ornaveld/vorn/private/vorn_health.log"),
      secondLanguage("en") {}

// ReadDumpConfigFromTree puts the same folder back when the file holds an empty path, so the two
// expressions must stay equal.
DumpConfig::DumpConfig() : coreDumpsPath(ToString8(qel::tools::ProductCommonDir() + "dumps/")) {}

// The return value tells whether the key was usable, not what it held: "no" returns true and sets
// value to false. The words ignore case; anything unrecognised leaves value alone.
bool GetBool(const Tree& tree, const char* key, bool& value) {
    const auto text = GetText(tree, key);
    if (!text) return false;
    if (boost::algorithm::iequals(*text, "yes") || boost::algorithm::iequals(*text, "true") || *text == "1") {
        value = true;
        return true;
    }
    if (boost::algorithm::iequals(*text, "no") || boost::algorithm::iequals(*text, "false") || *text == "0") {
        value = false;
        return true;
    }
    return false;
}

bool GetString(const Tree& tree, const char* key, ura::types::string8_t& value) {
    auto text = GetText(tree, key);
    if (!text) return false;
    // Removes one surrounding pair of quotes. The size check keeps a single quote character from
    // counting as both ends. The five characters "a b" including quotes give substr(1, 3), and a
    // bare pair of quotes gives an empty string, which still counts as a value.
    if (text->size() > 1 && text->front() == '"' && text->back() == '"') *text = text->substr(1, text->size() - 2);
    value = ToString8(*text);
    return true;
}

bool GetHexInt(const Tree& tree, const char* key, std::int32_t& value) {
    const auto text = GetText(tree, key);
    if (!text) return false;
    const char* begin = text->c_str();
    char* end = nullptr;
    // strtol reports overflow through errno but does not reset it on success, so a stale ERANGE
    // would make a good number look bad.
    errno = 0;
    // Base 16 takes an optional 0x prefix, so "0x100" and "100" both give 256.
    const long number = std::strtol(begin, &end, 16);
    // An end still at begin means no digit was found. The explicit bounds matter where long has 64
    // bits and ERANGE alone would let larger numbers into the cast.
    if (end == begin || errno == ERANGE || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(number);
    return true;
}

// Accepts blanks, digits, blanks and a lower-case unit, so "90 s" gives 90 * 1000 = 90000. Zero
// doubles as the failure result, which leaves "0s" and malformed text indistinguishable to
// callers.
std::uint64_t ParseDurationMs(const std::string& text) {
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skipBlanks();
    const std::size_t digits = i;
    std::uint64_t number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checking inside the loop keeps the accumulation from overflowing, and the final product
        // too: 4294967295 hours is about 1.5e16 ms, which fits 64 bits.
        if (number > std::numeric_limits<std::uint32_t>::max()) return 0;
        ++i;
    }
    if (i == digits) return 0;
    skipBlanks();
    const std::string unit = Trim(text.substr(i));
    // A missing or unknown unit leaves the factor at 0, so the product becomes the failure result
    // without a branch of its own.
    std::uint64_t factor = 0;
    if (unit == "ms") factor = 1;
    else if (unit == "s") factor = 1000;
    else if (unit == "m") factor = 60000;
    else if (unit == "h") factor = 3600000;
    return number * factor;
}

namespace {

// Digits at position (at least one, at most maxCount); advances past them.
std::optional<std::string> TakeDigits(const std::string& text, std::size_t& position, std::size_t maxCount) {
    const std::size_t start = position;
    // Stopping at maxCount leaves surplus digits for the caller's next match to trip over: from
    // "1000%" with a limit of 3, "100" is taken and "0%" remains, which is not "%".
    while (position < text.size() && text[position] >= '0' && text[position] <= '9' && position - start < maxCount)
        ++position;
    if (position == start) return std::nullopt;
    return text.substr(start, position - start);
}

// Moves position only on a match, so another literal can be tried at the same place. A position
// beyond the end of text would make compare throw.
bool TakeLiteral(const std::string& text, std::size_t& position, const char* literal) {
    const std::size_t length = std::char_traits<char>::length(literal);
    if (text.compare(position, length, literal) != 0) return false;
    position += length;
    return true;
}

// An 8-bit percentage: a larger number does not fit and counts as no value.
std::optional<std::uint8_t> Percent(const std::string& digits) {
    // Callers pass one to three digits, so stoul neither lacks input nor overflows; "300" converts
    // and is then refused for its width.
    const unsigned long value = std::stoul(digits);
    if (value > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

// Tries one form after another, and each must match the text to its end. limit keeps its
// default-constructed values until a form has matched, so returning it early yields the default
// policy.
MemoryLimit ParseMemoryRestartPolicy(const std::string& text) {
    using Policy = types::MemoryRestartPolicy;
    constexpr std::size_t kAny = std::string::npos;
    MemoryLimit limit;
    if (text == "auto" || text == "off") {
        limit.policy = text == "auto" ? Policy::Auto : Policy::Off;
        return limit;
    }
    std::size_t position = 0;
    // Comparing with npos covers the whole remainder: "50%" matches, while "50%x" falls through to
    // the later forms and ends at the defaults.
    if (auto digits = TakeDigits(text, position, 3); digits && text.compare(position, kAny, "%") == 0) {
        const auto percent = Percent(*digits);
        if (!percent) return MemoryLimit{};
        limit.policy = Policy::Percent;
        limit.percent = *percent;
        return limit;
    }
    // The percent attempt may already have consumed digits, "200" of "2000MB" for instance, so
    // each form starts again from the beginning.
    position = 0;
    if (auto digits = TakeDigits(text, position, kAny); digits && text.compare(position, kAny, "MB") == 0) {
        limit.policy = Policy::Size;
        limit.sizeMb = std::stoul(*digits);
        return limit;
    }
    position = 0;
    const bool lowest = TakeLiteral(text, position, "lowest/");
    if (!lowest && !TakeLiteral(text, position, "highest/")) return limit;
    const auto percentDigits = TakeDigits(text, position, 3);
    if (!percentDigits || !TakeLiteral(text, position, "%/")) return limit;
    const auto sizeDigits = TakeDigits(text, position, kAny);
    if (!sizeDigits || text.compare(position, kAny, "MB") != 0) return limit;
    // Numbers are converted only after the whole text has matched. "lowest/50%/2000MB" gives
    // Lowest, 50 and 2000; with 300 as the percentage the defaults are returned instead.
    const auto percent = Percent(*percentDigits);
    const unsigned long size = std::stoul(*sizeDigits);
    if (!percent) return MemoryLimit{};
    limit.policy = lowest ? Policy::Lowest : Policy::Highest;
    limit.percent = *percent;
    limit.sizeMb = size;
    return limit;
}

void ReadIniFile(const std::string& path, Tree& tree) {
    using boost::property_tree::ini_parser_error;
    struct stat status {};
    // A missing file ends quietly here; past this point a failed open is an error and throws.
    if (qel::tools::Stat(ToString8(path), &status) != 0) return;
    std::string content;
    switch (ReadConfigFile(path, content)) {
        case FileRead::Absent:
            return;
        case FileRead::Unreadable:
            throw ini_parser_error("cannot open file", path, 0);
        case FileRead::Read:
            break;
    }
    std::istringstream stream(content);
    try {
        boost::property_tree::ini_parser::read_ini(stream, tree);
    } catch (const ini_parser_error& e) {
        // An error from parsing a stream carries no file name, so it is thrown again with the path
        // while its message and line are kept.
        throw ini_parser_error(e.message(), path, e.line());
    }
}

void ReadVornIniTree(const std::string& path, Tree& tree) { ReadIniFile(path, tree); }
void ReadVornIniTree(Tree& tree) { ReadVornIniTree(ProductConfigFiles().vornIni, tree); }

// The memory policy and the timeout can throw, and the keys after the throwing one are then not
// read, so moving a line changes what survives a malformed file.
void ReadDumpConfigFromTree(const Tree& tree, DumpConfig& config) {
    GetBool(tree, "General.CoreDumps", config.coreDumps);
    GetString(tree, "General.CoreDumpsPath", config.coreDumpsPath);
    if (config.coreDumpsPath.empty()) config.coreDumpsPath = ToString8(qel::tools::ProductCommonDir() + "dumps/");
    GetNumber<std::uint64_t>(tree, "General.MinFreeDiskSpace", config.minFreeDiskSpaceMb);
    GetNumber<std::uint32_t>(tree, "General.ScanMemoryLimit", config.scanMemoryLimit);
    // Unlike its neighbours this assigns unconditionally: a missing key becomes empty text, which
    // parses to the default limit and replaces whatever config held.
    config.maxMemory = ParseMemoryRestartPolicy(GetText(tree, "Watchdog.MaxMemory").value_or(std::string()));
    GetNumber<std::uint32_t>(tree, "Watchdog.MaxRestartCount", config.maxRestartCount);

    // Without the key, the current value is written in the file's form and parsed back, which
    // drops any part below a minute: 90000 ms becomes "1m" and then 60000.
    const std::string timeout =
        GetText(tree, "Watchdog.StartupTimeout").value_or(std::to_string(config.startupTimeoutMs / 60000) + "m");
    // Whole minutes, whatever unit follows; the stol errors end the reading. Minutes whose
    // milliseconds do not fit 32 bits leave the field as it was; checked before multiplying.
    constexpr long kMsPerMinute = 60000;
    const long minutes = std::stol(timeout);
    // 2147483647 / 60000 is 35791, so "35791m" is the longest timeout accepted and "35792m"
    // changes nothing.
    if (minutes >= std::numeric_limits<std::int32_t>::min() / kMsPerMinute &&
        minutes <= std::numeric_limits<std::int32_t>::max() / kMsPerMinute)
        config.startupTimeoutMs = static_cast<std::int32_t>(minutes * kMsPerMinute);

    GetBool(tree, "Watchdog.TrackProductCrashes", config.trackProductCrashes);
}

void ReadDumpConfig(const std::string& vornIni, DumpConfig& config) {
    try {
        Tree tree;
        ReadVornIniTree(vornIni, tree);
        ReadDumpConfigFromTree(tree, config);
    } catch (...) {
        // What was read before the fault stays.
    }
}

void ReadDumpConfig(DumpConfig& config) { ReadDumpConfig(ProductConfigFiles().vornIni, config); }

bool ReadVornIni(const std::string& path, StartupData& data) {
    Tree tree;
    ReadVornIniTree(path, tree);
    // Returning before any assignment keeps the default language too, which is otherwise
    // recomputed below.
    if (tree.empty()) return false;

    GetNumber<std::uint32_t>(tree, "General.ExecArgMax", data.execArgMax);
    GetNumber<std::uint32_t>(tree, "General.ExecEnvMax", data.execEnvMax);
    GetString(tree, "General.PackageType", data.packageType);
    GetBool(tree, "General.UseFanotify", data.useFanotify);
    GetBool(tree, "General.DisableYrTargeting", data.disableYrTargeting);
    GetNumber<std::uint32_t>(tree, "General.UlkmTestStage", data.ulkmTestStage);
    GetString(tree, "General.Locale", data.locale);
    // Must follow the read of General.Locale, because the language is derived from data.locale,
    // whether configured or default.
    SetLanguageFromLocale(data);
    GetNumber<std::int32_t>(tree, "Watchdog.PingInterval", data.pingIntervalMs);
    GetRange1To30(tree, "Watchdog.DumpSuspendPeriod", data.dumpSuspendPeriod);
    GetString(tree, "Watchdog.ProductHealthLogFile", data.productHealthLogFile);
    GetGuid(tree, "General.MachineId", data.machineId);
    GetNumber<std::uint64_t>(tree, "General.ScanMemoryLimit", data.scanMemoryLimit);

    // A temporary record receives the dump keys and only coreDumps is taken from it. A malformed
    // Watchdog.StartupTimeout throws out of this step, so the settings above are kept and those
    // below stay at their defaults.
    DumpConfig dumps;
    ReadDumpConfigFromTree(tree, dumps);
    data.coreDumps = dumps.coreDumps;

    GetBool(tree, "General.StartupTraces", data.startupTraces);
    GetBool(tree, "General.AsyncTraces", data.asyncTraces);
    GetBool(tree, "General.RevealSensitiveInfoInTraces", data.revealSensitiveInfoInTraces);
    // This is not a yes/no read: any value present other than "yes", ignoring case, gives 1, and
    // only a missing key keeps the default.
    if (const auto mode = GetText(tree, "General.ProtectionMode"))
        data.protectionMode = boost::algorithm::iequals(*mode, "yes") ? 0 : 1;
    GetBool(tree, "General.DisableFileAvActions", data.disableFileAvActions);
    GetHexInt(tree, "Network.WtpFwMark", data.wtpFwMark);
    GetHexInt(tree, "Network.NtpFwMark", data.ntpFwMark);
    GetHexInt(tree, "Network.BypassFwMark", data.bypassFwMark);
    GetHexInt(tree, "Network.BypassNflogMark", data.bypassNflogMark);
    GetNumber<std::uint32_t>(tree, "Network.ProxyRouteTable", data.proxyRouteTable);
    GetBool(tree, "General.AdditionalDNSLookup", data.additionalDnsLookup);
    ReadEnvironment(tree, data);
    GetNumber<std::uint64_t>(tree, "General.MaxInotifyWatches", data.maxInotifyWatches);
    GetNumber<std::uint64_t>(tree, "General.MaxInotifyInstances", data.maxInotifyInstances);
    if (const auto period = GetText(tree, "ScannerImpactStats.StatCollectionPeriod")) {
        // The division keeps whole minutes: "90s" gives 1, while "30s" gives 0 and, like malformed
        // text, leaves the default. The upper bound is needed because a large number of hours
        // exceeds 32 bits once expressed in minutes.
        const std::uint64_t minutes = ParseDurationMs(*period) / 60000;
        if (minutes != 0 && minutes <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            data.statCollectionPeriodMin = static_cast<std::int32_t>(minutes);
    }
    GetNumber<std::uint32_t>(tree, "ScannerImpactStats.StatCollectionCount", data.statCollectionCount);
    GetNumber<std::uint32_t>(tree, "ScannerImpactStats.ReportStatAmount", data.reportStatAmount);
    GetBool(tree, "ScannerImpactStats.CollectFileScanStatistics", data.collectFileScanStatistics);
    // True means that the file had entries, not that any of them was recognised or valid.
    return true;
}

void ReadMachineIdFile(const std::string& path, StartupData& data) {
    std::string content;
    if (ReadConfigFile(path, content) != FileRead::Read) return;
    // Without a newline find returns npos, and substr then takes the whole content.
    const std::string line = content.substr(0, content.find('\n'));
    if (line.empty()) {
        // An empty first line clears the identifier, whereas a file that could not be read leaves
        // it as it was.
        data.pcid = ura::guid_t{};
        return;
    }
    // Not guarded as in GetGuid: an exception from a malformed identifier reaches ReadStartupData,
    // which then skips the agreements.
    data.pcid = ura::ParseGuid(line);
}

void ReadAgreements(const std::string& path, StartupData& data) {
    Tree tree;
    ReadIniFile(path, tree);
    if (tree.empty()) return;
    const std::string eula = GetText(tree, "AcceptedAgreement.EulaId").value_or(std::string());
    // Once the file has entries the flag is set either way, so a missing key counts as not
    // accepted; a missing or empty file leaves the flag untouched.
    data.eulaAccepted = ContainsIgnoringCase(eula, kAcceptedEulaId);
}

void ReadStartupData(StartupData& data, const ConfigFiles& files) {
    try {
        // The main file gates the others: when it has no entries, neither the identifier nor the
        // agreements are read.
        if (!ReadVornIni(files.vornIni, data)) return;
        ReadMachineIdFile(files.pcid, data);
        ReadAgreements(files.agreements, data);
    } catch (...) {
        // The defaults and what was read before the fault stay.
    }
}

void ReadStartupData(StartupData& data) { ReadStartupData(data, ProductConfigFiles()); }

void ReadStartupConfig(settings::AppSettings& settings, StartupData* data, const ConfigFiles& files, uid_t uid,
                       const std::string& userLogRoot) {
    if (data) ReadStartupData(*data, files);
    try {
        // Only root can keep the configured trace folder, and only when it is writable. Every
        // other case reaches the assignment at the end.
        if (uid == 0) {
            const std::string folder = ura::text::ConvertUtf16ToMultibyte(settings.TraceFolder);
            // access checks with the real user ID, the same one that the overload taking its uid
            // from ::getuid passes in.
            if (::access(folder.c_str(), W_OK) == 0) return;
        }
    } catch (...) {
        // A folder that does not convert is replaced like an unwritable one.
    }
    // User 1000 gets userLogRoot followed by "1000", and root with an unusable folder gets "0".
    // Only the name is set; the folder is not created here.
    settings.TraceFolder = ura::text::ConvertMultibyteToUtf16(userLogRoot + std::to_string(uid));
}

void ReadStartupConfig(settings::AppSettings& settings, StartupData* data) {
    ReadStartupConfig(settings, data, ProductConfigFiles(), ::getuid(), qel::tools::ProductUserLogDir());
}

void ReadStartupConfig(settings::AppSettings& settings) { ReadStartupConfig(settings, nullptr); }

void ReadStartupConfig(settings::AppSettings& settings, StartupData* data, bool localeApplied) {
    ReadStartupConfig(settings, data);
    if (data) data->localeApplied = localeApplied;
}

}  // namespace qel::loader
