#pragma once

// Records that cross into the application loader library. The library reads them as the
// framework's types lay them out, so the fields keep this order and these widths. An
// optional block is the block followed by its one-byte present flag.

#include <cstdint>
#include <optional>

#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace qel::loader {

// A sink identified by name.
struct NamedSinkConfig {
    std::int32_t level = 0;
    bool enabled = false;
    ura::types::string16_t name;
    ura::types::string8_t text;
    std::uint32_t sinkId = 0;
    std::int64_t value = 0;
};

struct PlainSinkBlock {
    std::int64_t value = 0;
};

struct TextSinkBlock {
    std::int64_t value = 0;
    ura::types::string8_t text;
};

// The trace file sink: lines at or below level go to files named fileName plus a sequence
// number in folder.
struct FileSinkConfig {
    std::int32_t level = 0;
    bool enabled = false;
    ura::types::string16_t fileName;
    ura::types::string16_t folder;
    std::int32_t value1 = 0;
    std::int64_t maxFileSize = 0;  // bytes; 0 means no limit
    std::int32_t maxFileCount = 0;  // 0 means no limit
    std::int64_t value2 = 0;
    bool flag1 = false;
    bool flag2 = false;
};

// The services module and the trace sinks.
struct ServiceConfig {
    ura::types::string16_t servicesModulePath;
    ura::types::string8_t traceLinePrefix;
    std::optional<NamedSinkConfig> namedSink;
    std::optional<PlainSinkBlock> secondBlock;
    std::optional<FileSinkConfig> fileSink;
    std::optional<TextSinkBlock> thirdBlock;
    std::optional<PlainSinkBlock> fourthBlock;
};

struct RunOptions {
    std::int32_t value = 0;
};

struct DumpSettings {
    ura::types::string8_t directory;
    ura::types::string8_t fileNamePattern;
    std::int32_t maxDumpFiles = 0;
    std::uint64_t minFreeDiskSpace = 0;  // bytes
    std::int32_t value1 = 0;
    bool flagA = false;
    bool coreDumpsEnabled = false;
    bool flagB = false;
    std::uint64_t value2 = 0;
};

struct AppParameters {
    ura::types::string16_t text;
    std::int32_t value = 0;
};

}  // namespace qel::loader

namespace app_core::loader {

struct EsmEntry {
    ura::types::string16_t path;
    std::int32_t value = 0;
};

// What the service manager is started from; the loader copies what it keeps.
struct ServiceManagerConfig {
    ura::types::string16_t servicesModule;
    ura::types::string16_t storageModule;
    std::uint32_t firstConstant = 0;
    std::uint64_t words[2] = {};
    ura::types::vector_t<std::uint64_t> plainList;
    std::uint64_t word = 0;
    ura::types::string16_t cacheDirectory;
    ura::types::string16_t basesDirectory;
    ura::types::string16_t thirdString;
    ura::types::string16_t settingsStore;
    bool saveSettings = false;
    ura::types::string16_t dataStore;
    bool saveData = false;
    ura::types::vector_t<EsmEntry> esmFiles;
    std::uint32_t flags = 0;
    std::uint64_t moreWords[3] = {};
    ura::types::string16_t lastString;
    std::uint64_t lastWord = 0;
    std::uint32_t lastConstant = 0;
};

}  // namespace app_core::loader
