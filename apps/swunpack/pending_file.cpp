#include "pending_file.h"

#include "cleanup.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace swunpack {

namespace {

std::string parent_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is only durable once the directory that holds the name is.
void sync_parent(const std::string& path)
{
    int fd = ::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

PendingFile::~PendingFile()
{
    discard();
}

bool PendingFile::open(const std::string& path)
{
    discard();
    path_ = path;
    // The file itself is opened (and made when missing) right away, so that
    // a name that cannot take a file fails before anything else changes.
    int probe = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (probe >= 0) {
        made_ = true;
        made_slot_ = register_file_cleanup(path.c_str());
    } else if (errno == EEXIST) {
        // Non-blocking: a FIFO in its place must not hold the run up.
        probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (probe < 0) {
        return false;
    }
    close(probe);
    std::string dir = parent_of(path);
    std::string templ = (dir == "/" ? "" : dir) + "/.swunpack-tmp-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    fd_ = mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0) {
        discard();
        return false;
    }
    temp_ = buf.data();
    temp_slot_ = register_file_cleanup(temp_.c_str());
    return true;
}

bool PendingFile::commit()
{
    if (fd_ < 0) {
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd_, 0644 & ~mask) == 0 && fsync(fd_) == 0;
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    ok = ok && rename(temp_.c_str(), path_.c_str()) == 0;
    if (ok) {
        made_ = false; // it holds what it should now
        temp_.clear();
        sync_parent(path_);
    }
    discard();
    return ok;
}

void PendingFile::discard()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    unregister_cleanup(temp_slot_);
    temp_slot_ = -1;
    if (made_) {
        unlink(path_.c_str());
        made_ = false;
    }
    unregister_cleanup(made_slot_);
    made_slot_ = -1;
}

} // namespace swunpack
