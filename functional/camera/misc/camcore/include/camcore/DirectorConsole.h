// The console side of the "director" command: sub-command lookup, the help
// listing, completion of sub-command names, and the hand-over of each run to
// the reactor thread, where the services live.
//
// A console task waits for its job with a time-out and is also released when
// the console is closed, so a reactor that has stopped polling (the event
// loop has ended) or is stuck never holds a console session for good. A job
// that was given up on is never run, and a job that has started always gets
// its answer back. What a job writes is kept and passed on by the waiting
// task, so the reactor thread never writes to a console peer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "eventlog/peer_lines.h"

struct cmdhandler;
struct command_arg;
struct console_output;

class DirectorConsole {
public:
    // Runs on the reactor thread; 1 done, -1 refused.
    using Run = std::function<int(console_output& out, std::vector<std::string> args)>;
    struct SubCommand {
        std::string name;
        std::string usage;
        Run run;
    };
    // Hands a job to the reactor thread.
    using Post = std::function<void(std::function<void()> job)>;

    static constexpr std::chrono::milliseconds default_timeout{5000};

    DirectorConsole(std::vector<SubCommand> commands, Post post, std::chrono::milliseconds timeout = default_timeout);
    DirectorConsole(const DirectorConsole&) = delete;
    DirectorConsole& operator=(const DirectorConsole&) = delete;

    // Newly allocated (malloc), null-terminated copies of the names that
    // begin with line[start, end), in table order; the caller frees them
    // and the array. Null when the word does not lie within the line.
    char** complete(const char* line, int start, int end) const;
    // One console invocation: argv[0] "director", argv[1] the sub-command.
    // 1 done, -1 refused, failed or not answered, 2 help shown, -5 unknown
    // sub-command.
    int run(const command_arg* arg);
    // As run, on the given channel.
    int run(console_output& out, const std::vector<std::string>& words);
    // From then on every run is refused, and every run still waiting is
    // released with -1; jobs not started yet are dropped. Waits for a job
    // that is running on another thread.
    void close();

private:
    struct Call;

    int post_and_wait(const SubCommand& command, console_output& out, std::vector<std::string> args);
    void help(console_output& out) const;

    const std::vector<SubCommand> commands_;
    const Post post_;
    const std::chrono::milliseconds timeout_;
    std::mutex lock_;
    bool closed_ = false;
    std::set<std::shared_ptr<Call>> waiting_;
    // A console client runs sub-commands as often as it likes, and a run
    // on the reactor thread is outside the call that the console server
    // limits on its own thread. Shared with the jobs, which may outlive
    // the console.
    const std::shared_ptr<evlog::PeerLines> peer_lines_ = std::make_shared<evlog::PeerLines>();
};
