// Helpers for tests that run the built tools and the openssl command line:
// temporary directories, whole-file reads and writes, and child processes
// whose standard input comes from a file or from a feeder thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pkgtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& data, unsigned mode = 0644);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
// Lists every path below dir (relative, sorted); directories end with "/".
std::vector<std::string> tree(const std::string& dir);

struct RunResult {
    int status = -1; // exit status, -1 when ended by a signal
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::string> env;   // "NAME=value" added to the environment
    std::string stdin_file;         // standard input from this file, else /dev/null
    // When set, standard input is a pipe and this writes to its write end.
    std::function<void(int fd)> feeder;
    std::string cwd;
};

RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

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

// $KV_BIN_DIR/name.
std::string bin(const std::string& name);
// Runs openssl with the arguments; fails the test when it fails.
void openssl(const std::vector<std::string>& args);

} // namespace pkgtest
