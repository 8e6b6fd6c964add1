/*
 * Gathers start-up and dump settings into plain records whose member initialisers are the values
 * that hold until something assigns others. StartupData has the process-wide settings, DumpConfig
 * the dump and restart settings with a MemoryLimit inside, and nothing here keeps the two in step.
 * There is no locking, so a record shared by threads has to be complete before they start reading
 * it.
 */
#pragma once

// The start-up record main fills from the product's configuration files before anything else
// runs, and the watchdog and dump part of that configuration.

#include <cstdint>
#include <map>

#include "qel_common/types/enumerations.h"
#include "ura/system/guid.h"
#include "ura/types/string.h"

namespace qel::loader {

struct StartupData {
    StartupData();

    bool eulaAccepted = false;
    std::int32_t execArgMax = 1;
    std::int32_t execEnvMax = 0;
    bool useFanotify = false;
    ura::types::string8_t serviceSocketPath;
    bool coreDumps = false;
    bool startupTraces = false;
    bool revealSensitiveInfoInTraces = false;
    bool asyncTraces = false;
    ura::types::string8_t packageType;
    ura::types::string8_t controlSocketPath;
    bool localeApplied = false;
    ura::types::string8_t locale;
    ura::types::string8_t language;
    std::uint64_t scanMemoryLimit = 8192;
    std::int32_t pingIntervalMs = 2000;
    std::int32_t dumpSuspendPeriod = 2;
    // The braces value-initialise both ids, so a record that never receives one still has defined
    // content.
    ura::guid_t pcid{};
    ura::guid_t machineId{};
    // The four marks are different single bits (0x100, 0x200, 0x400, 0x800), so they can be
    // combined in one word and tested apart by mask.
    std::int32_t wtpFwMark = 0x100;
    std::int32_t ntpFwMark = 0x200;
    std::int32_t bypassFwMark = 0x400;
    std::int32_t bypassNflogMark = 0x800;
    std::int32_t proxyRouteTable = 101;
    ura::types::string8_t version;
    ura::types::string8_t caCertPath;
    ura::types::string8_t caPemPath;
    ura::types::string8_t setupScriptPath;
    ura::types::string16_t varDirectory;
    ura::types::string16_t updatesDirectory;
    ura::types::string16_t updatesDataDirectory;
    ura::types::string16_t qrbFileName;
    ura::types::string16_t basesDirectoryName;
    ura::types::string16_t basesBackupDirectoryName;
    bool additionalDnsLookup = false;
    // A name occurs once: insert keeps the value already there, while operator[] replaces it.
    std::map<ura::types::string16_t, ura::types::string16_t> environment;
    std::uint64_t maxInotifyWatches = 0;
    std::uint64_t maxInotifyInstances = 0;
    std::int32_t protectionMode = 1;
    bool disableFileAvActions = false;
    std::int32_t statCollectionPeriodMin = 10;
    std::int32_t statCollectionCount = 10;
    std::int32_t reportStatAmount = 20;
    bool collectFileScanStatistics = true;
    ura::types::string8_t productHealthLogFile;
    bool disableYrTargeting = false;
    std::int32_t ulkmTestStage = 0;
    // Not read by this program.
    bool flag1 = true, flag2 = false, flag3 = false, flag4 = true, flag5 = false;
    ura::types::string8_t secondLanguage;
};

struct MemoryLimit {
    types::MemoryRestartPolicy::Type policy = types::MemoryRestartPolicy::Auto;
    // The type holds 0 to 255, so it does not itself keep the value within 100.
    std::uint8_t percent = 50;
    std::uint64_t sizeMb = 2000;
};

struct DumpConfig {
    DumpConfig();

    bool coreDumps = false;
    ura::types::string8_t coreDumpsPath;
    std::uint64_t minFreeDiskSpaceMb = 300;
    // Signed 32-bit here but unsigned 64-bit in StartupData, so copying from there narrows: the
    // default 8192 fits, values above 2147483647 do not.
    std::int32_t scanMemoryLimit = 8192;
    MemoryLimit maxMemory;
    std::int32_t maxRestartCount = 5;
    std::int32_t startupTimeoutMs = 180000;
    bool trackProductCrashes = false;
    // Not read by this program.
    std::int32_t value = 5;
    bool flag = false;
};

// The product's version, as the dump names and the record carry it.
constexpr char kProductVersion[] = "12.3.0.1162";

}  // namespace qel::loader
