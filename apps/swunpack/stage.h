// Staged extraction: files of a package are written into a private directory
// inside the prefix and only moved into place once the package has passed
// every check. A refused package leaves nothing behind.
//
// Every file and directory is opened relative to a directory descriptor,
// one component at a time, without following symlinks (openat2 with
// RESOLVE_BENEATH where the kernel has it), so nothing can be written
// outside the prefix whatever the package names or the prefix holds.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace swunpack {

// Checks a package entry name and returns the path below the prefix ("/a/b"
// gives "a/b", "//a/./b" too). Names must start with "/"; empty and "."
// components are dropped; a name with a ".." component, one that ends in "/"
// and one that names nothing are refused. Empty on refusal.
std::string relative_entry_name(const char* name);

class Stage {
public:
    Stage() = default;
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Creates the prefix when it is missing ("" stands for "/") and the
    // staging directory inside it. False after a message.
    bool open(const std::string& prefix);
    // Creates (truncating) a staged file at `relname` with its directories;
    // returns a descriptor for writing or -1 with errno set.
    int create(const std::string& relname, mode_t mode);
    // The path of a staged file, for readers that need a name.
    std::string staged_path(const std::string& relname) const;
    // Moves everything staged into the prefix, all or nothing: when a move
    // fails, what was replaced is put back. Flushes files and directories
    // before it reports success. False after a message.
    bool commit();
    // Removes everything staged (and the prefix when this stage made it).
    void discard();

private:
    // A staged file waiting beside its destination `name` in `dir`.
    struct Placed {
        int dir;
        std::string name;
        std::string temp;
        std::string shown;
        bool existed;
        enum { Waiting, Swapped, Renamed } state = Waiting;
        std::string old; // second link to the replaced file, when kept that way
    };
    bool plan(int src, int dst, const std::string& shown);
    bool install(Placed& p);
    void put_back(Placed& p);
    void sync_dirs();

    std::string prefix_;
    std::string name_; // staging directory inside the prefix
    int prefix_fd_ = -1;
    int stage_fd_ = -1;
    // Directories of the prefix path that this stage created, outermost
    // first; removed again (when still empty) unless the package lands.
    std::vector<std::string> made_;
    int cleanup_slot_ = -1;
    std::vector<int> dirs_;                              // destination directories
    std::vector<std::pair<int, std::string>> made_dirs_; // made by commit
    std::vector<Placed> placed_;
};

// Creates every missing directory of `path` (mode 0755 before the umask). For
// paths the user gives; package names never come here.
bool createPath(const char* path);
// The leading parts of a path that createPath walks: each up to and including
// a "/", then the whole path.
std::vector<std::string> path_parts(const std::string& path);

} // namespace swunpack
