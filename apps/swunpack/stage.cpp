#include "stage.h"

#include "cleanup.h"

#include "pkglib/pkgio.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace swunpack {

namespace {

constexpr mode_t kDirMode = 0755;

// A descriptor closed with its scope.
struct ScopedFd {
    int fd = -1;
    explicit ScopedFd(int f) : fd(f) {}
    ~ScopedFd()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
};

// One component below `dirfd`, never through a symlink and never above it.
int open_beneath(int dirfd, const char* name, int flags, mode_t mode)
{
    static bool have_openat2 = true;
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (have_openat2) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, dirfd, name, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) {
            return static_cast<int>(fd);
        }
        have_openat2 = false;
    }
    // Without openat2: the name is a single component and O_NOFOLLOW refuses
    // a symlink in its place, which keeps the same guarantee.
    if (std::strchr(name, '/') != nullptr || std::strcmp(name, "..") == 0) {
        errno = EXDEV;
        return -1;
    }
    return openat(dirfd, name, flags, mode);
}

// The directory `name` below `dirfd`, made when missing.
int open_or_make_dir(int dirfd, const char* name)
{
    int fd = open_beneath(dirfd, name, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0 && errno == ENOENT) {
        if (mkdirat(dirfd, name, kDirMode) != 0 && errno != EEXIST) {
            return -1;
        }
        fd = open_beneath(dirfd, name, O_RDONLY | O_DIRECTORY, 0);
    }
    return fd;
}

