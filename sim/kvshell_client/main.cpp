// kvshell-client: runs the camera's console commands over the kvshell
// protocol, either at an interactive prompt or one command given on the
// command line (for scripts). Input that a command asks for (a
// confirmation, a value) is read from standard input; the console password,
// when the camera asks for one, from --password-file or standard input.
// With a command given, only that command's output is printed.
//
//   kvshell-client [--address A] [--port N] [--user NAME]
//                  [--password-file FILE] [COMMAND WORDS...]
//
// Exit status of one command: 0 when the console reported success, 1 when
// it reported failure, 2 when the camera could not be reached or the
// connection ended.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "cmdline/cmdline.h"
#include "kvshell/kvshelld.h"
#include "kvshell/peer.h"

namespace {

struct Settings {
    std::string address = "127.0.0.1";
    int port = KVSHELL_DEFAULT_PORT;
    std::string user = "admin";
    std::string password_file;
    std::string command; // empty: interactive
};

const char usage_text[] =
    "usage: kvshell-client [--address A] [--port N] [--user NAME] [--password-file FILE] [COMMAND WORDS...]\n";

std::optional<Settings> parse(int argc, char** argv)
{
    Settings s;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option.rfind("--", 0) != 0)
            break;
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (option == "--address") {
            s.address = value;
        } else if (option == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port <= 0 || port > 65535)
                return std::nullopt;
            s.port = static_cast<int>(port);
        } else if (option == "--user") {
            s.user = value;
        } else if (option == "--password-file") {
            s.password_file = value;
        } else {
            return std::nullopt;
        }
    }
    for (; i < argc; ++i)
        s.command += (s.command.empty() ? "" : " ") + std::string(argv[i]);
    return s;
}

// Terminal echo follows the camera's ECHOON and ECHOOFF.
class Terminal {
public:
    Terminal() : tty_(isatty(STDIN_FILENO) != 0)
    {
        if (tty_)
            tcgetattr(STDIN_FILENO, &saved_);
    }
    ~Terminal() { echo(true); }
    void echo(bool on)
    {
        echo_ = on;
        if (!tty_)
            return;
        termios t = saved_;
        if (!on)
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    bool echo_on() const { return echo_; }
    bool tty() const { return tty_; }

private:
    bool tty_;
    bool echo_ = true;
    termios saved_{};
};

std::optional<std::string> read_line()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    static const char* const options[] = {"--address A", "--port N", "--user NAME", "--password-file FILE", nullptr};
    if (const int status = cmdline_check(argc, argv, usage_text, options, CMDLINE_OPERANDS_END_OPTIONS); status >= 0)
        return status;
    const std::optional<Settings> settings = parse(argc, argv);
    if (!settings) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    const int fd = kvshell::Peer::connect_tcp(settings->address, settings->port);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot reach %s:%d: %s\n", argv[0], settings->address.c_str(), settings->port,
                     std::strerror(errno));
        return 2;
    }
    kvshell::Peer peer(fd);
    Terminal terminal;
    bool password_given = false;
    kvshell::PeerHandlers handlers;
    handlers.output = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    handlers.echo = [&](bool on) {
        terminal.echo(on);
        if (on && terminal.tty())
            std::fputc('\n', stdout);
    };
    handlers.input = [&]() -> std::optional<std::string> {
        // The first input asked for with echo off is the password.
        if (!terminal.echo_on() && !password_given && !settings->password_file.empty()) {
            password_given = true;
            std::ifstream file(settings->password_file);
            std::string line;
            std::getline(file, line);
            return line;
        }
        return read_line();
    };
    const bool interactive = settings->command.empty();
    kvshell::PeerHandlers opening = handlers;
    if (!interactive) {
        // A script wants the command's output alone: the welcome is left
        // out, and a password prompt goes to standard error.
        opening.output = [&](std::string_view text) {
            if (!terminal.echo_on())
                std::fwrite(text.data(), 1, text.size(), stderr);
        };
    }
    if (!peer.open(settings->user, interactive ? KVSHELL_FLAG_WELCOME : 0, opening)) {
        std::fprintf(stderr, "%s: the camera refused the connection\n", argv[0]);
        return 2;
    }
    if (!settings->command.empty()) {
        const int result = peer.command(settings->command, handlers);
        peer.disconnect();
        return result < 0 ? 2 : result;
    }
    for (;;) {
        std::fputs("kvshell> ", stdout);
        std::fflush(stdout);
        const std::optional<std::string> line = read_line();
        if (!line) {
            std::fputc('\n', stdout);
            break;
        }
        if (peer.command(*line, handlers) < 0) {
            std::fprintf(stderr, "%s: the connection ended\n", argv[0]);
            return 2;
        }
        if (*line == "bye")
            break;
    }
    peer.disconnect();
    return 0;
}
