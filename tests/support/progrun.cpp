#include "testsupport/progrun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

extern char** environ;

namespace progrun {

namespace {

std::string name_of(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// The test's environment with `extra` added; an entry of `extra` replaces
// one of the same name.
std::vector<std::string> environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || name_of(x) == name_of(entry);
        if (!replaced)
            envs.push_back(entry);
    }
    envs.insert(envs.end(), extra.begin(), extra.end());
    return envs;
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
    : Child(argv, Options{env, {}, {}})
{
}

Child::Child(const std::vector<std::string>& argv, const Options& options)
{
    start(argv, options, nullptr);
}

Child::Child(const std::function<int()>& body, const Options& options)
{
    start({}, options, &body);
}

void Child::start(const std::vector<std::string>& argv, const Options& options, const std::function<int()>* body)
{
    char tmpl[] = "/tmp/progrun.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;

    // The test must not die of a closed pipe when the child stops reading.
    std::signal(SIGPIPE, SIG_IGN);

    int in[2] = {-1, -1};
    if (options.stdin_file.empty() && pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    const std::vector<std::string> envs = environment(options.env);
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
        int i = options.stdin_file.empty() ? in[0] : open(options.stdin_file.c_str(), O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        std::signal(SIGPIPE, SIG_DFL);
        if (body != nullptr) {
            const int status = (*body)();
            std::fflush(nullptr);
            _exit(status);
        }
        execvpe(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    if (in[0] >= 0)
        close(in[0]);
    stdin_fd_ = in[1];
}

Child::~Child()
{
    if (pid_ > 0) {
        if (!reaped_)
            kill(pid_, SIGKILL);
        wait();
    }
    close_stdin();
    if (!dir_.empty()) {
        unlink((dir_ + "/out").c_str());
        unlink((dir_ + "/err").c_str());
        rmdir(dir_.c_str());
    }
}

void Child::write_stdin(const std::string& text)
{
    size_t done = 0;
    while (stdin_fd_ >= 0 && done < text.size()) {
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

std::string Child::output() const
{
    return testsupport::read_file(dir_ + "/out");
}

bool Child::exited()
{
    if (pid_ <= 0 || reaped_)
        return true;
    reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return reaped_;
}

Result Child::wait()
{
    Result r;
    close_stdin();
    if (pid_ <= 0)
        return r;
    int status = status_;
    if (!reaped_) {
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    if (WIFEXITED(status))
        r.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.out = testsupport::read_file(dir_ + "/out");
    r.err = testsupport::read_file(dir_ + "/err");
    return r;
}

Result run(const std::vector<std::string>& argv, const std::string& input, const std::vector<std::string>& env)
{
    Child c(argv, env);
    c.write_stdin(input);
    return c.wait();
}

Result run_main(const std::function<int(int argc, char** argv)>& main, std::vector<std::string> argv)
{
    Child child(
        [&] {
            std::vector<char*> args;
            for (auto& arg : argv)
                args.push_back(arg.data());
            args.push_back(nullptr);
            return main(static_cast<int>(argv.size()), args.data());
        },
        Options{});
    return child.wait();
}

RunResult run_with(const std::vector<std::string>& argv, const RunOptions& options)
{
    Options o{options.env, options.cwd, {}};
    if (!options.feeder)
        o.stdin_file = options.stdin_file.empty() ? "/dev/null" : options.stdin_file;
    Child c(argv, o);
    if (options.feeder) {
        options.feeder(c.stdin_fd());
        c.close_stdin();
    }
    Result r = c.wait();
    return {r.exit_status, std::move(r.out), std::move(r.err)};
}

void openssl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_with(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

} // namespace progrun