std::vector<std::string> split(const std::string& relname)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= relname.size()) {
        size_t slash = relname.find('/', start);
        if (slash == std::string::npos) {
            slash = relname.size();
        }
        parts.push_back(relname.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// A directory stream of its own: a dup would share the read position with
// every earlier walk of the same directory.
DIR* open_stream(int dirfd)
{
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr && fd >= 0) {
        close(fd);
    }
    return dir;
}

// A stage left by a process that no longer runs: ".swunpack-PID-...".
bool is_stale_stage(const char* name)
{
    static const char kLead[] = ".swunpack-";
    if (std::strncmp(name, kLead, sizeof kLead - 1) != 0) {
        return false;
    }
    char* end = nullptr;
    long pid = std::strtol(name + sizeof kLead - 1, &end, 10);
    if (end == name + sizeof kLead - 1 || *end != '-' || pid <= 0 || pid == getpid()) {
        return false;
    }
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void remove_stale_stages(int prefix_fd)
{
    DIR* dir = open_stream(prefix_fd);
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    while (dirent* e = readdir(dir)) {
        if (is_stale_stage(e->d_name)) {
            stale.emplace_back(e->d_name);
        }
    }
    closedir(dir);
    for (const std::string& name : stale) {
        ScopedFd fd(open_beneath(prefix_fd, name.c_str(), O_RDONLY | O_DIRECTORY, 0));
        if (fd.fd >= 0) {
            remove_tree_at(fd.fd);
            unlinkat(prefix_fd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(prefix_fd, name.c_str(), 0); // a file left waiting by a cut commit
        }
    }
}

// Copies a staged file that cannot be renamed across file systems into a new
// file `to_name` below `to`, with the same mode, flushed to disk.
bool copy_file(int from, const char* from_name, int to, const char* to_name)
{
    ScopedFd in(open_beneath(from, from_name, O_RDONLY, 0));
    struct stat st {};
    if (in.fd < 0 || fstat(in.fd, &st) != 0) {
        return false;
    }
    ScopedFd out(open_beneath(to, to_name, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777));
    if (out.fd < 0) {
        return false;
    }
    static char buf[65536];
    for (;;) {
        ssize_t n = read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        if (!pkg_write_all(out.fd, buf, static_cast<size_t>(n))) {
            return false;
        }
    }
    return fchmod(out.fd, st.st_mode & 07777) == 0 && fsync(out.fd) == 0;
}

} // namespace

std::string relative_entry_name(const char* name)
{
    if (name == nullptr || name[0] != '/') {
        return {};
    }
    std::vector<std::string> parts = split(name + 1);
    if (parts.back().empty() || parts.back() == ".") {
        return {}; // names a directory, not a file
    }
    std::string rel;
    for (const std::string& part : parts) {
        if (part == "..") {
            return {};
        }
        if (!part.empty() && part != ".") {
            rel += (rel.empty() ? "" : "/") + part;
        }
    }
    return rel;
}

Stage::~Stage()
{
    discard();
}

bool Stage::open(const std::string& prefix)
{
    prefix_ = prefix.empty() ? "/" : prefix;
    made_.clear();
    for (const std::string& part : path_parts(prefix_)) {
        if (access(part.c_str(), F_OK) != 0) {
            made_.push_back(part);
        }
    }
    if (!createPath(prefix_.c_str())) {
        made_.clear();
        return false;
    }
    prefix_fd_ = ::open(prefix_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (prefix_fd_ < 0) {
        std::fprintf(stderr, "Failed to open %s: %s\n", prefix_.c_str(), std::strerror(errno));
        return false;
    }
    remove_stale_stages(prefix_fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char rnd[6];
        if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) {
            break;
        }
        // The process id in the name tells the next run whether the stage
        // is still in use.
        char name[48];
        std::snprintf(name, sizeof name, ".swunpack-%d-%02x%02x%02x%02x%02x%02x", static_cast<int>(getpid()), rnd[0],
                      rnd[1], rnd[2], rnd[3], rnd[4], rnd[5]);
        if (mkdirat(prefix_fd_, name, 0700) == 0) {
            name_ = name;
            cleanup_slot_ = register_dir_cleanup(prefix_fd_, name);
            stage_fd_ = open_beneath(prefix_fd_, name, O_RDONLY | O_DIRECTORY, 0);
            if (stage_fd_ >= 0) {
                return true;
            }
            break;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    std::fprintf(stderr, "Failed to create a staging directory in %s: %s\n", prefix_.c_str(), std::strerror(errno));
    return false;
}

int Stage::create(const std::string& relname, mode_t mode)
{
    std::vector<std::string> parts = split(relname);
    int dirfd = dup(stage_fd_);
    for (size_t i = 0; dirfd >= 0 && i + 1 < parts.size(); ++i) {
        int next = open_or_make_dir(dirfd, parts[i].c_str());
        int saved = errno;
        close(dirfd);
        errno = saved;
        dirfd = next;
    }
    if (dirfd < 0) {
        return -1;
    }
    int fd = open_beneath(dirfd, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    int saved = errno;
    close(dirfd);
    errno = saved;
    return fd;
}

std::string Stage::staged_path(const std::string& relname) const
{
    std::string base = prefix_;
    if (base.back() != '/') {
        base += '/';
    }
    return base + name_ + "/" + relname;
}

bool Stage::plan(int src, int dst, const std::string& shown)
{
    DIR* dir = open_stream(src);
    if (dir == nullptr) {
        std::fprintf(stderr, "Failed to read staged files: %s\n", std::strerror(errno));
        return false;
    }
    bool ok = true;
    while (dirent* e = ok ? readdir(dir) : nullptr) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        std::string path = shown + e->d_name;
        struct stat staged {};
        struct stat there {};
        if (fstatat(src, e->d_name, &staged, AT_SYMLINK_NOFOLLOW) != 0) {
            std::fprintf(stderr, "Failed to read staged files: %s\n", std::strerror(errno));
            ok = false;
            continue;
        }
        bool present = fstatat(dst, e->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISDIR(staged.st_mode)) {
            // Directories the package needs are made now; taking them away
            // again on failure leaves the prefix as it was.
            if (!present) {
                if (mkdirat(dst, e->d_name, kDirMode) != 0) {
                    std::fprintf(stderr, "Failed to create directory %s: %s\n", path.c_str(), std::strerror(errno));
                    ok = false;
                    continue;
                }
                made_dirs_.push_back({dst, e->d_name});
            }
            ScopedFd from(open_beneath(src, e->d_name, O_RDONLY | O_DIRECTORY, 0));
            int to = open_beneath(dst, e->d_name, O_RDONLY | O_DIRECTORY, 0);
            if (from.fd < 0 || to < 0) {
                std::fprintf(stderr, "Failed to create directory %s: %s\n", path.c_str(), std::strerror(errno));
                ok = false;
                continue;
            }
            dirs_.push_back(to);
            ok = plan(from.fd, to, path + "/");
            continue;
        }
        if (present && S_ISDIR(there.st_mode)) {
            std::fprintf(stderr, "Failed to install %s: %s\n", path.c_str(), std::strerror(EISDIR));
            ok = false;
            continue;
        }
        // The new file waits beside its destination under a name of its own,
        // so that the final move is a rename inside one directory and cannot
        // fail for lying on another file system.
        Placed p{dst, e->d_name, name_ + "-" + std::to_string(placed_.size()), path, present, Placed::Waiting, {}};
        if (renameat(src, e->d_name, dst, p.temp.c_str()) != 0 &&
            (errno != EXDEV || !copy_file(src, e->d_name, dst, p.temp.c_str()))) {
            std::fprintf(stderr, "Failed to install %s: %s\n", path.c_str(), std::strerror(errno));
            unlinkat(dst, p.temp.c_str(), 0);
            ok = false;
            continue;
        }
        placed_.push_back(std::move(p));
    }
    closedir(dir);
    return ok;
}

bool Stage::install(Placed& p)
{
    if (p.existed) {
        // Swapping keeps the old file under the temporary name, ready to be
        // put back.
        if (renameat2(p.dir, p.temp.c_str(), p.dir, p.name.c_str(), RENAME_EXCHANGE) == 0) {
            p.state = Placed::Swapped;
            return true;
        }
        if (errno != EINVAL && errno != ENOENT) {
            return false;
        }
        if (errno == EINVAL) {
            // No exchange on this file system: keep a second link instead.
            p.old = p.temp + "-old";
            if (linkat(p.dir, p.name.c_str(), p.dir, p.old.c_str(), 0) != 0) {
                return false;
            }
        }
    }
    if (renameat(p.dir, p.temp.c_str(), p.dir, p.name.c_str()) != 0) {
        if (!p.old.empty()) {
            unlinkat(p.dir, p.old.c_str(), 0);
            p.old.clear();
        }
        return false;
    }
    p.state = Placed::Renamed;
    return true;
}

void Stage::put_back(Placed& p)
{
    if (p.state == Placed::Swapped) {
        renameat2(p.dir, p.temp.c_str(), p.dir, p.name.c_str(), RENAME_EXCHANGE);
    } else if (p.state == Placed::Renamed) {
        if (!p.old.empty()) {
            renameat(p.dir, p.old.c_str(), p.dir, p.name.c_str());
        } else {
            unlinkat(p.dir, p.name.c_str(), 0);
        }
    }
    p.state = Placed::Waiting;
}

void Stage::sync_dirs()
{
    fsync(prefix_fd_);
    for (int fd : dirs_) {
        fsync(fd);
    }
}

bool Stage::commit()
{
    std::string shown = prefix_.back() == '/' ? prefix_ : prefix_ + "/";
    // Staged files were flushed as they were written; their names and the
    // directories are flushed before and after the moves, so that success
    // is only reported for what a power cut cannot take back.
    bool ok = plan(stage_fd_, prefix_fd_, shown);
    if (ok) {
        sync_dirs();
    }
    size_t done = 0;
    for (; ok && done < placed_.size(); ++done) {
        if (!install(placed_[done])) {
            std::fprintf(stderr, "Failed to install %s: %s\n", placed_[done].shown.c_str(), std::strerror(errno));
            ok = false;
        }
    }
    if (!ok) {
        while (done > 0) {
            put_back(placed_[--done]);
        }
    } else {
        made_.clear(); // the prefix now holds the package
        made_dirs_.clear();
    }
    // What is left under a temporary name is the old file after a swap, or
    // a new file that was never installed.
    for (Placed& p : placed_) {
        unlinkat(p.dir, p.temp.c_str(), 0);
        if (!p.old.empty()) {
            unlinkat(p.dir, p.old.c_str(), 0);
        }
    }
    for (auto it = made_dirs_.rbegin(); it != made_dirs_.rend(); ++it) {
        unlinkat(it->first, it->second.c_str(), AT_REMOVEDIR);
    }
    sync_dirs();
    discard();
    return ok;
}

void Stage::discard()
{
    if (stage_fd_ >= 0) {
        remove_tree_at(stage_fd_);
        close(stage_fd_);
        stage_fd_ = -1;
        unlinkat(prefix_fd_, name_.c_str(), AT_REMOVEDIR);
    }
    unregister_cleanup(cleanup_slot_);
    cleanup_slot_ = -1;
    placed_.clear();
    made_dirs_.clear();
    for (int fd : dirs_) {
        close(fd);
    }
    dirs_.clear();
    if (prefix_fd_ >= 0) {
        close(prefix_fd_);
        prefix_fd_ = -1;
    }
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        rmdir(it->c_str());
    }
    made_.clear();
}

std::vector<std::string> path_parts(const std::string& p)
{
    // Each leading part up to and including a "/", then the whole path.
    std::vector<std::string> parts;
    for (size_t end = 0; end <= p.size(); ++end) {
        if (end == p.size() || (p[end] == '/' && end != 0)) {
            parts.push_back(end == p.size() ? p : p.substr(0, end + 1));
        }
    }
    return parts;
}

bool createPath(const char* path)
{
    for (const std::string& part : path_parts(path)) {
        if (part.size() > 255) {
            std::fprintf(stderr, "Too long directory name %.*s\n", static_cast<int>(part.size()), part.c_str());
            return false;
        }
        if (access(part.c_str(), F_OK) != 0 && mkdir(part.c_str(), kDirMode) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "Failed to create directory %s: %s\n", part.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

} // namespace swunpack
