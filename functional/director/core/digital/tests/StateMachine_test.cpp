#include "director/StateMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../tracking/tests/TrackingTestSupport.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"
#include "director/TimerConfig.h"

namespace director::detail::machine {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A state that records what reaches it and runs a test's action on entry
// or on a timer.
struct ProbeState : State {
    ProbeState(std::string const& name, std::vector<std::string>& trace) : State(name), trace(trace) {}
    void onEnter() override
    {
        trace.push_back("enter " + getName());
        if (enter)
            enter();
    }
    void onExit() override { trace.push_back("exit " + getName()); }
    void onTimer(int id) override
    {
        trace.push_back("timer " + getName() + " " + std::to_string(id));
        if (timer)
            timer(id);
    }
    std::vector<std::string>& trace;
    std::function<void()> enter;
    std::function<void(int)> timer;
};

struct StateMachineTest : ::testing::Test {
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    director::testing::RecordingLogger logger;
    std::vector<std::string> trace;
    StateMachine machine{logger, scheduler};

    ProbeState* add(std::string const& name)
    {
        auto* s = new ProbeState(name, trace);
        machine.addState(s);
        return s;
    }
};

TEST_F(StateMachineTest, TransitionsLogTheEventAndTheReasonAndRunExitThenEnter)
{
    add("NoSpeaker");
    add("SingleSpeaker");
    EXPECT_EQ(machine.getState(), "");
    machine.enterState("NoSpeaker", "");
    machine.logEvent("onActiveSpeaker");
    machine.enterState("SingleSpeaker", "");
    machine.logAction("after %d", 1);
    machine.eventComplete();
    machine.enterState("NoSpeaker", "because");
    EXPECT_EQ(machine.getState(), "NoSpeaker");
    EXPECT_THAT(trace, ElementsAre("enter NoSpeaker", "exit NoSpeaker", "enter SingleSpeaker", "exit SingleSpeaker",
                                   "enter NoSpeaker"));
    EXPECT_THAT(logger.lines,
                ElementsAre("D:[]  -> [NoSpeaker]", "X:[NoSpeaker] onActiveSpeaker",
                            "D:[NoSpeaker] onActiveSpeaker -> [SingleSpeaker]", "D:[SingleSpeaker]  : after 1",
                            "D:[SingleSpeaker]  -> [NoSpeaker] - because"));
}

TEST_F(StateMachineTest, AStateThatHandsOverOnEntryLeavesTheNextOneCurrent)
{
    add("A")->enter = [this] { machine.enterState("B", ""); };
    add("B");
    machine.enterState("A", "");
    EXPECT_EQ(machine.getState(), "B");
    EXPECT_THAT(trace, ElementsAre("enter A", "exit A", "enter B"));
    EXPECT_THAT(logger.lines, ElementsAre("D:[]  -> [A]", "D:[A] onEnter -> [B]"));
}

TEST_F(StateMachineTest, ResettingATimerCancelsTheOldOneAndOnlyTheNewOneFires)
{
    add("S");
    machine.enterState("S", "");
    logger.lines.clear();
    machine.setTimer(3000ms, newFrameLock);
    clock.advance(1000ms);
    machine.setTimer(3000ms, newFrameLock);
    clock.advance(2500ms);
    EXPECT_TRUE(trace.size() == 1);
    clock.advance(600ms);
    EXPECT_THAT(trace, ElementsAre("enter S", "timer S 1"));
    EXPECT_FALSE(machine.isTimerSet(newFrameLock));
    EXPECT_THAT(logger.lines, ElementsAre("D:[S]  : setTimer-newFrameLock 3000ms", "D:[S]  : clearTimer-newFrameLock",
                                          "D:[S]  : setTimer-newFrameLock 3000ms", "X:[S] onTimer(newFrameLock)"));
}

TEST_F(StateMachineTest, ClearingAnIdleTimerIsSilentAndAClearedTimerNeverFires)
{
    add("S");
    machine.enterState("S", "");
    logger.lines.clear();
    machine.clearTimer(jumpCutTransition);
    EXPECT_TRUE(logger.lines.empty());
    machine.setTimer(500ms, stableOverviewInterval);
    machine.clearTimer(stableOverviewInterval);
    clock.advance(1s);
    EXPECT_THAT(trace, ElementsAre("enter S"));
}

TEST_F(StateMachineTest, AHandlerSeesItsTimerUnsetAndMayStartItAgain)
{
    int fired = 0;
    add("S")->timer = [&](int id) {
        EXPECT_FALSE(machine.isTimerSet(id));
        if (++fired < 3)
            machine.setTimer(500ms, id);
    };
    machine.enterState("S", "");
    machine.setTimer(500ms, stableOverviewInterval);
    clock.advance(5s);
    EXPECT_EQ(fired, 3);
}

TEST_F(StateMachineTest, TimersWithoutAStateAndAfterTheMachineIsGoneAreIgnored)
{
    machine.setTimer(100ms, establishShot);
    clock.advance(1s);
    EXPECT_TRUE(trace.empty());
    {
        StateMachine other(logger, scheduler);
        other.addState(new ProbeState("S", trace));
        other.enterState("S", "");
        other.setTimer(100ms, establishShot);
    }
    clock.advance(1s);
    EXPECT_THAT(trace, ElementsAre("enter S"));
}

TEST_F(StateMachineTest, LongActionsAreCut)
{
    add("S");
    machine.enterState("S", "");
    machine.logAction("%s", std::string(600, 'x').c_str());
    EXPECT_EQ(logger.lines.back(), "D:[S]  : " + std::string(511, 'x'));
}

TEST_F(StateMachineTest, EnteringAnUnknownStateIsFatal)
{
    EXPECT_DEATH(machine.enterState("Nowhere", ""), "currentState");
}

} // namespace
} // namespace director::detail::machine
