#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "camcore/startup.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

constexpr const char* no_tracing = "/config/sysconfig/no_tracing";
constexpr const char* do_tracing = "/config/sysconfig/do_tracing";

bool is_fifo(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// What start-up finds at the markers' names: the marker it makes for the
// trace buffer's opening is gone afterwards, and whatever else is there stays
// as it was and is never waited on.
TEST(TracingMarker, IsRemovedAgainAndWhatIsFoundAtItsNameIsLeftAlone)
{
    struct Case {
        const char* what;
        std::function<void(const testsupport::TempSysroot&)> make;
        bool fifo_stays;
        bool marker_stays;
    };
    const Case cases[] = {
        {"neither marker", [](auto&) {}, false, false},
        {"a FIFO at the marker's name", [](auto& root) { testsupport::make_fifo(root, do_tracing); }, true, false},
        {"the marker left by someone", [](auto& root) { root.write(do_tracing, ""); }, false, true},
        {"tracing switched off", [](auto& root) { root.write(no_tracing, ""); }, false, false},
    };
    for (const Case& c : cases) {
        testsupport::TempSysroot root;
        root.mkdir("/config/sysconfig");
        c.make(root);
        const auto run = testsupport::result_unless_stuck([] {
            handle_tracing_markers();
            return 0;
        });
        ASSERT_TRUE(run.has_value()) << c.what << ": start-up waited on the marker's name";
        EXPECT_EQ(is_fifo(root.path(do_tracing)), c.fifo_stays) << c.what;
        EXPECT_EQ(root.exists(do_tracing) && !is_fifo(root.path(do_tracing)), c.marker_stays) << c.what;
    }
}

// A FIFO that appears at the name while start-up looks at the markers: the
// create is the only look at the marker's name, so there is no moment in
// which a FIFO put there is opened and waited on.
TEST(TracingMarker, AFifoPutThereMeanwhileIsNotWaitedOn)
{
    testsupport::TempSysroot root;
    root.mkdir("/config/sysconfig");
    const std::string path = root.path(do_tracing);
    const auto run = testsupport::result_unless_stuck([&path] {
        std::atomic<bool> done{false};
        std::thread planter([&] {
            while (!done) {
                mkfifo(path.c_str(), 0644);
                unlink(path.c_str());
            }
        });
        for (int i = 0; i < 20000; ++i)
            handle_tracing_markers();
        done = true;
        planter.join();
        return 0;
    });
    ASSERT_TRUE(run.has_value()) << "start-up waited on a FIFO put at the marker's name";
    EXPECT_EQ(run->exit_status, 0);
}

} // namespace
