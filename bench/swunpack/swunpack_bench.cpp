// Extraction throughput of swunpack on a 200 MB package read from a file and
// streamed from a pipe, beside sha512sum over the same bytes the same way:
// the digest is the floor that the extraction cannot beat, so the two
// numbers together show its overhead. Every extraction runs in a directory
// of its own, removed after it, so that each iteration does the same work.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kDataSize = 200u * 1024 * 1024;

void put32(std::string& s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        s.push_back(static_cast<char>(v >> shift));
    }
}

// An unsigned package with one 200 MB file.
const std::string& package()
{
    static const std::string bytes = [] {
        const std::string name = "/data/payload.bin";
        std::string record;
        uint16_t reclen = static_cast<uint16_t>(14 + 1 + name.size() + 1);
        uint32_t header_size = static_cast<uint32_t>(26 + reclen + 2);
        record.push_back(static_cast<char>(reclen >> 8));
        record.push_back(static_cast<char>(reclen));
        put32(record, header_size);
        put32(record, static_cast<uint32_t>(kDataSize));
        put32(record, 1);
        record.push_back('\0');
        record += name;
        record.push_back('\0');
        std::string p = "pkg";
        p.push_back('\x01');
        put32(p, 0);
        uint32_t filesize = header_size + static_cast<uint32_t>(kDataSize);
        put32(p, filesize);
        uint16_t fsum = static_cast<uint16_t>((filesize >> 24) + ((filesize >> 16) & 0xff) + ((filesize >> 8) & 0xff) +
                                              (filesize & 0xff));
        p.push_back(static_cast<char>(fsum >> 8));
        p.push_back(static_cast<char>(fsum));
        put32(p, 26);
        put32(p, 1);
        put32(p, 0);
        p += record;
        p += std::string(2, '\0');
        p.reserve(p.size() + kDataSize);
        uint32_t x = 2463534242u;
        for (size_t i = 0; i < kDataSize; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            p.push_back(static_cast<char>(x));
        }
        return p;
    }();
    return bytes;
}

// A private directory, removed with everything in it when this goes.
class TempDir {
public:
    TempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "swunpack-bench.XXXXXX").string();
        if (mkdtemp(templ.data()) != nullptr)
            path_ = templ;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The package as a file, written once for the whole run.
const std::string& packageFile()
{
    static TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.path() + "/package.pkg";
        FILE* f = dir.ok() ? std::fopen(p.c_str(), "wb") : nullptr;
        if (f == nullptr)
            return std::string();
        const std::string& bytes = package();
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && written ? p : std::string();
    }();
    return path;
}

// Runs argv in workdir, with the package on its standard input when piped
// (and nothing there otherwise); false when it failed.
bool run(const std::vector<std::string>& argv, const std::string& workdir, bool piped)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (piped) {
            dup2(fds[0], 0);
        } else {
            int none = open("/dev/null", O_RDONLY);
            dup2(none, 0);
        }
        close(fds[0]);
        close(fds[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (chdir(workdir.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[0]);
    const std::string& p = package();
    size_t done = piped ? 0 : p.size();
    while (done < p.size()) {
        ssize_t n = write(fds[1], p.data() + done, p.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return done == p.size() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string swunpackPath()
{
    const char* dir = std::getenv("KV_BIN_DIR");
    return std::string(dir != nullptr ? dir : SWUNPACK_BIN_DIR) + "/swunpack";
}

// state.range(0): 1 to stream the package from a pipe, 0 to name the file.
bool piped(const benchmark::State& state)
{
    return state.range(0) != 0;
}

void BM_SwunpackExtract(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    const std::string swunpack = swunpackPath();
    if (!piped(state) && packageFile().empty()) {
        state.SkipWithError("cannot write the package file");
        return;
    }
    const std::string source = piped(state) ? std::string("-") : packageFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto work = std::make_unique<TempDir>();
        state.ResumeTiming();
        if (!work->ok() || !run({swunpack, "-x", "-n", "-N", "-p", "out", "-f", source}, work->path(), piped(state))) {
            state.SkipWithError("swunpack failed");
            break;
        }
        state.PauseTiming();
        work.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * package().size()));
}

void BM_Sha512sum(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    if (!piped(state) && packageFile().empty()) {
        state.SkipWithError("cannot write the package file");
        return;
    }
    const std::vector<std::string> argv =
        piped(state) ? std::vector<std::string>{"sha512sum"} : std::vector<std::string>{"sha512sum", packageFile()};
    for (auto _ : state) {
        if (!run(argv, "/", piped(state))) {
            state.SkipWithError("sha512sum failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * package().size()));
}

BENCHMARK(BM_SwunpackExtract)->ArgName("pipe")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha512sum)->ArgName("pipe")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
