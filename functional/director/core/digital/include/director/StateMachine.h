// A machine of named states with its own timers on the director's scheduler.
// Every event, action, transition and timer goes to the director log, so a
// meeting's log reads as the sequence of what the machine did.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "director/Scheduler.h"

namespace director {
class Logger;
}

namespace director::detail {

// Apart from director::State, the state reported to the codec.
namespace machine {

class State {
public:
    explicit State(std::string const& name) : name_(name) {}
    virtual ~State() = default;
    virtual void onEnter() {}
    virtual void onExit() {}
    virtual void onTimer(int /*timerId*/) {}

    std::string getName() const { return name_; }

private:
    std::string name_;
};

class StateMachine {
public:
    StateMachine(Logger& logger, Scheduler& scheduler);
    virtual ~StateMachine();
    StateMachine(StateMachine const&) = delete;
    StateMachine& operator=(StateMachine const&) = delete;

    // Takes ownership; a state filed under a name already present replaces it.
    virtual void addState(State* state);
    virtual void enterState(std::string const& name, std::string const& reason);
    virtual void setTimer(std::chrono::milliseconds duration, int timerId);
    virtual void clearTimer(int timerId);
    virtual bool isTimerSet(int timerId) const;
    virtual void onTimer(int timerId);

    std::string getState() const;
    void clearTimer(int timerId, bool log);
    void logEvent(char const* event);
    void eventComplete();
    void logAction(char const* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    State* currentState() const { return currentState_; }
    Logger& logger() const { return logger_; }

private:
    std::map<std::string, std::unique_ptr<State>> states_;
    State* currentState_ = nullptr;
    std::string currentEvent_;
    Logger& logger_;
    Scheduler& scheduler_;
    std::map<int, std::unique_ptr<Token>> timers_;
};

} // namespace machine

using machine::StateMachine;

} // namespace director::detail
