// A fresh temporary directory for one test, removed with everything below it
// (read-only directories included) when the object goes, and the whole-file
// helpers the tests use on it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return file(name); }
    // Writes `name` inside the directory (see write_file) and returns its
    // path.
    std::string write(const std::string& name, const std::string& content, unsigned mode = 0644) const;

private:
    std::string path_;
};

// Writes a whole file, creating its directories; fails the test when it
// cannot.
void write_file(const std::string& path, const std::string& data, unsigned mode = 0644);
// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
// True also for a dangling symbolic link.
bool exists(const std::string& path);
// Lists every path below dir (relative, sorted); directories end with "/".
std::vector<std::string> tree(const std::string& dir);

} // namespace testsupport
