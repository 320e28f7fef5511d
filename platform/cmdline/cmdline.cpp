#include "cmdline/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Value { none, next, attached };

struct Option {
    const char* text = nullptr; // the entry; the name is its first `length` characters
    size_t length = 0;
    Value value = Value::none;
};

Option describe(const char* entry)
{
    Option o{entry, std::strcspn(entry, " [="), Value::none};
    if (entry[o.length] == ' ' || entry[o.length] == '=')
        o.value = Value::next;
    else if (entry[o.length] == '[')
        o.value = Value::attached;
    return o;
}

bool find(const char* const options[], const char* name, size_t length, Option& found)
{
    for (const char* const* entry = options; entry != nullptr && *entry != nullptr; ++entry) {
        const Option o = describe(*entry);
        if (o.length == length && std::strncmp(o.text, name, length) == 0) {
            found = o;
            return true;
        }
    }
    return false;
}

bool is_number(const char* word)
{
    char* end = nullptr;
    (void)std::strtod(word, &end);
    return end != word && *end == '\0';
}

int unknown(const char* program, const char* word, const char* usage)
{
    std::fprintf(stderr, "%s: unknown option %s\n", program, word);
    std::fputs(usage, stderr);
    return 2;
}

} // namespace

extern "C" int cmdline_check(int argc, char* const argv[], const char* usage, const char* const options[],
                             unsigned flags)
{
    const bool operands_end_options = (flags & CMDLINE_OPERANDS_END_OPTIONS) != 0;
    const bool help_only = (flags & CMDLINE_HELP_ONLY) != 0;
    const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    const char* program = slash != nullptr ? slash + 1 : (argc > 0 ? argv[0] : "");
    Option o;
    const bool own_h = find(options, "-h", 2, o);
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--") == 0)
            break;
        if (std::strcmp(word, "--help") == 0 || (!own_h && std::strcmp(word, "-h") == 0)) {
            std::fputs(usage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (word[0] != '-' || word[1] == '\0' || is_number(word)) {
            if (operands_end_options)
                break;
            continue;
        }
        if (word[1] == '-') {
            const size_t length = std::strcspn(word, "=");
            if (!find(options, word, length, o) || (word[length] == '=' && o.value == Value::none)) {
                if (help_only)
                    continue;
                return unknown(program, word, usage);
            }
            if (o.value == Value::next && word[length] == '\0')
                ++i;
            continue;
        }
        // A group of short options, getopt's way: a value ends the group.
        for (const char* letter = word + 1; *letter != '\0'; ++letter) {
            const char name[3] = {'-', *letter, '\0'};
            if (!find(options, name, 2, o)) {
                if (help_only)
                    break;
                return unknown(program, word, usage);
            }
            if (o.value == Value::attached)
                break;
            if (o.value == Value::next) {
                if (letter[1] == '\0')
                    ++i;
                break;
            }
        }
    }
    return -1;
}
