/*
 * Turns the memory map text of a process into records keyed by mapping start address.
 * CreateProcParser hands out a parser object whose GetMaps opens the process's maps file and
 * passes the stream to ParseProcMaps, which splits each line and reads its hexadecimal fields
 * through ParseHex. The parser object has no fields, so nothing carries over from one call to the
 * next; path sharing and numbering start afresh each time.
 */
#include "procfs_parser.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

#include "ura/rtl/object_factory.h"

namespace app_core::standin {

namespace {

// Accepts lower-case digits only, without sign or prefix: "1f" gives 1, then 1 << 4 | 15 = 31.
// Sixteen digits fill 64 bits exactly, so the length check rules out overflow. After a false
// return, value may hold a partial number.
bool ParseHex(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 16) return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

class ProcParser : public procfs::IParser {
public:
    using interfaces = ura::InterfaceList<procfs::IParser>;
    virtual ~ProcParser() = default;

    ura::result_t Unused3() override { return ura::errors::eNotSupported; }
    ura::result_t Unused4() override { return ura::errors::eNotSupported; }
    ura::result_t Unused5() override { return ura::errors::eNotSupported; }
    ura::result_t GetMaps(std::int32_t pid, procfs::procfsMaps* maps) override {
        if (!maps || pid <= 0) return ura::errors::eInvalidArgument;
        try {
            std::ifstream file("/proc/" + std::to_string(pid) + "/maps");
            // A failed stream open need not set errno, hence the fallback to ENOENT.
            if (!file) return ura::ResultFromErrno(static_cast<std::uint32_t>(errno ? errno : ENOENT));
            procfs::procfsMaps parsed;
            if (!ParseProcMaps(file, parsed)) return ura::errors::eSyntaxError;
            // Swapped in only after the whole text parsed, so on an error the caller's map keeps
            // its old content.
            maps->swap(parsed);
            return ura::sOk;
        } catch (const std::bad_alloc&) {
            return ura::errors::eOutOfMemory;
        } catch (...) {
            return ura::errors::eUnexpected;
        }
    }
};

}  // namespace

bool ParseProcMaps(std::istream& text, procfs::procfsMaps& maps) {
    std::unordered_map<std::string, std::shared_ptr<procfs::ProcMapsRecord>> byPath;
    std::uint32_t nextNumber = 1;
    std::string line;
    while (std::getline(text, line)) {
        if (line.empty()) continue;
        // start-end perms offset dev inode [path]; the path runs to the end of the line and
        // may hold blanks, and " (deleted)" when the file is gone.
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        if (!(fields >> range >> perms >> offset >> device >> inode)) return false;
        const std::size_t dash = range.find('-');
        const std::size_t colon = device.find(':');
        std::uint64_t start, end, offsetValue, major, minor;
        // The separators are tested first because the substr calls depend on them; the size check
        // lets perms[0] to perms[3] be indexed further down.
        if (dash == std::string::npos || colon == std::string::npos || perms.size() != 4 ||
            !ParseHex(range.substr(0, dash), start) || !ParseHex(range.substr(dash + 1), end) ||
            !ParseHex(offset, offsetValue) || !ParseHex(device.substr(0, colon), major) ||
            !ParseHex(device.substr(colon + 1), minor))
            return false;
        std::uint64_t inodeValue = 0;
        try {
            std::size_t used = 0;
            inodeValue = std::stoull(inode, &used, 10);
            // stoull stops at the first non-digit, so "12x" would pass as 12 without this check.
            if (used != inode.size()) return false;
        } catch (const std::exception&) {
            return false;
        }
        std::string path;
        // When the line ends right after the inode, the stream is at its end and tellg gives -1,
        // which leaves path empty.
        const std::streamoff at = fields.tellg();
        if (at >= 0 && static_cast<std::size_t>(at) < line.size()) {
            path = line.substr(static_cast<std::size_t>(at));
            path.erase(0, path.find_first_not_of(' '));
        }
        std::uint32_t flags = 0;
        if (perms[0] == 'r') flags |= procfs::kRead;
        if (perms[1] == 'w') flags |= procfs::kWrite;
        if (perms[2] == 'x') flags |= procfs::kExecute;
        if (perms[3] == 's') flags |= procfs::kShared;
        // Anonymous mappings and names such as "[heap]" don't start with a slash; each such line
        // gets a record of its own and no number.
        const bool isFile = !path.empty() && path[0] == '/';

        std::shared_ptr<procfs::ProcMapsRecord> record;
        if (isFile) {
            auto found = byPath.find(path);
            if (found != byPath.end()) record = found->second;
        }
        // Later lines of the same path reuse the first line's record: its start, end and offset
        // stay those of the first line, while the flags add up. With r--p followed by r-xp, both
        // start addresses lead to one record carrying read, execute and kExecutableFile.
        if (!record) {
            record = std::make_shared<procfs::ProcMapsRecord>();
            record->start = start;
            record->end = end;
            record->offset = offsetValue;
            // Major goes above the low eight bits of minor: "08:01" becomes 0x801.
            record->device = static_cast<std::uint32_t>(major << 8 | (minor & 0xFF));
            record->inode = inodeValue;
            record->mapPath = ura::types::string8_t(path.data(), path.size());
            if (isFile) {
                record->mapNumber = nextNumber++;
                byPath.emplace(path, record);
            }
        }
        record->mapFlags |= flags & 0x0F;
        if (isFile && (flags & procfs::kExecute)) record->mapFlags |= procfs::kExecutableFile;
        maps[start] = record;
    }
    // Reaching the end of the text also stops getline; only bad() tells a real read error from
    // that.
    return !text.bad();
}

ura::result_t CreateProcParser(void** out) {
    try {
        return ura::Object<ProcParser, ura::SimpleObjectFactory>::Create()->QueryInterface(procfs::IParser::iid, out);
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    }
}

}  // namespace app_core::standin
