#include "camcore/DirectorConsole.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

#include "comcore/console_output.h"
#include "console_capture.h"
#include "reactor/Listener.h"
#include "reactor/RemoteInvoker.h"

namespace {

using namespace std::chrono_literals;

// The reactor thread of the application, polling until stopped.
class ReactorThread {
public:
    // Waits until the thread has stored id_, so on_it() can be called from any thread once the
    // constructor returns. The promise also makes that write visible to the waiting thread.
    ReactorThread()
        : thread_([this] {
              id_ = pthread_self();
              ready_.set_value();
              while (running_)
                  listener_.poll(100);
          })
    {
        ready_.get_future().wait();
    }
    ~ReactorThread()
    {
        // The flag is cleared before the empty job is queued: the job wakes poll(), and the loop
        // then finds running_ false instead of sitting out the poll's timeout. The join has to
        // follow, since destroying a joinable std::thread ends the program.
        running_ = false;
        RemoteInvoker::enqueue([] {});
        thread_.join();
    }
    bool on_it() const { return pthread_equal(pthread_self(), id_); }

private:
    socklib::Listener listener_{-1};
    RemoteInvoker invoker_{listener_};
    std::atomic<bool> running_{true};
    pthread_t id_{};
    std::promise<void> ready_;
    // Declared last because the thread starts as soon as it is constructed and uses listener_,
    // running_, id_ and ready_ at once.
    std::thread thread_;
};

// A reactor that takes jobs and does not run them until told.
struct StuckReactor {
    DirectorConsole::Post post()
    {
        // The function refers to this object, which must outlive the console that holds it. A
        // promise can be set only once, so a second post would throw: each StuckReactor is good
        // for one job.
        return [this](std::function<void()> job) {
            std::lock_guard guard(lock);
            jobs.push_back(std::move(job));
            posted.set_value();
        };
    }
    void run_all()
    {
        // Jobs run with the lock held, so a job must not post to the same reactor. They also stay
        // in the list, which lets a test count them afterwards.
        std::lock_guard guard(lock);
        for (auto& job : jobs)
            job();
    }
    std::mutex lock;
    std::vector<std::function<void()>> jobs;
    std::promise<void> posted;
};

DirectorConsole::SubCommand counting(const std::string& name, std::atomic<int>& runs)
{
    // runs is held by reference and must outlive the console. It is atomic because the command may
    // run on another thread than the one that reads it.
    return {name, name + " usage", [&runs](console_output& out, std::vector<std::string>) {
                ++runs;
                out.out("{} ran\n", "it");
                return 1;
            }};
}

std::vector<std::string> completions(const DirectorConsole& console, const char* line, int start, int end)
{
    char** found = console.complete(line, start, end);
    if (!found)
        return {"<none>"};
    std::vector<std::string> names;
    for (char** p = found; *p; ++p) {
        names.emplace_back(*p);
        free(*p);
    }
    free(found);
    return names;
}

TEST(DirectorConsole, CompletesSubCommandNamesInTableOrderAndHandsOverTheArray)
{
    std::atomic<int> runs{0};
    const DirectorConsole console({counting("panorama-estimate", runs), counting("start", runs),
                                   counting("panorama", runs), counting("stop", runs)},
                                  [](std::function<void()>) {});
    using Names = std::vector<std::string>;
    // "director " takes offsets 0 to 8, so 9 to 12 is "pan". The table lists panorama-estimate
    // first, and an alphabetical result would fail.
    EXPECT_EQ(completions(console, "director pan", 9, 12), (Names{"panorama-estimate", "panorama"}));
    EXPECT_EQ(completions(console, "director st", 9, 11), (Names{"start", "stop"}));
    EXPECT_EQ(completions(console, "director ", 9, 9), (Names{"panorama-estimate", "start", "panorama", "stop"}));
    // A word that matches nothing gives an empty array and not null.
    EXPECT_EQ(completions(console, "director panorama-estimatex", 9, 27), Names{});
    // Only the word between start and end counts, not what follows it.
    EXPECT_EQ(completions(console, "director stop", 9, 11), (Names{"start", "stop"}));
    // Offsets from a remote client that do not lie within the line.
    EXPECT_EQ(completions(console, "director", 9, 12), Names{"<none>"});
    // The start lies behind the end here, and before the line in the next case; both give null.
    EXPECT_EQ(completions(console, "director st", 11, 9), Names{"<none>"});
    EXPECT_EQ(completions(console, "director st", -1, 2), Names{"<none>"});
    EXPECT_EQ(runs, 0);
}

TEST(DirectorConsole, RunsTheSubCommandOnTheReactorThreadWithItsArguments)
{
    ReactorThread reactor;
    bool on_reactor = false;
    std::vector<std::string> seen;
    DirectorConsole console({{"start", "start director",
                              [&](console_output& out, std::vector<std::string> args) {
                                  on_reactor = reactor.on_it();
                                  seen = std::move(args);
                                  out.out("Director started\n");
                                  return 1;
                              }},
                             {"lens", "select lens",
                              [&](console_output& out, std::vector<std::string>) {
                                  out.out("Invalid argument\n");
                                  return -1;
                              }}},
                            [](std::function<void()> job) { RemoteInvoker::enqueue(job); });
    Capture out;
    // The first two words are stripped, so the handler gets "now" and "please". on_reactor and
    // seen are plain variables: run() returns only once the handler has finished on the reactor
    // thread.
    EXPECT_EQ(console.run(out.co, {"director", "start", "now", "please"}), 1);
    EXPECT_TRUE(on_reactor);
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "please"}));
    EXPECT_EQ(out.text, "Director started\n");

    Capture refused;
    EXPECT_EQ(console.run(refused.co, {"director", "lens", "x"}), -1);
    EXPECT_EQ(refused.text, "Invalid argument\n");
}

