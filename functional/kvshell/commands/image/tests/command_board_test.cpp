#include "command_board_test.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>

#include "devops/devops.h"
#include "exposure_korvane/exposure_korvane.h"
#include "wb_korvane/wb_korvane.h"

namespace imagetest {

int CommandBoardTest::print(console_output* channel, const char* format, va_list args)
{
    char text[16384];
    const int length = vsnprintf(text, sizeof text, format, args);
    reinterpret_cast<std::string*>(channel->context)->append(text);
    return length;
}

int CommandBoardTest::write(console_output* channel, const char* data, unsigned length)
{
    reinterpret_cast<std::string*>(channel->context)->append(data, length);
    return 0;
}

void CommandBoardTest::SetUp()
{
    StatsBoardTest::SetUp();
    kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
    kv_devops_install(KV_DEVCLASS_I2C, board().audio_chips().ops());
    boardtest::shared_sysroot().mkdir("/tmp");
    boardtest::shared_sysroot().mkdir("/config/sysconfig");
    com_init();
    console_output channel{print, nullptr, write, reinterpret_cast<uintptr_t>(&output_), 0};
    com_open_args args{};
    args.co = &channel;
    args.async_co = &channel;
    session_ = com_open(&args);
    ASSERT_NE(session_, nullptr);
    exposureCreate();
    wb_korvane_init();
    install_hooks();
}

void CommandBoardTest::TearDown()
{
    kvshell::image_commands_set_hooks({});
    run_event_loop();
    wb_korvane_exit();
    exposureDestroy();
    com_close(session_);
    com_finalize();
    kv_devops_install(KV_DEVCLASS_I2C, nullptr);
    kv_devops_install(KV_DEVCLASS_LENS_MOTOR, nullptr);
    StatsBoardTest::TearDown();
}

void CommandBoardTest::install_hooks()
{
    hooks_.post = [this](std::function<void()> job) {
        ++posted_;
        if (idle_loop_)
            job();
        else
            jobs_.push_back(std::move(job));
    };
    hooks_.is_authorized = [this](void* shell, unsigned required) {
        if (shell == nullptr)
            return true;
        return admin_ && (required & kvshell::ADMIN_ROLE) != 0;
    };
    if (hooks_.event_loop_timeout == std::chrono::milliseconds(5000))
        hooks_.event_loop_timeout = std::chrono::milliseconds(50);
    kvshell::image_commands_set_hooks(hooks_);
}

void CommandBoardTest::remote_user(bool admin)
{
    admin_ = admin;
    // The session layer is reached through com_getSession: a session opened
    // for a remote connection carries its shell session.
    com_close(session_);
    console_output channel{print, nullptr, write, reinterpret_cast<uintptr_t>(&output_), 0};
    com_open_args args{};
    args.co = &channel;
    args.async_co = &channel;
    args.shell_session = &shell_session_;
    session_ = com_open(&args);
    ASSERT_NE(session_, nullptr);
}

void CommandBoardTest::run_event_loop()
{
    auto jobs = std::move(jobs_);
    jobs_.clear();
    for (auto& job : jobs)
        job();
}

int CommandBoardTest::run(int (*command)(const command_arg*), const std::string& line)
{
    std::istringstream words(line);
    std::vector<std::string> storage;
    for (std::string word; words >> word;)
        storage.push_back(word);
    std::vector<char*> argv;
    for (auto& word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    output_.clear();
    command_arg arg{argv.data(), static_cast<int>(storage.size()), nullptr, session_};
    return command(&arg);
}

} // namespace imagetest
