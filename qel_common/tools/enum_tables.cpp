/*
 * Builds the tables that turn enumeration values into names and back, and maps setting names to
 * the table holding their values. The enumeration list is expanded into constant arrays, gathered
 * by table index and checked during compilation; the first call of GetEnumTables then loads them
 * into the registry. Value lookups are a binary search over insertion order, so entries must be
 * inserted in ascending unsigned order, while name lookups go through a second index of the same
 * container. The setting map yields an index, which the caller applies to the array from
 * GetEnumTables.
 */
#include "qel_common/tools/enum_tables.h"

#include <array>
#include <iterator>

#include "qel_common/tools/enum_info.h"

namespace qel::tools {

namespace {

// Plain constant data, so that the whole list can be examined in constant expressions before a
// single EnumTable exists. The name points to a string literal and therefore stays valid for the
// whole run.
struct SourceEntry {
    std::int32_t value;
    const char* name;
};

struct SourceTable {
    // Null means that no enumeration has claimed this index yet. MakeSources depends on that to
    // notice reuse, and the zero count beside it makes the loops pass over an unclaimed index.
    const SourceEntry* entries = nullptr;
    std::size_t count = 0;
};

// One constant array per enumeration, named after it.
#define QEL_ENUM_BEGIN(Name, table, converters) constexpr SourceEntry kSource##Name[] = {
// The u suffix is pasted on so that large values start as unsigned literals, and the explicit cast
// is needed because braces reject a narrowing conversion. For example, 4294967295 is stored as -1;
// code that orders values must cast back to unsigned first.
#define QEL_VALUE(name, number) {static_cast<std::int32_t>(number##u), #name},
#define QEL_ENUM_END() \
    }                  \
    ;
#include "qel_common/types/enumerations.def"
#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END

// Puts each array at the index given in the list, so enumerations may be listed in a different
// order from their indexes. Gaps are allowed and keep the null pointer and zero count. An index of
// kEnumTableCount or more also fails to compile, because an access outside the array is not a
// constant expression.
constexpr std::array<SourceTable, kEnumTableCount> MakeSources() {
    std::array<SourceTable, kEnumTableCount> sources{};
    // A table index given twice stops the build (throwing is not constant).
#define QEL_ENUM_BEGIN(Name, table, converters)                          \
    if (sources[table].entries != nullptr) throw "table index reused"; \
    sources[table] = {kSource##Name, std::size(kSource##Name)};
// The values are already in the arrays, so this pass over the list needs statements only at the
// start of each enumeration.
#define QEL_VALUE(name, number)
#define QEL_ENUM_END()
#include "qel_common/types/enumerations.def"
#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END
    return sources;
}

// Declaring this constexpr forces MakeSources to run in the compiler, which is what turns its
// throw into a build error rather than an exception at run time.
constexpr std::array<SourceTable, kEnumTableCount> kSources = MakeSources();

// Folds only a to z and returns other bytes unchanged, so the result does not depend on the locale
// and the bytes of multi-byte characters must match exactly. The build-time check and
// AsciiCaseLess both use it; if they folded differently, names accepted by the check could still
// collide in a lookup.
constexpr char AsciiUpper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool SameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiUpper(*a) != AsciiUpper(*b)) {
            return false;
        }
    }
    // At least one string has ended here, and the two characters are equal only if both have.
    // "Scan" and "scanner" agree for four letters, then compare the terminator with 'n' and count
    // as different.
    return *a == *b;
}