// A channel that notes whether the reactor thread ever wrote to it.
struct WatchedChannel {
    // context carries the channel's own address, set in co below. A copied channel would still
    // write to the original.
    static WatchedChannel* self(console_output* c) { return reinterpret_cast<WatchedChannel*>(c->context); }
    static int print(console_output* c, const char* format, va_list args)
    {
        char buf[256];
        vsnprintf(buf, sizeof buf, format, args);
        self(c)->text += buf;
        // Or-ed in, so one write from the reactor thread stays recorded whatever follows.
        self(c)->reactor_wrote |= self(c)->reactor.on_it();
        return 0;
    }
    static int write(console_output* c, const char* data, unsigned length)
    {
        self(c)->text.append(data, length);
        self(c)->reactor_wrote |= self(c)->reactor.on_it();
        return 0;
    }

    explicit WatchedChannel(const ReactorThread& r) : reactor(r) {}
    const ReactorThread& reactor;
    console_output co{print, nullptr, write, reinterpret_cast<uintptr_t>(this), 0};
    std::string text;
    bool reactor_wrote = false;
};

TEST(DirectorConsole, TheReactorThreadNeverWritesToTheConsoleChannel)
{
    // The channel is a console peer's socket, which the reactor thread must
    // never wait for; the waiting task passes the output on, in order.
    ReactorThread reactor;
    DirectorConsole console({{"start", "",
                              [](console_output& out, std::vector<std::string>) {
                                  out.out("Director started\n");
                                  con_out(&out, "%d lenses\n", 2);
                                  con_write(&out, "done\n", 5);
                                  return 1;
                              }},
                             {"bad", "", [](console_output&, std::vector<std::string>) -> int { throw 42; }}},
                            [](std::function<void()> job) { RemoteInvoker::enqueue(job); });
    WatchedChannel out(reactor);
    // The handler writes in three ways, by out(), con_out() and con_write(), and all three must
    // arrive in the order written. Both runs share the channel, so its text ends with the message
    // for the exception.
    EXPECT_EQ(console.run(out.co, {"director", "start"}), 1);
    EXPECT_EQ(console.run(out.co, {"director", "bad"}), -1);
    EXPECT_EQ(out.text, "Director started\n2 lenses\ndone\nUnexpected exception while processing command\n");
    EXPECT_FALSE(out.reactor_wrote);
}

