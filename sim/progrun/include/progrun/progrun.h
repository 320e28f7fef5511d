// A child process for tests that drive a built program: its standard input is
// a pipe the test writes to, standard output and error go to files that are
// read once it has ended, so a chatty child never blocks on a full pipe.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace progrun {

struct Result {
    int exit_status = -1; // -1 when the child ended by a signal
    int signal = 0;       // the ending signal, 0 for a normal exit
    std::string out;
    std::string err;
};

// The path of a built program: $KV_BIN_DIR/name.
std::string bin(const std::string& name);

class Child {
public:
    // Starts argv[0] with the given arguments; `env` entries ("NAME=value")
    // are added to the test's own environment.
    explicit Child(const std::vector<std::string>& argv,
                   const std::vector<std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void write_stdin(const std::string& text);
    void close_stdin();
    // Closes standard input, waits for the end and collects the output.
    Result wait();

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    std::string dir_;
};

// Runs a program to its end with `input` on its standard input.
Result run(const std::vector<std::string>& argv, const std::string& input = {},
           const std::vector<std::string>& env = {});

} // namespace progrun
