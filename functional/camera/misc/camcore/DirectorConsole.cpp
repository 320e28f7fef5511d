#include "camcore/DirectorConsole.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "comcore/com.h"
#include "comcore/console_output.h"

// One run handed to the reactor thread. The job holds `lock` while the
// sub-command runs, so the waiting task cannot time out half-way through a
// run. The run writes into `text`, which the waiting task passes on to its
// channel: the channel may be a peer's socket, and the reactor thread must
// never wait for a console peer.
struct DirectorConsole::Call {
    enum class State { queued, done, given_up, closed };

    std::mutex lock;
    std::condition_variable changed;
    State state = State::queued;
    int result = -1;
    std::string text;
};

namespace {

int append_print(console_output* channel, const char* format, va_list args)
{
    char* text = nullptr;
    const int length = vasprintf(&text, format, args);
    if (length < 0)
        return -1;
    reinterpret_cast<std::string*>(channel->context)->append(text, static_cast<size_t>(length));
    free(text);
    return length;
}

int append_write(console_output* channel, const char* data, unsigned int length)
{
    reinterpret_cast<std::string*>(channel->context)->append(data, length);
    return static_cast<int>(length);
}

int run_guarded(const DirectorConsole::Run& run, console_output& out, std::vector<std::string> args)
{
    try {
        return run(out, std::move(args));
    } catch (const std::exception& e) {
        out.out("{}\n", e.what());
    } catch (...) {
        out.out("Unexpected exception while processing command\n");
    }
    return -1;
}

bool is_help(const std::vector<std::string>& args)
{
    return args.size() == 1 && (args[0] == "?" || args[0] == "help");
}

} // namespace

DirectorConsole::DirectorConsole(std::vector<SubCommand> commands, Post post, std::chrono::milliseconds timeout)
    : commands_(std::move(commands)), post_(std::move(post)), timeout_(timeout)
{
}

char** DirectorConsole::complete(const char* line, int start, int end) const
{
    // The line comes from the remote client; a word outside it is no word.
    if (!line || start < 0 || end < start || static_cast<size_t>(end) > strlen(line))
        return nullptr;
    const std::string_view prefix(line + start, static_cast<size_t>(end - start));
    auto matches = static_cast<char**>(calloc(commands_.size() + 1, sizeof(char*)));
    if (!matches)
        return nullptr;
    size_t count = 0;
    for (const SubCommand& command : commands_) {
        if (command.name.compare(0, prefix.size(), prefix) != 0)
            continue;
        matches[count] = strdup(command.name.c_str());
        if (!matches[count]) {
            for (size_t i = 0; i < count; ++i)
                free(matches[i]);
            free(matches);
            return nullptr;
        }
        ++count;
    }
    return matches;
}

int DirectorConsole::run(const command_arg* arg)
{
    // The console table registers every command with its session.
    console_output* out = com_getco(static_cast<com_session*>(arg->arg));
    std::vector<std::string> words(arg->argv, arg->argv + arg->argc);
    return run(*out, words);
}

int DirectorConsole::run(console_output& out, const std::vector<std::string>& words)
{
    if (words.size() < 2 || is_help(std::vector<std::string>(words.begin() + 1, words.end()))) {
        help(out);
        return 2;
    }
    const SubCommand* command = nullptr;
    for (const SubCommand& candidate : commands_) {
        if (candidate.name == words[1]) {
            command = &candidate;
            break;
        }
    }
    if (!command) {
        out.out("Command not recognized: {}\n", words[1]);
        return -5;
    }
    std::vector<std::string> args(words.begin() + 2, words.end());
    if (is_help(args)) {
        out.out("{:10} : {}\n", command->name, command->usage);
        return 2;
    }
    return post_and_wait(*command, out, std::move(args));
}

int DirectorConsole::post_and_wait(const SubCommand& command, console_output& out, std::vector<std::string> args)
{
    auto call = std::make_shared<Call>();
    {
        std::lock_guard guard(lock_);
        if (closed_) {
            out.out("Director is shutting down\n");
            return -1;
        }
        waiting_.insert(call);
    }
    // The job keeps what it needs by value: once given up on, it may run
    // after this task has returned and its channel is gone, so it looks at
    // the call's state before touching either the channel or the services.
    auto job = [call, run = command.run, args = std::move(args), lines = peer_lines_]() mutable {
        std::lock_guard guard(call->lock);
        if (call->state != Call::State::queued)
            return;
        // What the run writes, in whatever it reaches, is the console
        // client's doing.
        evlog::PeerCall peer_call(*lines);
        console_output text{append_print, nullptr, append_write, reinterpret_cast<uintptr_t>(&call->text), 0};
        call->result = run_guarded(run, text, std::move(args));
        call->state = Call::State::done;
        call->changed.notify_all();
    };
    bool posted = true;
    try {
        post_(std::move(job));
    } catch (const std::exception& e) {
        out.out("{}\n", e.what());
        posted = false;
    }

    int result = -1;
    {
        std::unique_lock guard(call->lock);
        if (!posted)
            call->state = Call::State::given_up;
        else if (!call->changed.wait_for(guard, timeout_, [&] { return call->state != Call::State::queued; })) {
            call->state = Call::State::given_up;
            out.out("Director did not answer within {} ms\n", timeout_.count());
        }
        if (call->state == Call::State::done) {
            result = call->result;
            out.out(std::string_view(call->text));
        } else if (call->state == Call::State::closed)
            out.out("Director is shutting down\n");
    }
    std::lock_guard guard(lock_);
    waiting_.erase(call);
    return result;
}

void DirectorConsole::close()
{
    std::lock_guard guard(lock_);
    closed_ = true;
    for (const std::shared_ptr<Call>& call : waiting_) {
        std::lock_guard call_guard(call->lock);
        if (call->state == Call::State::queued) {
            call->state = Call::State::closed;
            call->changed.notify_all();
        }
    }
}

void DirectorConsole::help(console_output& out) const
{
    out.out(" -- Director commands --\n");
    for (const SubCommand& command : commands_)
        out.out("{:10} : {}\n", command.name, command.usage);
}
