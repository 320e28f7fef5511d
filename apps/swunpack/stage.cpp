#include "stage.h"

#include <cerrno>
#include <cstdio>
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

void remove_tree(int dirfd)
{
    DIR* dir = open_stream(dirfd);
    if (dir == nullptr) {
        return;
    }
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        if (unlinkat(dirfd, e->d_name, 0) == 0) {
            continue;
        }
        int sub = open_beneath(dirfd, e->d_name, O_RDONLY | O_DIRECTORY, 0);
        if (sub >= 0) {
            remove_tree(sub);
            close(sub);
            unlinkat(dirfd, e->d_name, AT_REMOVEDIR);
        }
    }
    closedir(dir);
}

// Checks, before anything moves, that every staged entry can take its place
// in `dst`: a directory where the stage has one (never a symlink), and no
// directory where the stage has a file. `dst` is -1 below a directory that
// does not exist yet, where nothing can be in the way.
bool check_tree(int src, int dst, const std::string& shown)
{
    if (dst < 0) {
        return true;
    }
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
            ok = false;
            continue;
        }
        bool present = fstatat(dst, e->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (!S_ISDIR(staged.st_mode)) {
            if (present && S_ISDIR(there.st_mode)) {
                std::fprintf(stderr, "Failed to install %s: %s\n", path.c_str(),
                             std::strerror(EISDIR));
                ok = false;
            }
            continue;
        }
        ScopedFd from(open_beneath(src, e->d_name, O_RDONLY | O_DIRECTORY, 0));
        ScopedFd to(present ? open_beneath(dst, e->d_name, O_RDONLY | O_DIRECTORY, 0) : -1);
        if (from.fd < 0 || (present && to.fd < 0)) {
            std::fprintf(stderr, "Failed to create directory %s: %s\n", path.c_str(),
                         std::strerror(errno));
            ok = false;
        } else {
            ok = check_tree(from.fd, to.fd, path + "/");
        }
    }
    closedir(dir);
    return ok;
}

// Moves the contents of `src` into `dst`, directory by directory.
bool move_tree(int src, int dst, const std::string& shown)
{
    DIR* dir = open_stream(src);
    if (dir == nullptr) {
        std::fprintf(stderr, "Failed to read staged files: %s\n", std::strerror(errno));
        return false;
    }
    bool ok = true;
    while (ok) {
        dirent* e = readdir(dir);
        if (e == nullptr) {
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        std::string path = shown + e->d_name;
        struct stat st {};
        if (fstatat(src, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            ScopedFd from(open_beneath(src, e->d_name, O_RDONLY | O_DIRECTORY, 0));
            ScopedFd to(open_or_make_dir(dst, e->d_name));
            if (from.fd < 0 || to.fd < 0) {
                std::fprintf(stderr, "Failed to create directory %s: %s\n", path.c_str(),
                             std::strerror(errno));
                ok = false;
            } else {
                ok = move_tree(from.fd, to.fd, path + "/");
            }
        } else if (renameat(src, e->d_name, dst, e->d_name) != 0) {
            // rename replaces a symlink at the destination rather than
            // writing through it.
            std::fprintf(stderr, "Failed to install %s: %s\n", path.c_str(), std::strerror(errno));
            ok = false;
        }
    }
    closedir(dir);
    return ok;
}

} // namespace

std::string relative_entry_name(const char* name)
{
    if (name == nullptr || name[0] != '/') {
        return {};
    }
    std::string rel(name + 1);
    for (const std::string& part : split(rel)) {
        if (part.empty() || part == "." || part == "..") {
            return {};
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char rnd[6];
        if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) {
            break;
        }
        char name[32];
        std::snprintf(name, sizeof name, ".swunpack-%02x%02x%02x%02x%02x%02x", rnd[0], rnd[1],
                      rnd[2], rnd[3], rnd[4], rnd[5]);
        if (mkdirat(prefix_fd_, name, 0700) == 0) {
            name_ = name;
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
    std::fprintf(stderr, "Failed to create a staging directory in %s: %s\n", prefix_.c_str(),
                 std::strerror(errno));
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

bool Stage::commit()
{
    std::string shown = prefix_.back() == '/' ? prefix_ : prefix_ + "/";
    bool ok = check_tree(stage_fd_, prefix_fd_, shown) && move_tree(stage_fd_, prefix_fd_, shown);
    if (ok) {
        made_.clear(); // the prefix now holds the package
    }
    discard();
    return ok;
}

void Stage::discard()
{
    if (stage_fd_ >= 0) {
        remove_tree(stage_fd_);
        close(stage_fd_);
        stage_fd_ = -1;
        unlinkat(prefix_fd_, name_.c_str(), AT_REMOVEDIR);
    }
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
            std::fprintf(stderr, "Too long directory name %.*s\n", static_cast<int>(part.size()),
                         part.c_str());
            return false;
        }
        if (access(part.c_str(), F_OK) != 0 && mkdir(part.c_str(), kDirMode) != 0 &&
            errno != EEXIST) {
            std::fprintf(stderr, "Failed to create directory %s: %s\n", part.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    return true;
}

} // namespace swunpack
