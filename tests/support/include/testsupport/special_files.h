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

// A driver attribute every Linux machine has, for readers of attributes: the
// loopback interface's MTU (65536 unless someone changed it). Like every
// sysfs attribute it reports a size of 4096 and is made up as it is read.
inline constexpr const char* REAL_ATTRIBUTE = "/sys/class/net/lo/mtu";

// A link at `logical` to REAL_ATTRIBUTE while the object lives. Whatever was
// there goes first, and the link goes at the end, so that nothing written
// there later (a simulated board's power-on) reaches the machine's own
// attribute; a test only ever reads through it.
class RealAttributeLink {
public:
    RealAttributeLink(const TempSysroot& root, std::string_view logical);
    ~RealAttributeLink();
    RealAttributeLink(const RealAttributeLink&) = delete;
    RealAttributeLink& operator=(const RealAttributeLink&) = delete;

    // The attribute's first line as the machine gives it now.
    std::string value() const;

private:
    std::string path_;
};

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
