/*
 * Starts a program with fork and execve, feeds its standard input through a pipe and collects its
 * output from files in a private temporary directory. Waiting closes the input, reaps the process
 * and reads both files; the destructor kills a child nobody waited for and removes the directory.
 */
#include "progrun/progrun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace progrun {

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string bin(const std::string& name)
{
    const char* dir = std::getenv("KV_BIN_DIR");
    if (dir == nullptr || *dir == '\0')
        throw std::runtime_error("KV_BIN_DIR is not set");
    return std::string(dir) + "/" + name;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    char tmpl[] = "/tmp/progrun.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;

    // The child must not die of a closed pipe before the test has read it.
    std::signal(SIGPIPE, SIG_IGN);

    int in[2];
    // Close-on-exec keeps the pipe's own descriptors out of the new program; the copy dup2 makes
    // at 0 lacks the flag and stays. If the child inherited the write end, it would never see end
    // of input.
    if (pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e)
        envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    // These arrays point into the strings of argv and envs, which must not change until execve.
    // They are built before the fork so that the child need not allocate memory.
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : envs)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    const std::string out = dir_ + "/out", err = dir_ + "/err";

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(in[0], 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(127);
        // An ignored signal stays ignored across execve, so the default is restored for the
        // program.
        std::signal(SIGPIPE, SIG_DFL);
        // execve does not search PATH, so argv[0] must be a usable path. A failed start shows up
        // as exit status 127.
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    // With the parent's copy of the read end closed, writing to a child that has gone fails
    // instead of filling the pipe.
    close(in[0]);
    stdin_fd_ = in[1];
}

Child::~Child()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
    if (!dir_.empty()) {
        unlink((dir_ + "/out").c_str());
        unlink((dir_ + "/err").c_str());
        rmdir(dir_.c_str());
    }
}

void Child::write_stdin(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(stdin_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the child no longer reads; its result tells the test
        done += size_t(n);
    }
}

void Child::close_stdin()
{
    if (stdin_fd_ >= 0) {
        close(stdin_fd_);
        stdin_fd_ = -1;
    }
}

Result Child::wait()
{
    Result r;
    // A child that reads to end of input would otherwise never finish, and waitpid would block.
    close_stdin();
    if (pid_ <= 0)
        return r;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as reaped: a second wait() returns a default Result, and the destructor does
    // not signal a process id that may have been reused.
    pid_ = -1;
    if (WIFEXITED(status))
        r.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.out = slurp(dir_ + "/out");
    r.err = slurp(dir_ + "/err");
    return r;
}

Result run(const std::vector<std::string>& argv, const std::string& input,
           const std::vector<std::string>& env)
{
    Child c(argv, env);
    c.write_stdin(input);
    return c.wait();
}

} // namespace progrun
