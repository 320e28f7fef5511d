#include "director/StateMachine.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "director/Logger.h"
#include "director/TimerConfig.h"

namespace director::detail::machine {

namespace {

char const* timerName(int timerId)
{
    return timerConfig.getname(static_cast<director::timerId>(timerId));
}

} // namespace

StateMachine::StateMachine(Logger& logger, Scheduler& scheduler) : logger_(logger), scheduler_(scheduler) {}

StateMachine::~StateMachine()
{
    // Pending timers call back into this machine: take them back first.
    for (auto& [id, token] : timers_)
        scheduler_.cancel_event(*token);
    timers_.clear();
}

void StateMachine::addState(State* state)
{
    std::unique_ptr<State> owned(state);
    std::string name = owned->getName();
    states_[name] = std::move(owned);
}

std::string StateMachine::getState() const
{
    return currentState_ ? currentState_->getName() : std::string();
}

void StateMachine::enterState(std::string const& name, std::string const& reason)
{
    std::string const oldName = getState();
    if (currentState_)
        currentState_->onExit();
    auto it = states_.find(name);
    currentState_ = it == states_.end() ? nullptr : it->second.get();
    if (!currentState_) {
        std::fprintf(stderr, "Assertion failed: currentState\n");
        std::abort();
    }
    std::string const sep = reason.empty() ? "" : " - ";
    logger_.print_debug("[{}] {} -> [{}]{}{}",
                        fmt::format_args(fmt::make_format_args(oldName, currentEvent_, name, sep, reason)));
    currentEvent_ = "onEnter";
    currentState_->onEnter();
    currentEvent_.clear();
}

void StateMachine::setTimer(std::chrono::milliseconds duration, int timerId)
{
    clearTimer(timerId);
    std::string const state = getState();
    std::string const name = timerName(timerId);
    logger_.print_debug("[{}] {} : setTimer-{} {}",
                        fmt::format_args(fmt::make_format_args(state, currentEvent_, name, duration)));
    timers_[timerId] =
        scheduler_.schedule_cancelable([this, timerId] { onTimer(timerId); }, std::chrono::nanoseconds(duration));
}

void StateMachine::clearTimer(int timerId)
{
    clearTimer(timerId, true);
}

void StateMachine::clearTimer(int timerId, bool log)
{
    auto it = timers_.find(timerId);
    if (it == timers_.end())
        return;
    if (log) {
        std::string const state = getState();
        std::string const name = timerName(timerId);
        logger_.print_debug("[{}] {} : clearTimer-{}",
                            fmt::format_args(fmt::make_format_args(state, currentEvent_, name)));
    }
    scheduler_.cancel_event(*it->second);
    timers_.erase(it);
}

bool StateMachine::isTimerSet(int timerId) const
{
    return timers_.count(timerId) != 0;
}

void StateMachine::onTimer(int timerId)
{
    if (!currentState_)
        return;
    clearTimer(timerId, false);
    currentEvent_ = std::string("onTimer(") + timerName(timerId) + ")";
    std::string const state = getState();
    logger_.print_internal("[{}] {}", fmt::format_args(fmt::make_format_args(state, currentEvent_)));
    currentState_->onTimer(timerId);
    currentEvent_.clear();
}

void StateMachine::logEvent(char const* event)
{
    currentEvent_ = event;
    std::string const state = getState();
    logger_.print_internal("[{}] {}", fmt::format_args(fmt::make_format_args(state, currentEvent_)));
}

void StateMachine::eventComplete()
{
    currentEvent_.clear();
}

void StateMachine::logAction(char const* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string const state = getState();
    std::string const action = text;
    logger_.print_debug("[{}] {} : {}", fmt::format_args(fmt::make_format_args(state, currentEvent_, action)));
}

} // namespace director::detail::machine
