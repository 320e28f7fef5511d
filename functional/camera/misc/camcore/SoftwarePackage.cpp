#include "camcore/SoftwarePackage.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kvpath/sysroot.h"

extern char** environ;

namespace software_package {

namespace {

// Enough for the checker's messages; a runaway checker cannot fill memory.
constexpr size_t max_output = 64 * 1024;

const char* checker_command()
{
    const char* command = std::getenv("KV_SWCHECK_COMMAND");
    return command != nullptr && *command != '\0' ? command : "swcheck";
}

std::string last_line(const std::string& text)
{
    size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos)
        return "";
    size_t begin = text.rfind('\n', end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin, end + 1 - begin);
}

} // namespace

int create_partial()
{
    const std::string path = kvpath::sysroot_path(partial_path);
    unlink(path.c_str());
    // O_EXCL: after the unlink, anything found at the name was put there
    // meanwhile and is not written through.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

void remove_partial()
{
    unlink(kvpath::sysroot_path(partial_path).c_str());
}

int write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

int hand_over()
{
    if (rename(kvpath::sysroot_path(partial_path).c_str(), kvpath::sysroot_path(final_path).c_str()) != 0)
        return errno;
    return 0;
}

PackageCheck::PackageCheck(socklib::Listener& listener, const std::string& path, Done done)
    : listener_(listener), done_(std::move(done))
{
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    const std::string physical = kvpath::sysroot_path(path);
    const char* command = checker_command();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
    char* argv[] = {const_cast<char*>(command), const_cast<char*>("-f"), const_cast<char*>(physical.c_str()), nullptr};
    int err = posix_spawnp(&pid_, command, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    if (err != 0) {
        close(pipefd[0]);
        pid_ = -1;
        error_ = std::string("failed to run ") + command + ": " + std::strerror(err);
        return;
    }
    fd_ = pipefd[0];
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    started_ = true;
    listener_.register_descriptor(fd_);
    listener_.enable_in(fd_, [this](int fd) { on_output(fd); });
}

PackageCheck::~PackageCheck()
{
    if (fd_ >= 0) {
        listener_.remove(fd_);
        close(fd_);
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void PackageCheck::on_output(int fd)
{
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (output_.size() < max_output)
                output_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            listener_.enable_in(fd, [this](int fd) { on_output(fd); });
            return;
        }
        break; // the checker closed its output: it is ending
    }
    finish();
}

void PackageCheck::finish()
{
    listener_.remove(fd_);
    close(fd_);
    fd_ = -1;
    int status = 0;
    pid_t pid = std::exchange(pid_, -1);
    pid_t reaped;
    while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // Only a checker seen to exit with 0 passes a package.
    const bool ok = reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string reason;
    if (!ok) {
        reason = last_line(output_);
        if (reason.empty())
            reason = reaped != pid       ? "lost the package checker"
                     : WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                         : "package checker killed";
    }
    // The callback may destroy this object: nothing of it is touched after.
    Done done = std::move(done_);
    done(ok, reason);
}

} // namespace software_package
