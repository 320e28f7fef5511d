// Child processes for tests that drive a built program or a command-line
// tool. Standard output and error go to files that are read once the child
// has ended, so a chatty child never blocks on a full pipe. Standard input
// is a pipe the test writes to, or a file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace progrun {

struct Result {
    int exit_status = -1; // -1 when the child ended by a signal
    int signal = 0;       // the ending signal, 0 for a normal exit
    std::string out;
    std::string err;
};

struct Options {
    // "NAME=value" entries that add to, or replace, the test's own
    // environment.
    std::vector<std::string> env;
    // The child's working directory; empty keeps the test's.
    std::string cwd;
    // Standard input from this file; empty gives a pipe the test writes.
    std::string stdin_file;
};

// The path of a built program: $KV_BIN_DIR/name.
std::string bin(const std::string& name);

class Child {
public:
    // Starts argv[0] (searched in PATH when it has no slash) with the
    // given arguments.
    explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    Child(const std::vector<std::string>& argv, const Options& options);
    // Runs `body` in a forked copy of the test, as a program's main with
    // the stand-ins the test has installed; its result is the exit status.
    Child(const std::function<int()>& body, const Options& options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The write end of standard input; -1 when it comes from a file or was
    // closed.
    int stdin_fd() const { return stdin_fd_; }
    void write_stdin(const std::string& text);
    void close_stdin();
    // What the child has written to standard output so far, for a peer the
    // test talks to while it runs.
    std::string output() const;
    // True once the child has ended; does not wait.
    bool exited();
    // Closes standard input, waits for the end and collects the output.
    Result wait();

private:
    void start(const std::vector<std::string>& argv, const Options& options, const std::function<int()>* body);

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string dir_;
};

// Runs a program's main in a forked copy of the test with these arguments
// (argv[0] first), to its end.
Result run_main(const std::function<int(int argc, char** argv)>& main, std::vector<std::string> argv);

// Runs a program to its end with `input` on its standard input.
Result run(const std::vector<std::string>& argv, const std::string& input = {},
           const std::vector<std::string>& env = {});

// The package tools' form of the same runner: standard input from a file
// (/dev/null by default) or from a feeder that writes the pipe.
struct RunResult {
    int status = -1; // exit status, -1 when ended by a signal
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::string> env;
    std::string stdin_file;
    // When set, standard input is a pipe and this writes to its write end.
    std::function<void(int fd)> feeder;
    std::string cwd;
};

RunResult run_with(const std::vector<std::string>& argv, const RunOptions& options = {});

inline RunOptions stdin_from(std::string path)
{
    RunOptions o;
    o.stdin_file = std::move(path);
    return o;
}

inline RunOptions fed_by(std::function<void(int fd)> feeder)
{
    RunOptions o;
    o.feeder = std::move(feeder);
    return o;
}

inline RunOptions with_env(std::vector<std::string> env, std::string cwd)
{
    RunOptions o;
    o.env = std::move(env);
    o.cwd = std::move(cwd);
    return o;
}

// Runs the openssl command line; fails the test when it fails.
void openssl(const std::vector<std::string>& args);

} // namespace progrun
