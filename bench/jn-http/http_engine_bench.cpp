// Requests per second through the HTTP engine against a local server,
// beside the same fetch with libcurl's easy interface on this thread and
// with the curl command in a loop. The gap to the easy interface is the
// engine's own cost per request (queue, worker hand-over, completion
// posting); the command shows what a process per request costs.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jn-http/engine.h"
#include "logging/log.h"

namespace {

// Binds a socket to port 0 on the loopback address, which makes the kernel pick an unused port,
// and reads the choice back. The socket is closed before returning so that the server can bind the
// port itself.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Makes a real connection and drops it again; it succeeds only once a process listens on the port.
bool listening(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return up;
}

// Starts a program without waiting for it; the caller has to reap the returned pid with waitpid.
// The argument vector is taken by value, as args points into its strings and needs them writable.
pid_t spawn(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    // Close-on-exec applies to this descriptor only; the copies that dup2 makes on 0, 1 and 2 stay
    // open in the new program.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(args[0], args.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stream flushing the
        // child inherited from the benchmark, and 127 is the shell's status for a command not
        // found.
        _exit(127);
    }
    close(null);
    return pid;
}

// Python's http.server on a free port, serving a 1 KiB file.
class Server {
public:
    Server()
    {
        // The process id in the name keeps benchmarks that run at the same time apart.
        dir_ = std::filesystem::temp_directory_path() / ("httpbench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the server starts.
        std::ofstream(dir_ / "page.html") << std::string(1024, 'x');
        port_ = free_port();
        pid_ = spawn({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir_.string(),
                      std::to_string(port_)});
        // Waits up to 1000 * 10 ms = 10 s. Running out of tries raises no error here; the
        // benchmarks ask up() and skip.
        for (int i = 0; i < 1000 && !listening(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Server()
    {
        kill(pid_, SIGTERM);
        // Waiting reaps the child and makes sure it has ended before its directory is removed.
        waitpid(pid_, nullptr, 0);
        std::filesystem::remove_all(dir_);
    }
    bool up() const { return listening(port_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/page.html"; }

private:
    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// The server starts on first use, serves all three benchmarks and is stopped when the process
// exits.
Server& server()
{
    static Server instance;
    return instance;
}

// Lets the benchmark thread block until the engine reports the end or the failure of a request.
// done is never reset, so an object serves one request.
class Fetch : public jn::http::Request {
public:
    int notifyDataReceived(std::string_view data) override
    {
        bytes += data.size();
        return 0;
    }
    void notifyDataEnd() override { finish(true); }
    void notifyFailure(jn::http::Failure, std::string_view) override { finish(false); }
    void finish(bool good)
    {
        // The result and the flag change under the mutex, so a waiter that sees done also sees the
        // matching ok.
        std::lock_guard lock(mutex);
        ok = good;
        done = true;
        cv.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so a request that finished before wait() was
        // called is not missed.
        cv.wait(lock, [this] { return done; });
        return ok;
    }

    size_t bytes = 0;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
};

void BM_EngineRequests(benchmark::State& state)
{
    if (!server().up()) {
        state.SkipWithError("python3 http.server did not start");
        return;
    }
    // The library may call this function several times to settle the iteration count; the static
    // runs the log setup only the first time.
    static const bool log_ready = (Log_globInitOnce(), true);
    (void)log_ready;
    // Completions run on the worker, as an owner that answers at once would.
    jn::http::Engine engine([](const std::function<void()>& job) { job(); });
    for (auto _ : state) {
        auto fetch = std::make_shared<Fetch>();
        fetch->config.url = server().url();
        fetch->config.cookieJar = jn::http::CookieJar::NoCookies;
        fetch->runRequest();
        if (!fetch->wait()) {
            state.SkipWithError("request failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// The request is handled on another thread while this one sleeps, so wall time is the measure and
// not this thread's CPU time.
BENCHMARK(BM_EngineRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();

// libcurl treats a count other than the one it passed in as a write error and aborts the transfer,
// so the full size is returned.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

void BM_CurlEasyRequests(benchmark::State& state)
{
    if (!server().up()) {
        state.SkipWithError("python3 http.server did not start");
        return;
    }
    CURL* curl = curl_easy_init();
    // libcurl copies the string, so the temporary URL may go away after this call.
    curl_easy_setopt(curl, CURLOPT_URL, server().url().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    for (auto _ : state) {
        if (curl_easy_perform(curl) != CURLE_OK) {
            state.SkipWithError("request failed");
            break;
        }
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurlEasyRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CurlCommandLoop(benchmark::State& state)
{
    if (!server().up()) {
        state.SkipWithError("python3 http.server did not start");
        return;
    }
    const std::string url = server().url();
    for (auto _ : state) {
        // With -f an HTTP error gives a non-zero exit status instead of counting as a success.
        pid_t pid = spawn({"curl", "-s", "-f", "-o", "/dev/null", url});
        int status = 0;
        waitpid(pid, &status, 0);
        // WEXITSTATUS means something only after a normal exit. A missing curl command also ends
        // up here, through the 127 from spawn.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed (is the curl command installed?)");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurlCommandLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
