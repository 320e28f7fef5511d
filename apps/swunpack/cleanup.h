// What a run of swunpack leaves half made (the staging directory, temporary
// files beside the header copy and the version file) is registered here, so
// that SIGTERM, SIGINT or SIGHUP remove it before the signal ends the process.
// The handler uses only async-signal-safe calls.
#pragma once

#include <csignal>

namespace swunpack {

// Installs the handlers for SIGTERM, SIGINT and SIGHUP.
void install_signal_cleanup();

// Registers the directory `name` below `parent_fd` (removed with everything
// in it) or the file `path`. Returns a slot for unregister_cleanup, or -1 when
// every slot is taken.
int register_dir_cleanup(int parent_fd, const char* name);
int register_file_cleanup(const char* path);
void unregister_cleanup(int slot);

// Removes everything below the directory `dirfd`, never following a symlink.
// Safe to call from a signal handler.
void remove_tree_at(int dirfd);

// Holds SIGTERM, SIGINT and SIGHUP back for its lifetime, so that the final
// moves of an install are never cut in half.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t old_;
};

} // namespace swunpack
