// The software package on its way to the installer: received into a partial
// file, checked by the package checker, then handed over under the name the
// installer takes it from. Shared by everything that fetches a package.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "reactor/Listener.h"

namespace software_package {

inline constexpr const char* partial_path = "/upgrade/pkg.tmp";
inline constexpr const char* final_path = "/upgrade/pkg";

// Removes whatever is at the partial path and creates it anew, empty, mode
// 0644. A descriptor (closed on exec), or -1 with errno set.
int create_partial();
// Absent is not an error.
void remove_partial();
// Writes all of `data`, repeating partial writes; 0, or the error number of
// the write that failed.
int write_all(int fd, std::string_view data);
// Gives the partial file the installer's name; 0 or the error number.
int hand_over();

// Runs the package checker ("swcheck", or the program named by
// $KV_SWCHECK_COMMAND) on a whole package as a process of its own, so that a
// large package does not hold up the reactor. `done` runs once on the
// reactor thread with the verdict and, on failure, the checker's last line
// of output; it may destroy the check. Destroying an unfinished check ends
// the checker.
class PackageCheck {
public:
    using Done = std::function<void(bool ok, const std::string& reason)>;

    // `path` is logical. When the checker cannot be started, started() is
    // false, error() says why and `done` never runs.
    PackageCheck(socklib::Listener& listener, const std::string& path, Done done);
    ~PackageCheck();
    PackageCheck(const PackageCheck&) = delete;
    PackageCheck& operator=(const PackageCheck&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }

private:
    void on_output(int fd);
    void finish();

    socklib::Listener& listener_;
    Done done_;
    pid_t pid_ = -1;
    int fd_ = -1;
    bool started_ = false;
    std::string error_;
    std::string output_;
};

} // namespace software_package
