/*
 * Declares the concrete class behind the IFilesystem interface, through which callers query and
 * change files, directories, ownership and permissions by path. Operations that can fail return a
 * result code and hand any data back through output parameters, while the slash helpers work on
 * the path string and return their answer directly.
 */
#pragma once

#include "qel_common/filesystem/i_filesystem.h"
#include "ura/rtl/noncopyable.h"

namespace qel {

// Stateless: every operation is a thin layer over the system calls, reaching
// long paths through the long-path resolver where it does not follow links.
// Made with ura::object::make<qel::Filesystem>().
class Filesystem : public ura::object::Ifaces<IFilesystem>, public ura::NonCopyable {
public:
    ura::result_t IsDirectory(const tools::string8_t& path, bool follow) override;
    ura::result_t IsSymlink(const tools::string8_t& path) override;
    ura::result_t Exists(const tools::string8_t& path) override;
    ura::result_t CreateDirectory(const tools::string8_t& path) override;
    ura::result_t CreateDirectories(const tools::string8_t& path) override;
    ura::result_t RemoveAll(const tools::string8_t& path) override;
    bool EndsWithSlash(const tools::string8_t& path) override;
    // Takes the caller's string by non-const reference and returns a reference, so calls can be
    // chained.
    tools::string8_t& AppendSlash(tools::string8_t& path) override;
    tools::string8_t& RemoveTrailingSlash(tools::string8_t& path) override;
    ura::result_t Rename(const tools::string8_t& from, const tools::string8_t& to) override;
    ura::result_t GetStat(const tools::string8_t& path, struct stat* status, bool follow) override;
    ura::result_t GetOwner(const tools::string8_t& path, uid_t* user, gid_t* group, bool follow) override;
    ura::result_t SetOwner(const tools::string8_t& path, uid_t user, gid_t group, bool follow) override;
    ura::result_t GetPermissions(const tools::string8_t& path, std::uint32_t* permissions, bool follow) override;
    // Unlike SetOwner and GetPermissions, this has no follow parameter, so a caller cannot choose
    // how a symbolic link is treated.
    ura::result_t SetPermissions(const tools::string8_t& path, std::uint32_t permissions) override;
    ura::result_t GetCanonicalPath(const tools::string8_t& path, std::string& canonical) override;
};

}  // namespace qel
