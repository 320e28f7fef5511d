// Turns std::ostream output into whole lines for a writer function. The
// writer gets each line's length and NUL-terminated text, without the
// newline; without a writer lines are discarded.
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace logging {

class LoggerStreambuf : public std::streambuf {
public:
    using writer_type = std::function<void(int length, const char* text)>;

    LoggerStreambuf();
    void set_writer(const writer_type& writer);

protected:
    int sync() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type ch) override;

private:
    void flush_line();

    std::string line_;
    writer_type writer_;
};

class LoggerStream : public std::ostream {
public:
    LoggerStream();
    // A fresh buffer without a writer: nothing of the source is copied.
    LoggerStream(const LoggerStream&);
    ~LoggerStream() override;
    void set_writer(const LoggerStreambuf::writer_type& writer);

private:
    LoggerStreambuf buffer_;
};

} // namespace logging
