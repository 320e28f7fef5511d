/*
 * Gives the tests temporary directories, small file helpers and a way to run a program and collect
 * its exit status and output. run() forks, connects the child to files in a TempDir of its own,
 * optionally feeds its input through a pipe, waits, and reads the files back before that directory
 * goes away. openssl() is a thin layer over run() that reports a nonzero status as a test failure.
 */
#include "pkgtestkit/runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pkgtest {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string templ = std::string(base != nullptr && *base ? base : "/tmp") + "/swpkg.XXXXXX";
    // mkdtemp() replaces the X's in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests may leave read-only directories behind; make them removable.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            // This happens before the iterator advances into the directory, so its contents can be
            // listed next. Symlinks are skipped because chmod() would follow them out of the tree.
            chmod(it->path().c_str(), 0755);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& data, unsigned mode)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    // ASSERT returns from this function only; the caller carries on with the failure recorded.
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
    close(fd);
}

std::string read_file(const std::string& path)
{
    // A file that can't be opened yields "", the same as an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path)
{
    struct stat st {};
    // lstat() doesn't follow links, so a dangling symlink exists too.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> tree(const std::string& dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Paths are relative and sorted, so lists from different directories compare equal.
        // Directories end in "/", but a symlink to a directory doesn't and isn't entered.
        std::string rel = it->path().lexically_relative(dir).string();
        if (it->is_directory() && !it->is_symlink()) {
            rel += "/";
        }
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options)
{
    TempDir io;
    std::string outpath = io / "out";
    std::string errpath = io / "err";
    int pipefd[2] = {-1, -1};
    if (options.feeder) {
        if (pipe(pipefd) != 0) {
            ADD_FAILURE() << "pipe";
            return {};
        }
    }
    pid_t pid = fork();
    if (pid == 0) {
        int in = -1;
        if (options.feeder) {
            in = pipefd[0];
            // While the child held a write end, it would never see end of input on its own pipe.
            close(pipefd[1]);
        } else {
            in = open(options.stdin_file.empty() ? "/dev/null" : options.stdin_file.c_str(),
                      O_RDONLY);
        }
        int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) {
            _exit(126);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The directory changes after the files are opened, so a relative stdin_file is resolved
        // from the caller's directory, but a relative program path from the new one.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        for (const std::string& e : options.env) {
            putenv(const_cast<char*>(e.c_str()));
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // As in a shell, 127 means the program could not be started; 126 above means the setup
        // failed. _exit() skips the exit handlers and buffers copied from the test process.
        _exit(127);
    }
    if (options.feeder) {
        close(pipefd[0]);
        // A reader that stops early must not kill the test with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        // The feeder runs after the fork, with the child already there to drain the pipe. Closing
        // the write end before waiting gives the child its end of input; otherwise both could wait
        // forever.
        options.feeder(pipefd[1]);
        close(pipefd[1]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult r;
    // A child ended by a signal reports -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(outpath);
    r.err = read_file(errpath);
    return r;
}

std::string bin(const std::string& name)
{
    const char* dir = std::getenv("KV_BIN_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

void openssl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

} // namespace pkgtest
