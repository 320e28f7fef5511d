#include "pending_file.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace swunpack {

PendingFile::~PendingFile()
{
    discard();
}

bool PendingFile::open(const std::string& path)
{
    discard();
    path_ = path;
    std::string dir = ".";
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
    }
    std::string templ = (dir == "/" ? "" : dir) + "/.swunpack-tmp-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    fd_ = mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    temp_ = buf.data();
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
    if (!ok) {
        unlink(temp_.c_str());
    }
    temp_.clear();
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
}

} // namespace swunpack
