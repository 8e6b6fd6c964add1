#pragma once

// The family's file-system object: type tests, creation, removal, rename, status,
// owner and permissions of entries named by narrow path.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "qel_common/filesystem/path_string.h"
#include "ura/rtl/object.h"

namespace qel {

// Yes-or-no operations answer 0 for yes and 1 for no; negative results are failures.
// follow chooses whether a final symbolic link is followed.
class IFilesystem : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xBA1D323F;

    virtual ura::result_t IsDirectory(const tools::string8_t& path, bool follow) = 0;  // slot 3
    virtual ura::result_t IsSymlink(const tools::string8_t& path) = 0;                 // slot 4
    virtual ura::result_t Exists(const tools::string8_t& path) = 0;                    // slot 5
    virtual ura::result_t CreateDirectory(const tools::string8_t& path) = 0;           // slot 6
    virtual ura::result_t CreateDirectories(const tools::string8_t& path) = 0;         // slot 7
    virtual ura::result_t RemoveAll(const tools::string8_t& path) = 0;                 // slot 8
    virtual bool EndsWithSlash(const tools::string8_t& path) = 0;                      // slot 9
    virtual tools::string8_t& AppendSlash(tools::string8_t& path) = 0;                 // slot 10
    virtual tools::string8_t& RemoveTrailingSlash(tools::string8_t& path) = 0;         // slot 11
    // Never replaces an existing destination.
    virtual ura::result_t Rename(const tools::string8_t& from, const tools::string8_t& to) = 0;         // slot 12
    virtual ura::result_t GetStat(const tools::string8_t& path, struct stat* status, bool follow) = 0;  // slot 13
    virtual ura::result_t GetOwner(const tools::string8_t& path, uid_t* user, gid_t* group, bool follow) = 0;  // 14
    virtual ura::result_t SetOwner(const tools::string8_t& path, uid_t user, gid_t group, bool follow) = 0;    // 15
    virtual ura::result_t GetPermissions(const tools::string8_t& path, std::uint32_t* permissions, bool follow) = 0;
    virtual ura::result_t SetPermissions(const tools::string8_t& path, std::uint32_t permissions) = 0;  // slot 17
    virtual ura::result_t GetCanonicalPath(const tools::string8_t& path, std::string& canonical) = 0;   // slot 18

protected:
    ~IFilesystem() = default;
};

}  // namespace qel
