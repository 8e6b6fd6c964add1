#pragma once

#include <string>

namespace vorn::test {

// A fresh directory under /tmp (mode 0755, so a dropped child can enter it),
// removed with everything below it, deep trees included.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_path; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Makes the current directory dir for one test and restores the old one.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();

private:
    int m_previous;
};

// Builds below base a chain of directories, each made with mkdirat from its
// parent's descriptor, so that base + "/" + result is exactly length bytes.
// Returns the chain relative to base.
std::string MakeDirectoryChain(const std::string& base, std::size_t length, char fill = 'd');

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
bool EntryExists(const std::string& path);  // lstat through the long-path-safe walk

}  // namespace vorn::test
