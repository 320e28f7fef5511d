// A file that appears under its name only when complete: written to a fresh
// temporary file in the same directory, then flushed and renamed over the
// name. The temporary is created exclusively, so no planted link is followed.
#pragma once

#include <string>

namespace swunpack {

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file beside `path`; false when it cannot.
    bool open(const std::string& path);
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Flushes and renames into place with mode 0644.
    bool commit();
    // Drops the temporary file.
    void discard();

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
};

} // namespace swunpack
