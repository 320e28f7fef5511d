// The console command "director": service staff start, stop and inspect the
// director, force lenses, crops and regions of interest, switch camera modes
// and change director parameters by hand. Each sub-command runs on the
// reactor thread against the control panel; the console task waits for it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "camcore/DirectorConsole.h"

class KorvaneControlPanel;
class RemoteInvoker;
struct cmdhandler;
struct command_arg;
struct console_output;

class DirectorCommand {
public:
    DirectorCommand(std::string name, std::string usage);
    virtual ~DirectorCommand();
    DirectorCommand(const DirectorCommand&) = delete;
    DirectorCommand& operator=(const DirectorCommand&) = delete;

    // On the reactor thread; 1 done, -1 refused.
    virtual int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) = 0;

    const std::string& getName() const { return name_; }
    const std::string& getUsage() const { return usage_; }

private:
    std::string name_;
    std::string usage_;
};

class KorvaneDirectorShell {
public:
    // Installs the "director" command's functions in the console; built after
    // the panel and the invoker, and gone before them.
    KorvaneDirectorShell(KorvaneControlPanel& panel, RemoteInvoker& invoker,
                         std::chrono::milliseconds timeout = DirectorConsole::default_timeout);
    // Removes the functions and releases every console task still waiting.
    ~KorvaneDirectorShell();
    KorvaneDirectorShell(const KorvaneDirectorShell&) = delete;
    KorvaneDirectorShell& operator=(const KorvaneDirectorShell&) = delete;

    // Once the reactor has stopped polling: a waiting console task is
    // answered at once instead of at its time-out, and later runs are
    // refused.
    void close();

    // On the console thread. Completion touches only the names.
    char** autoComplete(const cmdhandler* handler, const char* line, int start, int end) const;
    int runCommand(const command_arg* arg);

private:
    KorvaneControlPanel& panel_;
    RemoteInvoker& invoker_;
    std::vector<std::unique_ptr<DirectorCommand>> commands_;
    // Shared with the installed functions, so that a console call that took
    // them just before they were removed still finds the console.
    std::shared_ptr<DirectorConsole> console_;
};