// Value lookups rely on ascending unsigned order and name lookups on names that
// differ ignoring case; a table that breaks either would silently lose entries.
constexpr bool SourcesAreWellFormed() {
    for (const SourceTable& source : kSources) {
        // Starting at 1 lets the loop look back one entry and skips tables with no entries or just
        // one, without subtracting from an unsigned count of zero.
        for (std::size_t i = 1; i < source.count; ++i) {
            // Checking neighbours is enough, since a strict order carries over to the entries
            // further apart. Using >= rejects repeated values too. The casts match those in
            // LowerBound: a stored -1 counts as 4294967295 and must come after 5, not before it.
            if (static_cast<std::uint32_t>(source.entries[i - 1].value) >=
                static_cast<std::uint32_t>(source.entries[i].value)) {
                return false;
            }
        }
        for (std::size_t i = 0; i < source.count; ++i) {
            // Entries are sorted by value, so clashing names need not be neighbours and each pair
            // has to be compared. Four entries take six comparisons, a cost paid only while
            // compiling.
            for (std::size_t j = i + 1; j < source.count; ++j) {
                if (SameIgnoringCase(source.entries[i].name, source.entries[j].name)) {
                    return false;
                }
            }
        }
    }
    return true;
}
// A bad edit of the enumeration list stops the build here, which lets the registry load the arrays
// without checking them again.
static_assert(SourcesAreWellFormed(), "enumeration values must ascend and names differ ignoring case");

// Loads the constant arrays into searchable tables, keeping their order. Since that order has been
// proved ascending, an entry's position in its table follows its unsigned value, which LowerBound
// needs in order to search by halves.
struct Registry {
    Registry() {
        for (std::size_t table = 0; table < kEnumTableCount; ++table) {
            const SourceTable& source = kSources[table];
            for (std::size_t i = 0; i < source.count; ++i) {
                // The result is not examined because the build-time check has already ruled out
                // repeated values and names that differ only in case.
                tables[table].Insert(EnumEntry{source.entries[i].value, source.entries[i].name});
            }
        }
    }
    // The position in this array is the table index that EnumInfo publishes as kTable. An index
    // the list does not use holds an empty table, where lookups give the end iterator.
    EnumTable tables[kEnumTableCount];
};

}  // namespace

// Orders strings by their first differing byte after folding, then by length. Neither of "Mail"
// and "MAIL" is less than the other, so an ordered container using this comparison treats them as
// the same key.
bool AsciiCaseLess::operator()(const std::string& a, const std::string& b) const noexcept {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        // Plain char may be signed, and then a byte such as 0xC3 would be negative and sort before
        // the letters. The cast gives the same order on every platform.
        const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
        const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (x != y) {
            return x < y;
        }
    }
    // Reached when one string is a prefix of the other, ignoring case: "Mail" sorts before
    // "mailbox". Equal lengths give false in both directions, as a strict weak ordering requires.
    return a.size() < b.size();
}

// Appends at the end without checking the order, so the caller must supply values in ascending
// unsigned order or later value lookups can miss entries. A false result means that the container
// refused the entry.
bool EnumTable::Insert(const EnumEntry& entry) {
    return m_entries.get<0>().push_back(entry).second;
}

// Searches the second index, so the result is an iterator in name order. A miss has to be tested
// against NameEnd(), as StringToEnum does, because end() belongs to the value sequence.
EnumTable::name_iterator EnumTable::FindByName(const std::string& name) const {
    return m_entries.get<1>().find(name);
}

// Finds the first entry whose unsigned value is not below the wanted one, or end() if there is
// none, including in an empty table. With values 1, 2, 4, 8 and 3 wanted, the middle is first 4,
// which leaves the two entries before it; then the middle is 2, so the start moves past it to 4
// and the search ends there.
EnumTable::const_iterator EnumTable::LowerBound(std::int32_t value) const {
    const auto wanted = static_cast<std::uint32_t>(value);
    const_iterator first = begin();
    auto count = static_cast<std::ptrdiff_t>(size());
    while (count > 0) {
        const std::ptrdiff_t half = count / 2;
        const const_iterator middle = first + half;
        if (static_cast<std::uint32_t>(middle->value) < wanted) {
            // The middle entry is too small to be the answer, so it is dropped along with
            // everything before it, hence the extra one taken from the count.
            first = middle + 1;
            count -= half + 1;
        } else {
            // The middle entry may itself be the answer. It leaves the counted range but sits
            // right at its end, where the start arrives if all the remaining entries are smaller.
            // A count of 1 becomes 0 here, so the loop terminates.
            count = half;
        }
    }
    return first;
}

