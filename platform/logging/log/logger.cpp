#include "logging/logger.h"

#include <mutex>
#include <unordered_map>

#include "eventlog/fmt_format.h"
#include "eventlog/peer_lines.h"
#include "kvos/kv_mutex.h"
#include "logging/log.h"

namespace logging {

namespace {

// Log contexts hold at most 79 characters. A longer module name shares the
// context of its first 79 characters rather than getting none, so that no
// line of such a logger can reach a missing context.
std::string context_name(const std::string& name)
{
    return name.substr(0, LOG_CTX_NAME_SIZE - 1);
}

class Loggers {
public:
    kv::mutex lock{"LoggersLock"};
    std::unordered_map<std::string, std::unique_ptr<Logger>> loggers;
    NullLogger null_logger;
};

Loggers loggers;

} // namespace

StreamLogger::StreamLogger(const std::string& name) : context_(Log_getCtx(context_name(name).c_str())), name_(name) {}

StreamLogger::~StreamLogger()
{
    // Looked up again rather than through context_: at exit the log library
    // may already have been destroyed, and then there is nothing to clear.
    Log_setChangedCallback(Log_findCtx(context_name(name_).c_str()), nullptr, nullptr);
}

void StreamLogger::output(int level, fmt::string_view prefix_format, int debug_level, std::string_view format,
                          fmt::format_args args) const
{
    fmt::basic_memory_buffer<char, 500> line;
    fmt::format_to(fmt::appender(line), fmt::runtime(prefix_format), name_, debug_level);
    const size_t prefix = line.size();
    fmt::vformat_to(fmt::appender(line), format, args);
    bool logged = true;
    if (evlog::limitingLines()) {
        // A peer's call writes each kind of line of a module to the log a
        // few times a window, however often it comes.
        std::string key = name_;
        key += '\x1f';
        key.append(format);
        logged = evlog::admitLine(key, std::string_view(line.data(), line.size()), prefix);
    }
    evlog::AdmittedLine admitted;
    loglib_output_message_logged(context_, level, line.data(), static_cast<int>(line.size()), logged);
}

void StreamLogger::print_error(std::string_view format, fmt::format_args&& args) const
{
    output(LOG_LEVEL_ERROR, "{} ERROR: ", 0, format, args);
}

void StreamLogger::print_warning(std::string_view format, fmt::format_args&& args) const
{
    output(LOG_LEVEL_WARNING, "{} W: ", 0, format, args);
}

void StreamLogger::print_info(std::string_view format, fmt::format_args&& args) const
{
    if (Log_infoEnabled(context_))
        output(LOG_LEVEL_INFO, "{} I: ", 0, format, args);
}

void StreamLogger::print_debug(int level, std::string_view format, fmt::format_args&& args) const
{
    if (isDebugEnabled(level))
        output(LOG_LEVEL_DEBUG, "{}[{}]: ", level, format, args);
}

bool StreamLogger::isDebugEnabled(int level) const
{
    return Log_isDebugEnabled(context_, level);
}

int StreamLogger::debugLevel() const
{
    return Log_getDebugLevel(context_);
}

void StreamLogger::enableDebugLevel(int level)
{
    Log_enableDebugLevel(context_, level);
}

void StreamLogger::setChangedCallback(std::function<void(Logger&)> callback)
{
    Log_setChangedCallback(context_, loglibLoggerChangedCallback, this);
    changed_ = std::move(callback);
}

void StreamLogger::loglibLoggerChangedCallback(void* logger)
{
    auto* self = static_cast<StreamLogger*>(logger);
    if (self && self->changed_)
        self->changed_(*self);
}

Logger& getLogger(std::string_view name)
{
    std::lock_guard lock(loggers.lock);
    auto& slot = loggers.loggers[std::string(name)];
    if (!slot)
        slot = std::make_unique<StreamLogger>(std::string(name));
    return *slot;
}

Logger& getNullLogger()
{
    return loggers.null_logger;
}

std::vector<Logger*> getLoggers()
{
    std::lock_guard lock(loggers.lock);
    std::vector<Logger*> all;
    for (auto& [name, logger] : loggers.loggers)
        all.push_back(logger.get());
    return all;
}

void cleanupLoggers()
{
    std::lock_guard lock(loggers.lock);
    loggers.loggers.clear();
}

} // namespace logging
