// Every case runs in a forked child whose event log goes to a file, so that
// the dump can be read back and the child can die of its signal.
#include "signal_handler/signal_handler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backtrace/backtrace.h"
#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "eventlog/peer_lines.h"
#include "kvos/kvos_task.h"

namespace crashsite {

// Exported and out of line so the backtrace names it; the sanitizers would
// report the access themselves instead of letting it fault.
__attribute__((noinline, no_sanitize("address", "undefined"))) int touch_null(volatile int* p)
{
    // The volatile pointer forces the load to be made although its value matters to nobody, so the
    // fault arises in this function.
    return *p;
}

} // namespace crashsite

namespace {

// The outcome of one forked child. The status is the raw word from waitpid, not an exit code: a
// child that called _exit(3) holds 768 here, so the wait macros must take it apart. Failure
// messages that print it show that raw number.
struct Child {
    int status = 0;
    std::string log;

    bool killed_by(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
    bool exited_zero() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    bool has(const std::string& text) const { return log.find(text) != std::string::npos; }
};

// Reads the file from its start while another holder may still be appending. The descriptor shares
// its file offset with the child's standard error, so pread is needed: a plain read would move the
// place where the next log line lands. End of file and a read error both end the loop, and what
// was read so far is returned.
std::string read_all(int fd)
{
    std::string text;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

// The child's standard error (where its event log goes) is an unlinked file.
int log_fd = -1;

// Forks, runs body in the child with the handlers registered, and returns the child's wait status
// and log once it has ended. A body that returns counts as exit code 0, so a test that expects a
// death notices when the signal did not kill.
Child run_child(const std::function<void()>& body)
{
    char path[] = "/tmp/kvcrashXXXXXX";
    int fd = mkstemp(path);
    // The file lives on through its open descriptors, so nothing is left in /tmp even if the child
    // or the test run dies.
    unlink(path);
    // Output still buffered here would be copied by the fork and could be written a second time
    // when the child flushes.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, STDERR_FILENO);
        // Set in the child's memory only; the parent's copy stays -1. The callback that polls the
        // log runs in the child.
        log_fd = fd;
        eventlog_set_sink(EVENTLOG_SINK_STDERR);
        // Registered after the fork, so the test runner keeps its own signal actions.
        register_signal_handlers();
        body();
        // Skips the exit handlers and stream buffers inherited from the test runner, which must
        // run in the parent alone.
        _exit(0);
    }
    Child child;
    // The log is read only after the child has ended, so no dump is seen half written. A child
    // that hangs also hangs the test here.
    waitpid(pid, &child.status, 0);
    child.log = read_all(fd);
    close(fd);
    return child;
}

// The headings every fatal dump carries, in order.
void expect_fatal_dump(const Child& child, const std::string& first_line)
{
    const char* headings[] = {"Registers:\n",       "Task                Type Pri", "Backtrace:\n",
                              "End of backtrace\n", "File descriptors\n",           "Dumping info took "};
    // The position moves forward with each heading found, so every search starts at the previous
    // heading and a heading in the wrong order is reported as missing.
    size_t at = child.log.find(first_line);
    // A failed ASSERT leaves only this helper; the calling test goes on with its remaining checks.
    ASSERT_NE(at, std::string::npos) << child.log;
    for (const char* heading : headings) {
        size_t next = child.log.find(heading, at);
        EXPECT_NE(next, std::string::npos) << heading << " missing or out of order in\n" << child.log;
        // A missing heading leaves the position where it was, so the later headings are still
        // checked.
        if (next != std::string::npos)
            at = next;
    }
}

// The signal sent and the signal the child dies of are kept apart because the timeout signal ends
// in SIGABRT. A null detail means that nothing beyond the common dump is checked.
struct SignalCase {
    int sent;
    int dies_of;
    const char* first_line;
    const char* detail;
};

TEST(CrashHandler, EachFatalSignalDumpsAndKillsWithItsSignal)
{
    const SignalCase cases[] = {
        {SIGABRT, SIGABRT, "Received signal SIGABRT (6) in thread 0x", nullptr},
        {SIGBUS, SIGBUS, "Received signal SIGBUS (7) in thread 0x", nullptr},
        {SIGFPE, SIGFPE, "Received signal SIGFPE (8) in thread 0x", "Fatal arithmetic error: Unknown error code\n"},
        {SIGILL, SIGILL, "Received signal SIGILL (4) in thread 0x", "Dumping memory around program counter"},
        {SIGSEGV, SIGSEGV, "Received signal SIGSEGV (11) in thread 0x",
         // A sent signal has no fault address, only the code of its sender.
         " (Unknown error code)\n"},
        // The sender of the timeout signal expects an abort.
        {SIG_MESSAGE_TIMEOUT, SIGABRT, "Received signal SIG_MESSAGE_TIMEOUT (42) in thread 0x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(get_signal_name(c.sent));
        // The child signals itself, so the kernel records a sender instead of a fault. That is why
        // the expected details speak of an unknown error code and not of a cause such as an
        // unmapped address.
        Child child = run_child([&] { kill(getpid(), c.sent); });
        EXPECT_TRUE(child.killed_by(c.dies_of)) << child.status;
        expect_fatal_dump(child, c.first_line);
        if (c.detail) {
            EXPECT_TRUE(child.has(c.detail)) << child.log;
        }
    }
}

TEST(CrashHandler, NullPointerFaultNamesTheAddressAndTheDemangledFunction)
{
    // A real fault, unlike a sent signal, carries an address and a reason code, and both must show
    // up in the dump.
    Child child = run_child([] { crashsite::touch_null(nullptr); });
    EXPECT_TRUE(child.killed_by(SIGSEGV));
    expect_fatal_dump(child, "Received signal SIGSEGV (11)");
    EXPECT_TRUE(child.has("Illegal memory access at: (nil) (Address not mapped to object)\n")) << child.log;

    // The function's line reads as c++filt would write its mangled name.
    char symbol[512];
    // The fork keeps the parent's address layout, so the symbol looked up here belongs to the same
    // function that faulted in the child.
    backtrace_symbol_line(reinterpret_cast<void*>(&crashsite::touch_null), symbol, sizeof symbol);
    // The single quotes keep the shell from interpreting the parentheses in the symbol line.
    std::string command = std::string("printf '%s\\n' '") + symbol + "' | c++filt";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024] = "";
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    std::string filtered(line);
    // Cuts the name out of "program(name+offset)": everything after the first "(" and then up to
    // the first "+". The parentheses within "touch_null(int volatile*)" do no harm, since only the
    // first one is searched for. A line without any "(" is kept from its beginning, because npos +
    // 1 is 0, and then fails the comparison below.
    std::string name = filtered.substr(filtered.find('(') + 1);
    name = name.substr(0, name.find('+'));
    EXPECT_EQ(name, "crashsite::touch_null(int volatile*)");
    EXPECT_TRUE(child.has("(" + name + "+")) << child.log;
}

TEST(CrashHandler, AbortDumpsAndDiesOfAbort)
{
    Child child = run_child([] { abort(); });
    EXPECT_TRUE(child.killed_by(SIGABRT));
    expect_fatal_dump(child, "Received signal SIGABRT (6)");
}

// The lines of the part of a dump between `from` and `to`.
size_t lines_between(const std::string& log, const std::string& from, const std::string& to)
{
    // Counts line feeds from the start of `from` to the start of `to`, so the heading's own line
    // is included: "Backtrace:\n", two frames and then the end mark give 3. A missing mark gives
    // 0.
    const size_t start = log.find(from);
    // The search starts at `from`, so an earlier occurrence of `to` is not taken for the end.
    const size_t end = log.find(to, start == std::string::npos ? 0 : start);
    if (start == std::string::npos || end == std::string::npos)
        return 0;
    return static_cast<size_t>(std::count(log.begin() + static_cast<std::ptrdiff_t>(start),
                                          log.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

// A crash in the middle of a peer's call, whose lines are limited by kind:
// the dump's many lines of one kind (registers, frames) are all written.
TEST(CrashHandler, ACrashInAPeersCallDumpsWhole)
{
    // The same abort without a peer's call gives the line counts to compare with.
    Child plain = run_child([] { abort(); });
    Child called = run_child([] {
        evlog::PeerLines lines;
        evlog::PeerCall call(lines);
        abort();
    });
    EXPECT_TRUE(called.killed_by(SIGABRT));
    expect_fatal_dump(called, "Received signal SIGABRT (6)");
    // A line for each open descriptor, each beginning with its number.
    const size_t descriptors = lines_between(plain.log, "File descriptors\n", "Dumping info took ");
    // The heading is counted too, so more than 3 means at least three lines after it. Without this
    // check two equally empty listings would compare as equal.
    ASSERT_GT(descriptors, 3u) << plain.log;
    EXPECT_EQ(lines_between(called.log, "File descriptors\n", "Dumping info took "), descriptors) << called.log;
    // The stacks of the two children need not be equally deep, so one line fewer is accepted: if
    // the plain trace counts 12 lines, this one needs 11 or more.
    EXPECT_GE(lines_between(called.log, "Backtrace:\n", "End of backtrace\n") + 1,
              lines_between(plain.log, "Backtrace:\n", "End of backtrace\n"))
        << called.log;
}

TEST(CrashHandler, IllegalInstructionDumpsTheWordsOfItsPageOnly)
{
    long page_size = sysconf(_SC_PAGESIZE);
    // Mapped before the fork, so the child runs the code at the same address and the parent can
    // work out the expected lines from its own pointer.
    auto* page =
        static_cast<unsigned char*>(mmap(nullptr, static_cast<size_t>(page_size), PROT_READ | PROT_WRITE | PROT_EXEC,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (page == MAP_FAILED)
        GTEST_SKIP() << "no executable anonymous mapping here";
    // ud2, 8 bytes into the page.
    page[8] = 0x0f;
    page[9] = 0x0b;
    Child child = run_child([page] { reinterpret_cast<void (*)()>(page + 8)(); });
    EXPECT_TRUE(child.killed_by(SIGILL));
    char pc[64];
    snprintf(pc, sizeof pc, "Dumping memory around program counter %p:\n", static_cast<void*>(page + 8));
    size_t at = child.log.find(pc);
    ASSERT_NE(at, std::string::npos) << child.log;
    std::string words = child.log.substr(at + strlen(pc));
    // The dumped words end where the task table begins.
    words = words.substr(0, words.find("Task "));
    std::vector<std::string> lines;
    // Splits at line feeds; a last piece without one is dropped.
    for (size_t start = 0, end; (end = words.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(words.substr(start, end - start));
    // One line for each 4-byte word from offset 0 of the page to offset 72, which is 64 bytes past
    // the instruction at 8: 72 / 4 + 1 = 19. Nothing below the page may be listed.
    ASSERT_EQ(lines.size(), 19u) << words;
    char expect[64];
    snprintf(expect, sizeof expect, "%p: ", static_cast<void*>(page));
    // A search from the back limited to position 0 succeeds only if the line begins with the
    // expected text.
    EXPECT_EQ(lines.front().rfind(expect, 0), 0u) << lines.front();
    // The bytes 0f 0b 00 00 read as a little-endian word give 00000b0f. Offset 8 is the third
    // word, hence lines[2].
    snprintf(expect, sizeof expect, "%p: 00000b0f <-- program counter", static_cast<void*>(page + 8));
    EXPECT_EQ(lines[2], expect);
    snprintf(expect, sizeof expect, "%p: 00000000", static_cast<void*>(page + 8 + 64));
    EXPECT_EQ(lines.back(), expect);
    munmap(page, static_cast<size_t>(page_size));
}

int first_callback(console_output* out)
{
    return con_out(out, "first registered\n");
}

int second_callback(console_output* out)
{
    return con_out(out, "second registered\n");
}

TEST(CrashHandler, CallbacksRunNewestFirstBeforeTheBacktrace)
{
    // Registered in the order first, second; the log must show them the other way round.
    Child child = run_child([] {
        register_signal_handler_callback(first_callback);
        register_signal_handler_callback(second_callback);
        abort();
    });
    size_t second = child.log.find("second registered\n");
    size_t first = child.log.find("first registered\n");
    ASSERT_NE(second, std::string::npos) << child.log;
    // If the first callback's line is missing, its position is npos, the largest value, and this
    // check passes; the next one then fails.
    EXPECT_LT(second, first);
    EXPECT_LT(first, child.log.find("Backtrace:\n"));
}

// Raises a second fatal signal from a callback, while the dump for SIGABRT is still being written.
int fault_inside_dump(console_output*)
{
    raise(SIGSEGV);
    return 0;
}

TEST(CrashHandler, FaultInsideTheDumpIsRecursiveAndKillsWithIt)
{
    Child child = run_child([] {
        register_signal_handler_callback(fault_inside_dump);
        abort();
    });
    // The process dies of the later signal, not of the SIGABRT that began the dump.
    EXPECT_TRUE(child.killed_by(SIGSEGV)) << child.status;
    EXPECT_TRUE(child.has("Received recursive signal SIGSEGV (11) in thread 0x")) << child.log;
    EXPECT_EQ(child.log.find("Received signal SIGSEGV"), std::string::npos);
}

// Filled in by pthread_create in the child before it aborts, and read by the callback below during
// the dump.
pthread_t bystander;

// Runs inside the dump of the aborting thread and makes the other thread fault meanwhile. It
// returns only when the log shows that thread stalling, since otherwise the process could die
// before the line is written.
int fault_another_thread(console_output*)
{
    pthread_kill(bystander, SIGBUS);
    // Wait (bounded) for the other thread to report that it stalls.
    for (int i = 0; i < 10000; ++i) {
        if (read_all(log_fd).find("Stalling received signal SIGBUS (7)") != std::string::npos)
            return 0;
        // With 10000 rounds of at least 1 ms the wait lasts about 10 seconds or more. After that
        // the dump goes on and the test fails on the missing line.
        usleep(1000);
    }
    return 0;
}

TEST(CrashHandler, SecondThreadFaultingDuringTheDumpStalls)
{
    Child child = run_child([] {
        pthread_create(
            &bystander, nullptr,
            [](void*) -> void* {
                // pause returns after a handled signal, so the loop keeps the thread alive until
                // the process ends.
                for (;;)
                    pause();
            },
            nullptr);
        register_signal_handler_callback(fault_another_thread);
        abort();
    });
    // The first thread's signal decides how the process dies, though the second one faulted before
    // the dump was done.
    EXPECT_TRUE(child.killed_by(SIGABRT)) << child.status;
    EXPECT_TRUE(child.has("Stalling received signal SIGBUS (7) in thread 0x")) << child.log;
    EXPECT_EQ(child.log.find("Received signal SIGBUS"), std::string::npos);
}

TEST(CrashHandler, Sigusr1DumpsAndTheThreadGoesOnWithoutAlarm)
{
    Child child = run_child([] {
        raise(SIGUSR1);
        // No alarm may be left running in a process that goes on.
        _exit(alarm(0) == 0 ? 0 : 3);
    });
    EXPECT_TRUE(child.exited_zero()) << child.status;
    EXPECT_TRUE(child.has("Received signal SIGUSR1 (10) in thread 0x")) << child.log;
    EXPECT_TRUE(child.has("Registers:\n"));
    EXPECT_TRUE(child.has("Backtrace:\n"));
    EXPECT_TRUE(child.has("File descriptors\n"));
    EXPECT_TRUE(child.has("Dumping info took "));
}

// A channel that sends SIGUSR1 to its own thread while the task dump holds
// the task registry's lock.
int print_and_interrupt(console_output*, const char*, va_list)
{
    static int calls = 0;
    // Only the third call raises, so the signal comes once and in the middle of the dump. A
    // handler that waited for the registry's lock would wait for its own thread, and the test
    // would hang instead of failing.
    if (++calls == 3)
        raise(SIGUSR1);
    return 0;
}

TEST(CrashHandler, Sigusr1WhileTheThreadHoldsTheTaskRegistryLockGoesOn)
{
    Child child = run_child([] {
        KVOS_init();
        console_output channel{print_and_interrupt, nullptr, nullptr, 0, 0};
        KVOS_taskDump(&channel);
        // Reached only if both the handler and the interrupted task dump returned.
        fprintf(stderr, "went on\n");
    });
    EXPECT_TRUE(child.exited_zero()) << child.status << "\n" << child.log;
    EXPECT_TRUE(child.has("Received signal SIGUSR1"));
    EXPECT_TRUE(child.has("went on\n"));
}

TEST(CrashHandler, DescriptorListingWorksWithEveryDescriptorTakenAndKeepsStdin)
{
    Child child = run_child([] {
        // The low limit keeps the loop below short, and being set in the child it does not touch
        // the test runner.
        rlimit limit{64, 64};
        setrlimit(RLIMIT_NOFILE, &limit);
        // Stops when dup fails, with the numbers 0 to 63 all in use, so that the listing finds no
        // free descriptor to open its directory with.
        while (dup(STDERR_FILENO) >= 0) {
        }
        raise(SIGUSR1);
        // F_GETFD fails on a closed descriptor, so exit code 4 means that standard input did not
        // survive the listing.
        _exit(fcntl(STDIN_FILENO, F_GETFD) >= 0 ? 0 : 4);
    });
    EXPECT_TRUE(child.exited_zero()) << child.status;
    EXPECT_TRUE(child.has("File descriptors\n")) << child.log;
    EXPECT_FALSE(child.has("Failed to open /proc/self/fd")) << child.log;
}

TEST(CrashHandler, SocketsShowBothAddresses)
{
    Child child = run_child([] {
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, which lets the kernel choose a free one; getsockname below
        // fetches the number.
        bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(server, 1);
        socklen_t length = sizeof address;
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
        int client = socket(AF_INET, SOCK_STREAM, 0);
        // The kernel completes the connection from the listen queue, so no accept is needed for
        // the client to have a peer address.
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // These two lines tell the parent which descriptors and port to look for. They must be the
        // first output of the child, because the parent parses the log from its very start.
        fprintf(stderr, "client %d port %u\n", client, ntohs(address.sin_port));
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        fprintf(stderr, "pair %d\n", pair[0]);
        raise(SIGUSR1);
    });
    int client = -1;
    unsigned port = 0;
    int pair = -1;
    ASSERT_EQ(sscanf(child.log.c_str(), "client %d port %u\npair %d", &client, &port, &pair), 3) << child.log;
    std::string peer = "-> AF_INET: 127.0.0.1:" + std::to_string(port) + "\n";
    // The line feed in front anchors the number to the start of a line, so descriptor 5 is not
    // found within 15.
    size_t line = child.log.find("\n" + std::to_string(client) + " socket:[");
    ASSERT_NE(line, std::string::npos) << child.log;
    // The length takes in the closing line feed: with line feeds at 10 and 50 it is 40, which
    // covers positions 11 to 50. The comparisons below rely on that.
    std::string text = child.log.substr(line + 1, child.log.find('\n', line + 1) - line);
    EXPECT_NE(text.find("] AF_INET: 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find(peer), std::string::npos) << text;
    line = child.log.find("\n" + std::to_string(pair) + " socket:[");
    ASSERT_NE(line, std::string::npos);
    text = child.log.substr(line + 1, child.log.find('\n', line + 1) - line);
    EXPECT_NE(text.find("] AF_UNIX: Unnamed -> AF_UNIX: Unnamed\n"), std::string::npos) << text;
}

TEST(CrashHandler, BrokenPipeIsAnErrorNotADeath)
{
    Child child = run_child([] {
        int pipe_ends[2];
        pipe(pipe_ends);
        close(pipe_ends[0]);
        // Under the default action of SIGPIPE this write would kill the child before errno could
        // be looked at.
        bool epipe = write(pipe_ends[1], "x", 1) < 0 && errno == EPIPE;
        _exit(epipe ? 0 : 5);
    });
    EXPECT_TRUE(child.exited_zero()) << child.status;
}

TEST(CrashHandler, RestoreGivesBackThePreviousActions)
{
    Child child = run_child([] {
        // run_child has already registered the handlers, so this undoes a real registration. The
        // check assumes that SIGUSR1 had its default action in the test runner.
        restore_signal_handlers();
        struct sigaction now {};
        sigaction(SIGUSR1, nullptr, &now);
        _exit(now.sa_handler == SIG_DFL ? 0 : 6);
    });
    EXPECT_TRUE(child.exited_zero()) << child.status;
}

// The program's status and everything it wrote.
std::pair<int, std::string> run_probe(const char* mode)
{
    // exec replaces the shell with the probe, so the status from pclose shows the probe's own
    // death by signal; a shell in between could turn it into an ordinary exit code.
    FILE* pipe = popen((std::string("exec ") + CRASH_PROBE + " " + mode + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (pipe && (n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    int status = pipe ? pclose(pipe) : -1;
    return {status, out};
}

TEST(InstalledByProgram, HandlerIsInPlaceBeforeMainAndNamesTheProgramsFunctions)
{
    // The probe never registers a handler itself, so any dump proves that the linked constructor
    // did it.
    auto [status, out] = run_probe("segv");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    EXPECT_NE(out.find("Received signal SIGSEGV (11)"), std::string::npos) << out;
    EXPECT_NE(out.find("Illegal memory access at: (nil) (Address not mapped to object)"), std::string::npos);
    EXPECT_NE(out.find("(probe::fault(int volatile*)+"), std::string::npos) << out;
    EXPECT_NE(out.find("(main+"), std::string::npos) << out;

    // Any argument other than "segv" takes the probe's SIGUSR1 path.
    std::tie(status, out) = run_probe("usr1");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(out.find("Received signal SIGUSR1 (10)"), std::string::npos) << out;
    EXPECT_NE(out.find("still running\n"), std::string::npos) << out;
}

TEST(SignalNames, TableNamesAndUnknown)
{
    EXPECT_STREQ(get_signal_name(SIGSEGV), "SIGSEGV");
    EXPECT_STREQ(get_signal_name(42), "SIG_MESSAGE_TIMEOUT");
    EXPECT_STREQ(get_signal_name(SIGTERM), "Unknown signal");
    // Registering a signal outside the table aborts, so the statement runs in a child process of
    // its own and its error output is matched.
    EXPECT_EXIT(register_signal_handler(SIGTERM), testing::KilledBySignal(SIGABRT), "Unknown signal 15");
}

} // namespace
