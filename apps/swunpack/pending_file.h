// A file that appears under its name only when complete: written to a fresh
// temporary file in the same directory, then flushed and renamed over the
// name. The temporary is created exclusively, so no planted link is followed.
//
// Not kvpath_replace_file: the header copy is filled while the package is
// read, but may take its name only once the install has succeeded, and the
// signal cleanup must know the temporary's name all that while. The paths are
// the user's own, never under the system root.
#pragma once

#include <string>

namespace swunpack {

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Opens `path` (made when missing, removed again unless committed) and
    // creates the temporary file beside it; false when either fails.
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
    bool made_ = false; // open() made `path_`
    int temp_slot_ = -1;
    int made_slot_ = -1;
};

} // namespace swunpack