EnumTable::const_iterator EnumTable::FindByValue(std::int32_t value) const {
    const const_iterator found = LowerBound(value);
    // LowerBound may stop at a larger neighbour, so equality still has to be tested: looking for 3
    // among 1, 2, 4, 8 stops at 4 and must report end(). The end test comes first because the end
    // iterator cannot be dereferenced.
    return (found != end() && found->value == value) ? found : end();
}

const EnumTable* GetEnumTables() {
    // A function-local static is built on the first call, exactly once even if several threads
    // arrive together. It can therefore be used from static initialisers in other source files,
    // whatever order they run in.
    static const Registry registry;
    // The pointer refers to kEnumTableCount tables and carries no length, so callers must keep
    // their index below that count. It stays valid until static objects are destroyed, and callers
    // may store it.
    return registry.tables;
}

// Several settings may share one table: TaskState and PrevTaskState both give the index of the
// TaskState enumeration. The setting name need not resemble the enumeration either, as Direction
// leads to PacketRuleDirection. TableOf is resolved by the compiler, so naming an enumeration that
// is absent from the list fails to build, because the general EnumInfo template has no definition.
const SettingEnumMapType& SettingEnumMap() {
    using detail::TableOf;
    namespace types = qel::types;
    // Keyed on the bare name, so one entry serves every section with such a setting.
    static const SettingEnumMapType map{
        // Boolean
        {"UseScanArea", TableOf<types::Boolean::Type>()},
        {"ReportPackedObjects", TableOf<types::Boolean::Type>()},
        {"ScanArchived", TableOf<types::Boolean::Type>()},
        {"ScanSfxArchived", TableOf<types::Boolean::Type>()},
        {"ScanMailBases", TableOf<types::Boolean::Type>()},
        {"ScanPlainMail", TableOf<types::Boolean::Type>()},
        {"UseExcludeMasks", TableOf<types::Boolean::Type>()},
        {"UseExcludeThreats", TableOf<types::Boolean::Type>()},
        {"ReportCleanObjects", TableOf<types::Boolean::Type>()},
        {"UseAnalyzer", TableOf<types::Boolean::Type>()},
        {"ReportUnprocessedObjects", TableOf<types::Boolean::Type>()},
        {"UseIChecker", TableOf<types::Boolean::Type>()},
        {"nodisplay_UseSandbox", TableOf<types::Boolean::Type>()},
        {"SkipPlainTextFiles", TableOf<types::Boolean::Type>()},
        {"SkipDatabaseJournals", TableOf<types::Boolean::Type>()},
        {"UseGlobalExclusions", TableOf<types::Boolean::Type>()},
        {"UseOASExclusions", TableOf<types::Boolean::Type>()},
        {"FileBlockDuringScan", TableOf<types::Boolean::Type>()},
        {"DetectOtherObjects", TableOf<types::Boolean::Type>()},
        {"NamespaceMonitoring", TableOf<types::Boolean::Type>()},
        {"PowerSaveMode", TableOf<types::Boolean::Type>()},
        {"UseOnDemandCPULimit", TableOf<types::Boolean::Type>()},
        {"CloudMode", TableOf<types::Boolean::Type>()},
        {"UseMDR", TableOf<types::Boolean::Type>()},
        {"UseEdrBasal", TableOf<types::Boolean::Type>()},
        {"nodisplay_UseCloudSandbox", TableOf<types::Boolean::Type>()},
        {"UseProxy", TableOf<types::Boolean::Type>()},
        {"UseSyslog", TableOf<types::Boolean::Type>()},
        {"ShowPopUpNotifications", TableOf<types::Boolean::Type>()},
        {"ProxyBypassEdr", TableOf<types::Boolean::Type>()},
        {"ProxyBypassSandbox", TableOf<types::Boolean::Type>()},
        {"ProxyBypassNdr", TableOf<types::Boolean::Type>()},
        {"UseDocker", TableOf<types::Boolean::Type>()},
        {"UsePodman", TableOf<types::Boolean::Type>()},
        {"UseCrio", TableOf<types::Boolean::Type>()},
        {"UseRunc", TableOf<types::Boolean::Type>()},
        {"ScanContainers", TableOf<types::Boolean::Type>()},
        {"ScanImages", TableOf<types::Boolean::Type>()},
        {"DeepScan", TableOf<types::Boolean::Type>()},
        {"EncryptedConnectionsScan", TableOf<types::Boolean::Type>()},
        {"ManageExclusions", TableOf<types::Boolean::Type>()},
        {"Enabled", TableOf<types::Boolean::Type>()},
        {"UseYrServersWhenUnavailable", TableOf<types::Boolean::Type>()},
        {"AutoPatchDownload", TableOf<types::Boolean::Type>()},
        {"DumpsEnable", TableOf<types::Boolean::Type>()},
        {"SystemDrive", TableOf<types::Boolean::Type>()},
        {"OpenHxagentPorts", TableOf<types::Boolean::Type>()},
        {"LogAttempts", TableOf<types::Boolean::Type>()},
        {"RebuildBaseline", TableOf<types::Boolean::Type>()},
        {"TrackDirectoryChanges", TableOf<types::Boolean::Type>()},
        {"TrackLastAccessTime", TableOf<types::Boolean::Type>()},
        {"CheckFileHash", TableOf<types::Boolean::Type>()},
        {"Active", TableOf<types::Boolean::Type>()},
        {"UseRule", TableOf<types::Boolean::Type>()},
        {"UseTrustedAddresses", TableOf<types::Boolean::Type>()},
        {"CheckMalicious", TableOf<types::Boolean::Type>()},
        {"CheckPhishing", TableOf<types::Boolean::Type>()},
        {"UseHeuristicForPhishing", TableOf<types::Boolean::Type>()},
        {"CheckAdware", TableOf<types::Boolean::Type>()},
        {"CheckOther", TableOf<types::Boolean::Type>()},
        {"BlockDuringScan", TableOf<types::Boolean::Type>()},
        {"BlockAttackingHosts", TableOf<types::Boolean::Type>()},
        {"UseExcludeIPs", TableOf<types::Boolean::Type>()},
        {"nodisplay_VmzCASTask", TableOf<types::Boolean::Type>()},
        {"ScanFiles", TableOf<types::Boolean::Type>()},
        {"ScanBootSectors", TableOf<types::Boolean::Type>()},
        {"ScanComputerMemory", TableOf<types::Boolean::Type>()},
        {"ScanStartupObjects", TableOf<types::Boolean::Type>()},
        {"UseExcludes", TableOf<types::Boolean::Type>()},
        {"UseIncludes", TableOf<types::Boolean::Type>()},
        {"ScanBinaries", TableOf<types::Boolean::Type>()},
        {"ScanScripts", TableOf<types::Boolean::Type>()},
        {"ScanAllExecutable", TableOf<types::Boolean::Type>()},
        {"ApplyToDescendants", TableOf<types::Boolean::Type>()},
        {"UseTrustedProgram", TableOf<types::Boolean::Type>()},
        {"UseTrustedProgramForDetects", TableOf<types::Boolean::Type>()},
        {"UseTrustedProgramForMDRAndEDR", TableOf<types::Boolean::Type>()},
        {"UseExcludedForProgram", TableOf<types::Boolean::Type>()},
        {"UseTrustedPrograms", TableOf<types::Boolean::Type>()},
        {"UseAEP", TableOf<types::Boolean::Type>()},
        {"UseUrls", TableOf<types::Boolean::Type>()},
        {"UsePrincipals", TableOf<types::Boolean::Type>()},
        {"EnableWebSessionMonitor", TableOf<types::Boolean::Type>()},
        {"UseRequestCountLimits", TableOf<types::Boolean::Type>()},
        {"UseClientPinnedCertificate", TableOf<types::Boolean::Type>()},
        {"EnableTelemetry", TableOf<types::Boolean::Type>()},
        {"UseClientCertificate", TableOf<types::Boolean::Type>()},
        {"UseTls", TableOf<types::Boolean::Type>()},
        // ActionOnThreat
        {"ActionOnThreat", TableOf<types::ActionOnThreat::Type>()},
        // HeuristicLevel
        {"HeuristicLevel", TableOf<types::HeuristicLevel::Type>()},
        // DetectType
        {"DetectType", TableOf<types::DetectType::Type>()},
        // DetectCertainty
        {"DetectCertainty", TableOf<types::DetectCertainty::Type>()},
        // DetectSource
        {"DetectSource", TableOf<types::DetectSource::Type>()},
        // TaskState
        {"TaskState", TableOf<types::TaskState::Type>()},
        {"PrevTaskState", TableOf<types::TaskState::Type>()},
        // ObjectType
        {"ObjectType", TableOf<types::ObjectType::Type>()},
        // DangerLevel
        {"DangerLevel", TableOf<types::DangerLevel::Type>()},
        // Access
        {"ScanByAccessType", TableOf<types::Access::Type>()},
        // EventName
        {"EventType", TableOf<types::EventName::Type>()},
        // TraceLevel
        {"TraceLevel", TableOf<types::TraceLevel::Type>()},
        // RotateMethod
        {"RotateMethod", TableOf<types::RotateMethod::Type>()},
        // RotatePeriod
        {"RotatePeriod", TableOf<types::RotatePeriod::Type>()},
        // ObjectName
        {"ObjectName", TableOf<types::ObjectName::Type>()},
        // ObjectNotDisinfectedReason
        {"ObjectNotDisinfectedReason", TableOf<types::ObjectNotDisinfectedReason::Type>()},
        // FilesystemType
        {"FilesystemType", TableOf<types::FilesystemType::Type>()},
        // ApplicationStopReason
        {"ApplicationStopReason", TableOf<types::ApplicationStopReason::Type>()},
        // TaskFailedReason
        {"TaskFailedReason", TableOf<types::TaskFailedReason::Type>()},
        // SourceType
        {"SourceType", TableOf<types::SourceType::Type>()},
        // FileModificationType
        {"FileModificationType", TableOf<types::FileModificationType::Type>()},
        // PacketRuleAction
        {"DefaultIncomingAction", TableOf<types::PacketRuleAction::Type>()},
        {"DefaultIncomingPacketAction", TableOf<types::PacketRuleAction::Type>()},
        {"FirewallAction", TableOf<types::PacketRuleAction::Type>()},
        // PacketRuleDirection
        {"Direction", TableOf<types::PacketRuleDirection::Type>()},
        // PacketRuleProtocol
        {"Protocol", TableOf<types::PacketRuleProtocol::Type>()},
        // FileObjectType
        {"FileObjectType", TableOf<types::FileObjectType::Type>()},
        // PatchImportance
        {"Importance", TableOf<types::PatchImportance::Type>()},
        // ProductUpdateStatus
        {"ProductUpdateStatus", TableOf<types::ProductUpdateStatus::Type>()},
        // FimErrorReason
        {"FimErrorReason", TableOf<types::FimErrorReason::Type>()},
        // UpgradeState
        {"UpgradeState", TableOf<types::UpgradeState::Type>()},
        // ApplicationUpdateMode
        {"ApplicationUpdateMode", TableOf<types::ApplicationUpdateMode::Type>()},
        // QrbUsage
        {"UseQRB", TableOf<types::QrbUsage::Type>()},
        // AgreementAcceptance
        {"QrbStatisticsAcceptance", TableOf<types::AgreementAcceptance::Type>()},
        {"QrbAcceptance", TableOf<types::AgreementAcceptance::Type>()},
        // Initiator
        {"Initiator", TableOf<types::Initiator::Type>()},
        // QrbState
        {"QrbState", TableOf<types::QrbState::Type>()},
        // QrbInfrastructure
        {"QrbInfrastructure", TableOf<types::QrbInfrastructure::Type>()},
        // DeviceClassPolicy
        {"Printer", TableOf<types::DeviceClassPolicy::Type>()},
        {"Modem", TableOf<types::DeviceClassPolicy::Type>()},
        {"TapeDrive", TableOf<types::DeviceClassPolicy::Type>()},
        {"MultifuncDevice", TableOf<types::DeviceClassPolicy::Type>()},
        {"SmartCardReader", TableOf<types::DeviceClassPolicy::Type>()},
        {"PortableDevice", TableOf<types::DeviceClassPolicy::Type>()},
        {"WiFiAdapter", TableOf<types::DeviceClassPolicy::Type>()},
        {"BluetoothDevice", TableOf<types::DeviceClassPolicy::Type>()},
        {"ImagingDevice", TableOf<types::DeviceClassPolicy::Type>()},
        {"SerialPortDevice", TableOf<types::DeviceClassPolicy::Type>()},
        {"ParallelPortDevice", TableOf<types::DeviceClassPolicy::Type>()},
        {"InputDevice", TableOf<types::DeviceClassPolicy::Type>()},
        {"SoundAdapter", TableOf<types::DeviceClassPolicy::Type>()},
        // DeviceControlMode
        {"OperationMode", TableOf<types::DeviceControlMode::Type>()},
        // DrivePolicy
        {"HardDrive", TableOf<types::DrivePolicy::Type>()},
        {"RemovableDrive", TableOf<types::DrivePolicy::Type>()},
        {"FloppyDrive", TableOf<types::DrivePolicy::Type>()},
        {"OpticalDrive", TableOf<types::DrivePolicy::Type>()},
        // NetworkAdapterPolicy
        {"NetworkAdapter", TableOf<types::NetworkAdapterPolicy::Type>()},
        // DeviceBusPolicy
        {"USB", TableOf<types::DeviceBusPolicy::Type>()},
        {"FireWire", TableOf<types::DeviceBusPolicy::Type>()},
        // DriveAccess
        {"Access", TableOf<types::DriveAccess::Type>()},
        // MonitorNetworkPorts
        {"MonitorNetworkPorts", TableOf<types::MonitorNetworkPorts::Type>()},
        // EncryptedConnectionsScanErrorAction
        {"EncryptedConnectionsScanErrorAction", TableOf<types::EncryptedConnectionsScanErrorAction::Type>()},
        // DeviceClass
        {"DeviceClass", TableOf<types::DeviceClass::Type>()},
        // DeviceBus
        {"DeviceBus", TableOf<types::DeviceBus::Type>()},
        // OnConnectScanAction
        {"ScanRemovableDrives", TableOf<types::OnConnectScanAction::Type>()},
        {"ScanOpticalDrives", TableOf<types::OnConnectScanAction::Type>()},
        // DetectionMethod
        {"DetectionMethod", TableOf<types::DetectionMethod::Type>()},
        // NetworkAttackAction
        {"NetworkAttackAction", TableOf<types::NetworkAttackAction::Type>()},
        // ContainerScanAction
        {"OnAccessContainerScanAction", TableOf<types::ContainerScanAction::Type>()},
        {"ContainerScanAction", TableOf<types::ContainerScanAction::Type>()},
        // ImageAction
        {"ImageAction", TableOf<types::ImageAction::Type>()},
        // UntrustedCertificateAction
        {"UntrustedCertificateAction", TableOf<types::UntrustedCertificateAction::Type>()},
        // CertificateStatus
        {"CertificateStatus", TableOf<types::CertificateStatus::Type>()},
        // InternetProtocol
        {"InternetProtocol", TableOf<types::InternetProtocol::Type>()},
        // CertificateVerificationPolicy
        {"CertificateVerificationPolicy", TableOf<types::CertificateVerificationPolicy::Type>()},
        // FileType
        {"FileType", TableOf<types::FileType::Type>()},
        // AppControlMode
        {"AppControlMode", TableOf<types::AppControlMode::Type>()},
        // AppControlRulesAction
        {"AppControlRulesAction", TableOf<types::AppControlRulesAction::Type>()},
        // AppControlRuleStatus
        {"AppControlRuleStatus", TableOf<types::AppControlRuleStatus::Type>()},
        // MdrStatus
        {"MdrStatus", TableOf<types::MdrStatus::Type>()},
        // MdrStatusChangeReason
        {"MdrStatusChangeReason", TableOf<types::MdrStatusChangeReason::Type>()},
        // BehaviorDetectionTaskMode
        {"TaskMode", TableOf<types::BehaviorDetectionTaskMode::Type>()},
        // AEPMode
        {"AEPMode", TableOf<types::AEPMode::Type>()},
        // DetectDanger
        {"DetectDanger", TableOf<types::DetectDanger::Type>()},
        // WebControlCategories
        {"UseCategories", TableOf<types::WebControlCategories::Type>()},
        // ContentCategory
        {"ContentCategory", TableOf<types::ContentCategory::Type>()},
        // FormatCategory
        {"FormatCategory", TableOf<types::FormatCategory::Type>()},
        // WebControlAction
        {"WebControlAction", TableOf<types::WebControlAction::Type>()},
        {"WebControlDefaultAction", TableOf<types::WebControlAction::Type>()},
        // MonitoringMode
        {"MonitoringMode", TableOf<types::MonitoringMode::Type>()},
        // MemoryRestartPolicy
        {"MemoryRestartPolicy", TableOf<types::MemoryRestartPolicy::Type>()},
        // AntiCryptorAction
        {"ActionOnDetect", TableOf<types::AntiCryptorAction::Type>()},
        // Component
        {"Component", TableOf<types::Component::Type>()},
        {"PreventionComponent", TableOf<types::Component::Type>()},
        // GoldenImageAction
        {"GoldenImageAction", TableOf<types::GoldenImageAction::Type>()},
    };
    // The map is const and lives in static storage, so references and iterators into it stay valid
    // after the call.
    return map;
}

