// Per-module loggers for class-based code. A component asks the registry
// once for the logger of its module name and keeps the reference; lines are
// formatted with fmt ("{}"), prefixed with the module name and a level
// marker, and handed to the log library, whose context of the same name the
// console's "log" command can tune while the program runs.
#pragma once

#include <fmt/core.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct log_ctx;

namespace logging {

class Logger {
    static std::string_view view(fmt::string_view text) { return {text.data(), text.size()}; }

public:
    virtual ~Logger() = default;
    virtual void print_error(std::string_view format, fmt::format_args&& args) const = 0;
    virtual void print_warning(std::string_view format, fmt::format_args&& args) const = 0;
    virtual void print_info(std::string_view format, fmt::format_args&& args) const = 0;
    virtual void print_debug(int level, std::string_view format, fmt::format_args&& args) const = 0;
    virtual bool isDebugEnabled(int level) const = 0;
    virtual const std::string& getModuleName() const = 0;
    virtual int debugLevel() const = 0;
    virtual void enableDebugLevel(int level) = 0;
    virtual void setChangedCallback(std::function<void(Logger&)> callback) = 0;

    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const
    {
        print_error(view(format), fmt::format_args(fmt::make_format_args(args...)));
    }
    template <typename... Args>
    void warning(fmt::format_string<Args...> format, Args&&... args) const
    {
        print_warning(view(format), fmt::format_args(fmt::make_format_args(args...)));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const
    {
        print_info(view(format), fmt::format_args(fmt::make_format_args(args...)));
    }
    template <typename... Args>
    void debug(int level, fmt::format_string<Args...> format, Args&&... args) const
    {
        print_debug(level, view(format), fmt::format_args(fmt::make_format_args(args...)));
    }
};

// A logger on the log context of its module name.
class StreamLogger : public Logger {
public:
    explicit StreamLogger(const std::string& name);
    ~StreamLogger() override;
    StreamLogger(const StreamLogger&) = delete;
    StreamLogger& operator=(const StreamLogger&) = delete;

    void print_error(std::string_view format, fmt::format_args&& args) const override;
    void print_warning(std::string_view format, fmt::format_args&& args) const override;
    void print_info(std::string_view format, fmt::format_args&& args) const override;
    void print_debug(int level, std::string_view format, fmt::format_args&& args) const override;
    bool isDebugEnabled(int level) const override;
    const std::string& getModuleName() const override { return name_; }
    int debugLevel() const override;
    void enableDebugLevel(int level) override;
    void setChangedCallback(std::function<void(Logger&)> callback) override;

private:
    static void loglibLoggerChangedCallback(void* logger);
    void output(int level, fmt::string_view prefix_format, int debug_level, std::string_view format,
                fmt::format_args args) const;

    log_ctx* context_;
    std::string name_;
    std::function<void(Logger&)> changed_;
};

// Writes nothing; for components that want no output.
class NullLogger : public Logger {
public:
    void print_error(std::string_view, fmt::format_args&&) const override {}
    void print_warning(std::string_view, fmt::format_args&&) const override {}
    void print_info(std::string_view, fmt::format_args&&) const override {}
    void print_debug(int, std::string_view, fmt::format_args&&) const override {}
    bool isDebugEnabled(int) const override { return false; }
    const std::string& getModuleName() const override { return name_; }
    int debugLevel() const override { return 0; }
    void enableDebugLevel(int) override {}
    void setChangedCallback(std::function<void(Logger&)>) override {}

private:
    std::string name_;
};

// The logger of exactly `name` (case-sensitive), made on first use; valid
// until cleanupLoggers.
Logger& getLogger(std::string_view name);
Logger& getNullLogger();
std::vector<Logger*> getLoggers();
void cleanupLoggers();

} // namespace logging
