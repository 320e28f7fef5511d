/*
 * Pins down how codecsim::parse_script turns a script into steps and how it reports a bad one. A
 * good script gives one step per command, with its words and line number, and leaves the error
 * empty; a bad line gives no steps at all and one message with the line and the command.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_pairing/codec_script.h"

namespace {

TEST(CodecScript, CommandsAndWaitsAreReadWithTheirLines)
{
    std::string error;
    const auto steps = codecsim::parse_script("# a meeting\n\nwait 1.5\nset_framing main C 5 -2 30 0  # close-up\n"
                                              "check_upgrade 2.0.0 camera-board-3\nupload /tmp/pkg 4096\nquit\n",
                                              error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[0].words, (std::vector<std::string>{"wait", "1.5"}));
    EXPECT_EQ(steps[1].line, 4);
    // The trailing comment is gone, and numbers stay as the text that was written, sign included.
    EXPECT_EQ(steps[1].words, (std::vector<std::string>{"set_framing", "main", "C", "5", "-2", "30", "0"}));
    EXPECT_EQ(steps[4].words, (std::vector<std::string>{"quit"}));
}

// A script that would send something else than its writer meant is refused
// whole, naming the line, before anything is sent.
TEST(CodecScript, ALineThatIsNoCommandRefusesTheScript)
{
    // The first case has a good line before the bad one, and even that step is dropped. The others
    // cover a negative or unreadable number, an unknown choice, a missing or surplus argument, a
    // number too big for 32 bits and a zero size; the space in the download address splits it into
    // two words.
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"start_tracking\nstart_trackin\n", "line 2: unknown command 'start_trackin'"},
        {"wait -1\n", "line 1: wrong arguments for 'wait'"},
        {"wait soon\n", "line 1: wrong arguments for 'wait'"},
        {"set_framing third C 0 0 30 0\n", "line 1: wrong arguments for 'set_framing'"},
        {"set_framing main C 0 0 30\n", "line 1: wrong arguments for 'set_framing'"},
        {"set_local_mute yes\n", "line 1: wrong arguments for 'set_local_mute'"},
        {"set_call_state 99999999999\n", "line 1: wrong arguments for 'set_call_state'"},
        {"upload /tmp/pkg 0\n", "line 1: wrong arguments for 'upload'"},
        {"start_download http://a user\n", "line 1: wrong arguments for 'start_download'"},
        {"request_status now\n", "line 1: wrong arguments for 'request_status'"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(codecsim::parse_script(c.script, error).empty()) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

} // namespace
