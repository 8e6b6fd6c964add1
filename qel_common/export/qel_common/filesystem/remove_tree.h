#pragma once

// Recursive removal of a directory tree and rename without replacing.

#include <dirent.h>

#include <deque>

#include "qel_common/filesystem/path_string.h"
#include "ura/result.h"

namespace qel::tools {

// One open directory of the removal walk.
struct DirectoryLevel {
    DirectoryLevel() = default;
    DirectoryLevel(DirectoryLevel&& other) noexcept;
    DirectoryLevel& operator=(DirectoryLevel&&) = delete;
    ~DirectoryLevel();

    DIR* m_dir = nullptr;
    dirent* m_entry = nullptr;  // the entry the walk stands on; owned by m_dir
    string8_t m_name;           // the directory's name in its parent; empty for the root
};

// The open directories from the root (front) to the deepest (back). Every level
// is opened relative to its parent's descriptor without following links, so a
// directory swapped for a symbolic link during the walk cannot lead it out of the tree.
class DirectoryStack {
public:
    // Pushes the top level's current entry when it is a real subdirectory that
    // opens and yields a first entry; false otherwise.
    bool Descend();

    void Push(DirectoryLevel&& level);
    void Pop();
    [[nodiscard]] bool Empty() const { return m_entries.empty(); }
    [[nodiscard]] int Depth() const { return m_depth; }
    DirectoryLevel& Top() { return m_entries.back(); }

private:
    int m_depth = 0;
    std::deque<DirectoryLevel> m_entries;
};

// "/" + "x" gives "/x", "" + "x" gives "x"; an empty name leaves base alone.
string8_t& AppendPathComponent(string8_t& base, const string8_t& name);

// Removes a normalised path and everything below it; a symbolic link is removed
// itself. The result is that of removing the root.
ura::result_t RemoveTree(const string8_t& path);

// Renames unless the destination exists (even as a dangling link).
ura::result_t RenameNoReplace(const string8_t& source, const string8_t& destination);

namespace detail {
// The rename step alone: the kernel refuses an existing destination where the
// file system allows; elsewhere a plain rename.
ura::result_t RenamePathsNoReplace(const char* source, const char* destination);
}  // namespace detail

}  // namespace qel::tools