TEST(DirectorConsole, HelpAndUnknownSubCommandsAreAnsweredWithoutTheReactor)
{
    std::atomic<int> runs{0};
    int posts = 0;
    DirectorConsole console({counting("start", runs), counting("lens", runs)}, [&](std::function<void()>) { ++posts; });
    // Names are padded to 11 columns before the colon: "start" gets six blanks and "lens" seven.
    const std::string listing = " -- Director commands --\n"
                                "start      : start usage\n"
                                "lens       : lens usage\n";
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int result;
        std::string text;
    };
    // Help gives 2 and an unknown name -5. "sta" would complete to "start", but run() takes whole
    // names only.
    const Case cases[] = {
        {"no sub-command", {"director"}, 2, listing},
        {"help", {"director", "help"}, 2, listing},
        {"question mark", {"director", "?"}, 2, listing},
        {"help of one", {"director", "lens", "help"}, 2, "lens       : lens usage\n"},
        {"? of one", {"director", "start", "?"}, 2, "start      : start usage\n"},
        {"unknown", {"director", "foo"}, -5, "Command not recognized: foo\n"},
        {"prefix is not a name", {"director", "sta"}, -5, "Command not recognized: sta\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture out;
        EXPECT_EQ(console.run(out.co, c.words), c.result);
        EXPECT_EQ(out.text, c.text);
    }
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(runs, 0);
}

TEST(DirectorConsole, AnExceptionOnTheReactorBecomesARefusal)
{
    ReactorThread reactor;
    DirectorConsole console(
        {{"std", "", [](console_output&, std::vector<std::string> args) -> int { return std::stoi(args.at(0)); }},
         {"other", "", [](console_output&, std::vector<std::string>) -> int { throw 42; }}},
        [](std::function<void()> job) { RemoteInvoker::enqueue(job); });
    Capture out;
    // stoi("abc") throws std::invalid_argument, and its what() becomes the output. The text is the
    // library's own: libstdc++ says just "stoi". The second handler throws an int, which has no
    // what(), so a fixed message takes its place.
    EXPECT_EQ(console.run(out.co, {"director", "std", "abc"}), -1);
    EXPECT_EQ(out.text, "stoi\n");
    Capture other;
    EXPECT_EQ(console.run(other.co, {"director", "other"}), -1);
    EXPECT_EQ(other.text, "Unexpected exception while processing command\n");
}

TEST(DirectorConsole, AReactorThatDoesNotAnswerGivesATimeOutAndTheJobIsDropped)
{
    StuckReactor reactor;
    std::atomic<int> runs{0};
    // The 20 ms given here are both the time run() waits and the number in its message.
    DirectorConsole console({counting("start", runs)}, reactor.post(), 20ms);
    Capture out;
    EXPECT_EQ(console.run(out.co, {"director", "start"}), -1);
    EXPECT_EQ(out.text, "Director did not answer within 20 ms\n");
    // The reactor comes back after the console task has gone on: the
    // command that was given up on must not start late.
    reactor.run_all();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(out.text, "Director did not answer within 20 ms\n");
}

TEST(DirectorConsole, ClosingReleasesAWaitingCommandAndRefusesLaterOnes)
{
    StuckReactor reactor;
    std::atomic<int> runs{0};
    // Only closing can release the command.
    DirectorConsole console({counting("start", runs)}, reactor.post(), std::chrono::hours(1));
    Capture out;
    // std::launch::async is needed: a deferred call would start only at result.get(), and the wait
    // for posted below would never end.
    auto result = std::async(std::launch::async, [&] { return console.run(out.co, {"director", "start"}); });
    // Makes sure the command is already waiting when close() comes. Closing earlier would test the
    // refusal of a new command instead, which is done further down.
    reactor.posted.get_future().wait();
    console.close();
    EXPECT_EQ(result.get(), -1);
    EXPECT_EQ(out.text, "Director is shutting down\n");

    reactor.run_all();
    EXPECT_EQ(runs, 0);

    Capture later;
    EXPECT_EQ(console.run(later.co, {"director", "start"}), -1);
    EXPECT_EQ(later.text, "Director is shutting down\n");
    // Still one job: after closing, a command is refused before it is posted.
    EXPECT_EQ(reactor.jobs.size(), 1u);
}

TEST(DirectorConsole, APostThatFailsIsARefusal)
{
    std::atomic<int> runs{0};
    DirectorConsole console({counting("start", runs)},
                            [](std::function<void()>) { throw std::runtime_error("queue full"); });
    Capture out;
    // No job was queued that could end a wait, so run() has to turn the exception into a refusal
    // itself.
    EXPECT_EQ(console.run(out.co, {"director", "start"}), -1);
    EXPECT_EQ(out.text, "queue full\n");
}

} // namespace
