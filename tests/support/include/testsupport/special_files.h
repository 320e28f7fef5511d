// Special files in a test's system root, for readers that must refuse them
// (a FIFO blocks an open, a link to /dev/zero never ends), and a way to run
// such a reader so that a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"

namespace testsupport {

// A FIFO at `logical`, creating its directories.
void make_fifo(const TempSysroot& root, std::string_view logical);
// A symbolic link at `logical` to `target` (taken as it is).
void make_symlink(const TempSysroot& root, std::string_view logical, const std::string& target);

// Runs `body` in a forked copy of the test and waits for it on a future.
// Its exit status and output; nothing when it was still running at the
// deadline (a reader stuck in a special file), in which case it has been
// killed. The deadline only bounds a test that would otherwise hang.
std::optional<progrun::Result> result_unless_stuck(const std::function<int()>& body,
                                                   std::chrono::seconds deadline = std::chrono::seconds(30));

} // namespace testsupport
