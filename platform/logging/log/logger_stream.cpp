/*
 * Collects stream output in line_ until a newline or a flush, then hands the text to the writer
 * and empties line_. Each LoggerStream owns its buffer, so two streams never mix their lines.
 */
#include "logging/logger_stream.h"

namespace logging {

LoggerStreambuf::LoggerStreambuf()
{
    line_.reserve(160);
}

void LoggerStreambuf::set_writer(const writer_type& writer)
{
    writer_ = writer;
}

void LoggerStreambuf::flush_line()
{
    if (writer_)
        writer_(static_cast<int>(line_.size()), line_.c_str());
    line_.clear();
}

LoggerStreambuf::int_type LoggerStreambuf::overflow(int_type ch)
{
    if (ch == '\n' || traits_type::eq_int_type(ch, traits_type::eof()))
        flush_line();
    else
        line_.push_back(traits_type::to_char_type(ch));
    return ch;
}

std::streamsize LoggerStreambuf::xsputn(const char* s, std::streamsize n)
{
    std::streamsize start = 0;
    for (std::streamsize i = 0; i < n; ++i) {
        if (s[i] == '\n') {
            line_.append(s + start, static_cast<size_t>(i - start));
            // Hands the line out even when it is empty: "a\n\n" gives "a" and then "".
            overflow('\n');
            start = i + 1;
        }
    }
    line_.append(s + start, static_cast<size_t>(n - start));
    return n;
}

int LoggerStreambuf::sync()
{
    // A flush right after a newline must not produce an extra empty line.
    if (!line_.empty())
        flush_line();
    return 0;
}

LoggerStream::LoggerStream() : std::ostream(&buffer_) {}

LoggerStream::LoggerStream(const LoggerStream&) : std::basic_ios<char>(), std::ostream(&buffer_) {}

LoggerStream::~LoggerStream()
{
    // Hands over an unfinished last line while buffer_ still exists.
    buffer_.pubsync();
}

void LoggerStream::set_writer(const LoggerStreambuf::writer_type& writer)
{
    buffer_.set_writer(writer);
}

} // namespace logging