// Unlike enumeration names, these are matched exactly, because std::set<std::string> compares with
// case: "Port" is found and "port" is not. No name here also appears in SettingEnumMap, so a
// setting cannot be classed as both numeric and enumerated; keep the two lists disjoint when
// adding to either.
const std::set<std::string>& NumericSettings() {
    static const std::set<std::string> names{
        "BackupDaysToLive",
        "BackupSizeLimit",
        "BlockDurationMinutes",
        "BlockFilesGreaterMaxFileNamePath",
        "BlockTime",
        "ConnectionTimeout",
        "EventLimitExceededPercentage",
        "EventTransferTimeMax",
        "LimitNumberOfScanFileTasks",
        "MaxEventsNumber",
        "MaximumDataTransferTime",
        "MaximumNumberOfEventsInHour",
        "MaximumNumberOfEventsInPackage",
        "PingPeriod",
        "Port",
        "QuarantineFillingNotification",
        "QuarantineSizeLimit",
        "RequestTimeout",
        "SandboxQueue",
        "SizeLimit",
        "SynchronizationPeriod",
        "TimeLimit",
        "TraceMaxFileCount",
        "TraceMaxFileSize",
    };
    return names;
}

// An unknown name is not an error here; the caller must compare the result with
// SettingEnumMap().end(), which is valid because both calls use the same static map. On a hit, the
// mapped number is an index into GetEnumTables(): "TaskMode" leads to the table of
// BehaviorDetectionTaskMode, whose entries are the values that setting can take.
SettingEnumMapType::const_iterator FindSettingEnumIndex(const std::string& name) {
    return SettingEnumMap().find(name);
}

}  // namespace qel::tools
