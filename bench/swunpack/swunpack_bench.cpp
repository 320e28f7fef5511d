// Extraction throughput of swunpack on a 200 MB package streamed from a pipe,
// beside sha512sum over the same bytes: the digest is the floor that the
// extraction cannot beat, so the two numbers together show its overhead.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
        uint16_t fsum = static_cast<uint16_t>((filesize >> 24) + ((filesize >> 16) & 0xff) +
                                              ((filesize >> 8) & 0xff) + (filesize & 0xff));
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

// Runs argv with the package on its standard input; false when it failed.
bool feed(const std::vector<std::string>& argv, const std::string& workdir)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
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
    size_t done = 0;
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

std::string workdir()
{
    static std::string dir = [] {
        char templ[] = "/tmp/swunpack-bench.XXXXXX";
        const char* d = mkdtemp(templ);
        return std::string(d != nullptr ? d : "/tmp");
    }();
    return dir;
}

void BM_SwunpackExtractFromPipe(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    const char* dir = std::getenv("KV_BIN_DIR");
    std::string swunpack = std::string(dir != nullptr ? dir : SWUNPACK_BIN_DIR) + "/swunpack";
    package();
    for (auto _ : state) {
        if (!feed({swunpack, "-x", "-n", "-N", "-p", "out", "-f", "-"}, workdir())) {
            state.SkipWithError("swunpack failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * package().size()));
    for (const char* made : {"/out/data/payload.bin", "/out/data", "/out", ""}) {
        std::string path = workdir() + made;
        remove(path.c_str());
    }
}

void BM_Sha512sumFromPipe(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    package();
    for (auto _ : state) {
        if (!feed({"sha512sum"}, "/")) {
            state.SkipWithError("sha512sum failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * package().size()));
}

BENCHMARK(BM_SwunpackExtractFromPipe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha512sumFromPipe)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
