// settingslint: refuses a settings file that a shell could not read as plain
// assignments. A faulty line aborts, so that no calling script can miss it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmdline/cmdline.h"
#include "settingslint/verify_config_line.h"

int main(int argc, char** argv)
{
    const std::string usage = std::string("usage: ") + argv[0] + " <filename>\n";
    if (const int status = cmdline_check(argc, argv, usage.c_str(), nullptr, 0); status >= 0)
        return status;
    if (argc < 2) {
        std::fputs(usage.c_str(), stderr);
        return 1;
    }
    const char* name = argv[1];
    FILE* f = std::fopen(name, "r");
    if (f == nullptr)
        return 1;

    char* line = nullptr;
    size_t cap = 0;
    ssize_t len;
    while ((len = getline(&line, &cap, f)) >= 0) {
        std::string_view text(line, size_t(len));
        if (text.ends_with('\n'))
            text.remove_suffix(1);
        if (!verify_config_line(text)) {
            // Written as read, NUL bytes included.
            std::fprintf(stderr, "settingslint: %s has a faulty line: ", name);
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fputc('\n', stderr);
            std::abort();
        }
    }
    // A file that could not be read to its end was never fully checked.
    const bool read_error = std::ferror(f) != 0;
    std::free(line);
    std::fclose(f);
    return read_error ? 1 : 0;
}
