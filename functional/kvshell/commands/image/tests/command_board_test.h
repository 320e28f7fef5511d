// The image and hardware commands on the simulated board: a console session
// whose output is kept, the board's lens motors, audio chips and statistics
// behind the drivers, image control running, and the start-up hooks set to
// what a test can watch (jobs for the event loop run when `run_event_loop`
// says so, the role of the session's user is a test's choice).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "aaatest/stats_board_test.h"
#include "comcore/com.h"
#include "kvshell/image_commands.h"

namespace imagetest {

class CommandBoardTest : public aaatest::StatsBoardTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `command` with the words of `line` (argv[0] is the first word);
    // the output goes to `output()`, cleared before.
    int run(int (*command)(const command_arg*), const std::string& line);
    const std::string& output() const { return output_; }

    // The session's user: a remote user with or without the administrator
    // role. The program's own session (no shell session) passes every check.
    void remote_user(bool admin);

    // Jobs posted to the event loop, not yet run.
    size_t pending_jobs() const { return jobs_.size(); }
    void run_event_loop();
    // Jobs run as soon as they are posted (the default), as on an idle loop.
    void set_idle_event_loop(bool idle) { idle_loop_ = idle; }
    // How many jobs were posted since the test began.
    int posted() const { return posted_; }

    kvshell::ImageCommandHooks& hooks() { return hooks_; }
    void install_hooks();

private:
    static int print(console_output* channel, const char* format, va_list args);
    static int write(console_output* channel, const char* data, unsigned length);

    std::string output_;
    com_session* session_ = nullptr;
    int shell_session_ = 0;
    bool admin_ = false;
    bool idle_loop_ = true;
    int posted_ = 0;
    std::vector<std::function<void()>> jobs_;
    kvshell::ImageCommandHooks hooks_;
};

} // namespace imagetest
