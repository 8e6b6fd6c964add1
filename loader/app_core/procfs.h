#pragma once

// The loader library's reader of a process's memory map (/proc/<pid>/maps).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/types/string.h"

namespace procfs {

constexpr std::uint32_t CLSID_LocalProcParser = 0xFC6A6123;

// mapFlags: the permission bits of the line, and kExecutableFile for an executable mapping of
// a file, the only kind a permission check looks at.
enum MapFlag : std::uint32_t {
    kRead = 0x1,
    kWrite = 0x2,
    kExecute = 0x4,
    kShared = 0x8,
    kExecutableFile = 0x10,
};

struct ProcMapsRecord {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t mapFlags = 0;
    std::uint32_t device = 0;  // major << 8 | minor, truncated
    std::uint64_t offset = 0;
    std::uint64_t inode = 0;
    std::uint32_t mapNumber = 0;    // 1-based number of the mapped file, 0 for anything else
    ura::types::string8_t mapPath;  // as the kernel writes it, " (deleted)" included
};

static_assert(offsetof(ProcMapsRecord, mapFlags) == 16 && offsetof(ProcMapsRecord, mapNumber) == 40 &&
              offsetof(ProcMapsRecord, mapPath) == 48);

// Keyed by start address; the entries of one file share a record.
using procfsMaps = std::map<std::uint64_t, std::shared_ptr<ProcMapsRecord>>;

class IParser : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xC9B36AD4;

    virtual ura::result_t Unused3() = 0;                                    // slot 3
    virtual ura::result_t Unused4() = 0;                                    // slot 4
    virtual ura::result_t Unused5() = 0;                                    // slot 5
    virtual ura::result_t GetMaps(std::int32_t pid, procfsMaps* maps) = 0;  // slot 6

protected:
    ~IParser() = default;
};

}  // namespace procfs
