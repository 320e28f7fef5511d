// Searcher tests read what the focus log wrote, through its file.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "focus_common/focus_logger.h"
#include "testsupport/sysroot_fixture.h"

namespace focustest {

class FocusLogCapture : public ::testing::Test {
protected:
    void SetUp() override { root_.mkdir("/tmp"); }
    void TearDown() override
    {
        focus_logger_debug_log_to_file_stop();
        focus_logger_debug_print_set_level(0);
    }
    // Restarts the file, showing lines up to `level`.
    void capture(int level)
    {
        focus_logger_debug_log_to_file_stop();
        focus_logger_debug_print_set_level(level);
        focus_logger_debug_log_to_file_start();
    }
    // Everything written since the last capture.
    std::string log()
    {
        focus_logger_debug_log_to_file_stop();
        return root_.read("/tmp/focus.log");
    }

    testsupport::TempSysroot root_;
};

} // namespace focustest
