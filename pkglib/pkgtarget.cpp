/*
 * Decides whether a package fits the board, by reading the board's target name from a command's
 * first output line and looking for a name in the instance's target file. TargetMatcher reads that
 * list byte by byte as a state machine, so it can be fed in chunks of any size without losing a
 * word split between them. finish must be called after the last chunk, because a name at the very
 * end of the list is still undecided until then.
 */
#include "pkglib/pkgtarget.h"

#include "pkglib/pkg2.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool printable(uint8_t c)
{
    return c >= '!' && c <= '~';
}

bool line_end(uint8_t c)
{
    return c == '\n' || c == '\r';
}

} // namespace

TargetMatcher::TargetMatcher(const char* target)
    : target_(target), targetlen_(target != nullptr ? std::strlen(target) : 0)
{
}

void TargetMatcher::feed(uint8_t c)
{
    switch (state_) {
    case State::Matched: return;
    // Blanks and empty lines are passed over here, so space is allowed before a name. A '#' as the
    // first visible character makes the line a comment.
    case State::LineStart:
        if (!printable(c)) {
            return;
        }
        if (c == '#') {
            state_ = State::SkipLine;
            return;
        }
        pos_ = 0;
        state_ = State::Comparing;
        // The first visible character is already part of the name, so it must be compared now and
        // not lost.
        [[fallthrough]];
    case State::Comparing:
        if (pos_ < targetlen_ && c == static_cast<uint8_t>(target_[pos_])) {
            if (++pos_ == targetlen_) {
                state_ = State::Decide;
            }
            return;
        }
        // The first mismatch rules out the line, as only its first word counts. If the byte is
        // itself a line end, SkipLine would swallow the next line.
        state_ = line_end(c) ? State::LineStart : State::SkipLine;
        return;
    // The whole name has matched, and the next byte tells whether the word ends. For target "abc",
    // "abc " matches, while "abcd" goes to SkipLine.
    case State::Decide:
        if (!printable(c)) {
            state_ = State::Matched;
            return;
        }
        state_ = State::SkipLine;
        return;
    case State::SkipLine:
        if (line_end(c)) {
            state_ = State::LineStart;
        }
        return;
    }
}

void TargetMatcher::feed(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length && state_ != State::Matched; ++i) {
        feed(data[i]);
    }
}

bool TargetMatcher::finish()
{
    if (targetlen_ == 0) {
        return false;
    }
    if (state_ == State::Decide) {
        state_ = State::Matched; // the end of the list ends the word
    }
    return state_ == State::Matched;
}

const char* pkg2PcbCommand()
{
    const char* command = std::getenv("KV_PCB_COMMAND");
    return command != nullptr && *command != '\0' ? command : "pcb";
}

bool pkg2ReadBoardTarget(char* target, size_t size, TargetTrim trim)
{
    if (target == nullptr || size == 0) {
        return false;
    }
    target[0] = '\0';
    const char* command = pkg2PcbCommand();
    int pipefd[2];
    // Close-on-exec keeps both pipe ends out of the command; the dup2 copy on its stdout does not
    // inherit the flag and stays open.
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "Failed to run '%s': %s\n", command, std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(command), nullptr};
    pid_t pid = -1;
    int err = posix_spawnp(&pid, command, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or the read loop below would never see end of file.
    close(pipefd[1]);
    if (err != 0) {
        close(pipefd[0]);
        std::fprintf(stderr, "Failed to run '%s': %s\n", command, std::strerror(err));
        return false;
    }

    // Read all of the output so the command never blocks on a full pipe;
    // only the first line counts.
    size_t len = 0;
    bool line_done = false;
    char buf[256];
    for (;;) {
        ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n && !line_done; ++i) {
            // One byte stays reserved for the terminator, so a longer line is cut to size - 1
            // characters.
            if (len + 1 >= size) {
                line_done = true;
                break;
            }
            target[len++] = buf[i];
            if (buf[i] == '\n') {
                line_done = true;
            }
        }
    }
    close(pipefd[0]);
    target[len] = '\0';

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "'%s' failed\n", command);
        target[0] = '\0';
        return false;
    }
    if (len == 0) {
        std::fprintf(stderr, "Failed to read target from 'pcb'\n");
        return false;
    }
    // "abc\r\n" becomes "abc" with CrLf; with any other trim the '\r' stays.
    while (len > 1 && (target[len - 1] == '\n' || (trim == TargetTrim::CrLf && target[len - 1] == '\r'))) {
        target[--len] = '\0';
    }
    return true;
}

bool pkg2TargetCheck(pkg_instance* instance, const char* target)
{
    if (instance == nullptr || instance->targetfile == nullptr || target == nullptr || *target == '\0') {
        return false;
    }
    // O_NOFOLLOW makes open fail if the last part of the path is a symbolic link.
    int fd = open(instance->targetfile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Can't open target file\n");
        return false;
    }
    TargetMatcher matcher(target);
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        matcher.feed(buf, static_cast<size_t>(n));
        if (matcher.matched()) {
            break;
        }
    }
    close(fd);
    return matcher.finish();
}
