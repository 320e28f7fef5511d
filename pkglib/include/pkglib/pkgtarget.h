// Is a package meant for this board? The board names itself through the
// board-identification command `pcb`; the package lists the boards it
// supports in "/target.lst". Both package tools use this one rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct pkg_instance;

// The command that prints the board's target on its first line: the
// environment variable KV_PCB_COMMAND when set and not empty, else "pcb"
// (looked up in PATH). It is run with no shell and no arguments.
const char* pkg2PcbCommand();

// Which line ends pkg2ReadBoardTarget takes off the end of the target.
enum class TargetTrim { CrLf, Lf };

// Runs the board-identification command and takes the first line of its
// output (at most size - 1 characters, the line ends of `trim` removed from
// the end but never the first character). False after a message when the
// command cannot be run, fails, or prints nothing: a board that cannot say
// what it is accepts no package.
bool pkg2ReadBoardTarget(char* target, size_t size, TargetTrim trim = TargetTrim::CrLf);

// The target-list rule of extraction, fed one byte at a time: the target must equal the
// first blank-separated word of a line that is not a comment ("#").
class TargetMatcher {
public:
    explicit TargetMatcher(const char* target);
    void feed(uint8_t byte);
    void feed(const uint8_t* data, size_t length);
    // The verdict once the whole list has been fed.
    bool finish();
    bool matched() const { return state_ == State::Matched; }

private:
    enum class State { LineStart, Comparing, Decide, SkipLine, Matched };
    const char* target_;
    size_t targetlen_;
    size_t pos_ = 0;
    State state_ = State::LineStart;
};

// The rule on the instance's extracted target list (`targetfile`).
bool pkg2TargetCheck(pkg_instance* instance, const char* target);
