// abort-logger: leaves a reason in the crash reporter's log, then aborts so
// that the calling script also leaves an abnormal end behind.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "cmdline/cmdline.h"
#include "kvpath/sysroot.h"

namespace {

const char kCrashLog[] = "/var/log/crashwatch.log";

// The log is read line by line; a caller's text must not be able to end its
// line early or add lines of its own.
std::string escape_controls(const char* text)
{
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // The message is free text: only a first word that asks for help or
    // looks like an option is taken for one.
    static const char usage[] = "usage: abort-logger [message]\n";
    if (const int status = cmdline_check(argc, argv, usage, nullptr, CMDLINE_OPERANDS_END_OPTIONS); status >= 0)
        return status;
    if (argc > 1) {
        umask(2);
        const std::string path = kvpath::sysroot_path(kCrashLog);
        if (FILE* log = std::fopen(path.c_str(), "a+")) {
            std::fprintf(log, "%s: %s\n", escape_controls(argv[0]).c_str(), escape_controls(argv[1]).c_str());
            std::fclose(log);
        }
    }
    std::abort();
}
