#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "eventlog/eventlog.h"
#include "kvshell/comtarget.h"

extern char** environ;

namespace {

// Characters a shell would give a meaning; a line holding one is refused
// even though no shell ever sees it, so that no caller can come to rely on
// quoting or expansion.
constexpr const char* refused_characters = "\"'$&|;`(),*?\t\n\r";
constexpr size_t max_words = 15;

} // namespace

extern "C" int run_command(const char* line)
{
    if (!line || !*line || strpbrk(line, refused_characters))
        return 0;
    std::vector<std::string> words;
    for (const char* p = line; *p;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        const char* end = strchr(p, ' ');
        const size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
        words.emplace_back(p, length);
        p += length;
    }
    if (words.empty() || words.size() > max_words)
        return 0;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        eventlog("Failed to start %s: %s\n", argv[0], strerror(error));
        return 0;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 0;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}
