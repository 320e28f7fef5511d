#include "cmdhandler/cmdhandler.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int max_name_words = 5;
constexpr int max_typed_words = 4;
constexpr int max_arguments = 200;
constexpr int max_completion_matches = 16;
const char word_separators[] = "-_";

struct entry {
    char* name;
    char* words[max_name_words + 1];
    int (*func)(const command_arg*);
    char** (*complete)(const cmdhandler*, const char*, int, int);
    void* arg;
    int (*visible)(const command_arg*);
    unsigned flags;
};

int (*default_fn)(const command_arg*) = nullptr;
void* default_data = nullptr;

void* xmalloc(size_t n)
{
    void* p = malloc(n);
    if (!p)
        abort();
    return p;
}

char* xstrdup(const char* s)
{
    char* p = strdup(s);
    if (!p)
        abort();
    return p;
}

void free_tokens(char** tokens, int count)
{
    for (int i = 0; i < count; ++i) {
        free(tokens[i]);
        tokens[i] = nullptr;
    }
}

bool is_visible(const entry* e)
{
    if (!e->visible)
        return true;
    command_arg probe = {nullptr, 0, nullptr, e->arg};
    return e->visible(&probe) != 0;
}

bool word_matches(const char* typed, const char* word, bool exact)
{
    if (exact)
        return strcasecmp(typed, word) == 0;
    size_t typed_len = strlen(typed);
    const char* star = strchr(word, '*');
    if (star && typed_len > static_cast<size_t>(star - word))
        return strncasecmp(typed, word, static_cast<size_t>(star - word)) == 0;
    return typed_len <= strlen(word) && strncasecmp(typed, word, typed_len) == 0;
}

bool entry_matches(const entry* e, char* const* typed, int count)
{
    if (!is_visible(e))
        return false;
    for (int i = 0; i < count; ++i) {
        if (i >= max_name_words || !e->words[i])
            return false;
        if (!word_matches(typed[i], e->words[i], e->flags & CMDHANDLER_EXACT_WORDS))
            return false;
    }
    return true;
}

// Collects up to `max` entries that match the typed command word.
int find_matches(const cmdhandler* ch, char* const* typed, int count, const entry** found, int max);

char** copy_names(const entry* const* entries, int count)
{
    auto** names = static_cast<char**>(xmalloc(sizeof(char*) * static_cast<size_t>(count + 1)));
    for (int i = 0; i < count; ++i)
        names[i] = xstrdup(entries[i]->name);
    names[count] = nullptr;
    return names;
}

// The first word of `line` after leading white space: [*begin, *end).
void first_word(const char* line, const char** begin, const char** end)
{
    const char* p = line;
    while (*p && isspace(static_cast<unsigned char>(*p)))
        ++p;
    *begin = p;
    while (*p && !isspace(static_cast<unsigned char>(*p)))
        ++p;
    *end = p;
}

// Splits the typed command word into its words; negative on failure.
int split_command_word(const char* begin, const char* end, char** words, int max)
{
    size_t len = static_cast<size_t>(end - begin);
    char* word = static_cast<char*>(xmalloc(len + 1));
    memcpy(word, begin, len);
    word[len] = '\0';
    int n = csplit(words, max, word, word_separators, "");
    free(word);
    return n;
}

int run(int (*func)(const command_arg*), void* arg, char** argv, int argc)
{
    command_arg a = {argv, argc, nullptr, arg};
    return func(&a) < 0 ? CMDHANDLER_COMMAND_FAILED : CMDHANDLER_OK;
}

// Runs `func` with the typed command word and the split rest of the line.
int run_split(int (*func)(const command_arg*), void* arg, const char* word_begin, const char* word_end)
{
    char* argv[max_arguments + 1] = {};
    size_t len = static_cast<size_t>(word_end - word_begin);
    argv[0] = static_cast<char*>(xmalloc(len + 1));
    memcpy(argv[0], word_begin, len);
    argv[0][len] = '\0';
    const char* rest = word_end;
    while (*rest && isspace(static_cast<unsigned char>(*rest)))
        ++rest;
    int n = csplit(argv + 1, max_arguments - 1, rest, " \t", "\"");
    if (n < 0) {
        free(argv[0]);
        if (n == -ENOMEM)
            abort();
        return n == -EINVAL ? CMDHANDLER_BAD_SYNTAX : CMDHANDLER_SPLIT_FAILED;
    }
    int result = run(func, arg, argv, n + 1);
    free_tokens(argv, n + 1);
    return result;
}

} // namespace

struct cmdhandler {
    entry* entries[CMDHANDLER_CAPACITY];
    int capacity;
    int count;
};

namespace {

int find_matches(const cmdhandler* ch, char* const* typed, int count, const entry** found, int max)
{
    int n = 0;
    for (int i = 0; i < ch->count && n < max; ++i)
        if (entry_matches(ch->entries[i], typed, count))
            found[n++] = ch->entries[i];
    return n;
}

} // namespace

extern "C" {

cmdhandler* cmdhandler_create(void)
{
    auto* ch = static_cast<cmdhandler*>(xmalloc(sizeof(cmdhandler)));
    memset(ch, 0, sizeof *ch);
    ch->capacity = CMDHANDLER_CAPACITY;
    return ch;
}

void cmdhandler_destroy(cmdhandler* ch)
{
    if (!ch)
        return;
    for (int i = 0; i < ch->count; ++i) {
        entry* e = ch->entries[i];
        free(e->name);
        for (char* w : e->words)
            free(w);
        free(e);
    }
    free(ch);
}

int cmdhandler_addCommand(cmdhandler* ch, const char* name, const command_def* ptr)
{
    assert(ch != NULL);
    assert(name != NULL);
    assert(ptr->func);
    if (ch->count >= ch->capacity)
        return 0;
    char* words[max_name_words + 1] = {};
    int n = csplit(words, max_name_words, name, word_separators, "");
    if (n == -ENOMEM)
        abort();
    if (n <= 0)
        return 0;
    auto* e = static_cast<entry*>(xmalloc(sizeof(entry)));
    e->name = xstrdup(name);
    memcpy(e->words, words, sizeof words);
    e->func = ptr->func;
    e->complete = ptr->complete;
    e->arg = ptr->arg;
    e->visible = ptr->visible;
    e->flags = ptr->flags;
    ch->entries[ch->count++] = e;
    return 1;
}

int cmdhandler_interpret(const cmdhandler* ch, const char* line)
{
    assert(ch != NULL);
    assert(line != NULL);
    const char *begin, *end;
    first_word(line, &begin, &end);
    char* typed[max_typed_words] = {};
    int words = split_command_word(begin, end, typed, max_typed_words);
    if (words == -ENOMEM)
        abort();
    if (words < 0)
        return CMDHANDLER_BAD_SYNTAX;

    const entry* found[2];
    int matches = words > 0 ? find_matches(ch, typed, words, found, 2) : 0;
    free_tokens(typed, words);

    if (matches == 0) {
        if (!default_fn)
            return CMDHANDLER_NOT_FOUND;
        return run_split(default_fn, default_data, begin, end);
    }
    if (matches > 1)
        return CMDHANDLER_AMBIGUOUS;

    const entry* e = found[0];
    if (e->flags & CMDHANDLER_WHOLE_LINE) {
        char* argv[2] = {xstrdup(line), nullptr};
        int result = run(e->func, e->arg, argv, 1);
        free(argv[0]);
        return result;
    }
    return run_split(e->func, e->arg, begin, end);
}

char** cmdhandler_complete(const cmdhandler* cli, const cmdhandler* ch, const char* line, int start, int end)
{
    assert(ch != NULL);
    assert(line != NULL);
    const entry* found[CMDHANDLER_CAPACITY];
    if (*line == '\0') {
        int n = 0;
        for (int i = 0; i < ch->count; ++i)
            if (is_visible(ch->entries[i]))
                found[n++] = ch->entries[i];
        return copy_names(found, n);
    }
    const char *word_begin, *word_end;
    first_word(line, &word_begin, &word_end);
    char* typed[max_typed_words] = {};
    int words = split_command_word(word_begin, word_end, typed, max_typed_words);
    if (words == -ENOMEM)
        abort();
    if (words <= 0)
        return nullptr;
    int n = find_matches(ch, typed, words, found, max_completion_matches);
    free_tokens(typed, words);

    if (start == static_cast<int>(word_begin - line))
        return copy_names(found, n);
    if (n == 0)
        return nullptr;
    if (n == 1)
        return found[0]->complete ? found[0]->complete(cli, line, start, end) : nullptr;
    return copy_names(found, n);
}

int cmdhandler_getCommands(const cmdhandler* ch, const char** names, int max)
{
    assert(ch != NULL);
    int n = 0;
    for (int i = 0; i < ch->count && n < max; ++i)
        if (is_visible(ch->entries[i]))
            names[n++] = ch->entries[i]->name;
    return n;
}

void cmdhandler_set_default_fn(int (*func)(const command_arg*), void* data)
{
    default_fn = func;
    default_data = data;
}

int csplit(char** dest, int destsize, const char* src, const char* delim, const char* quotes)
{
    assert(src);
    assert(delim);
    assert(quotes);
    assert(dest);
    assert(destsize > 0);
    auto is_in = [](const char* set, char c) { return c != '\0' && strchr(set, c) != nullptr; };
    size_t src_len = strlen(src);
    int count = 0;
    const char* p = src;
    while (*p) {
        if (is_in(delim, *p)) {
            ++p;
            continue;
        }
        if (count == destsize) {
            free_tokens(dest, count);
            return -ENOSPC;
        }
        char* token = static_cast<char*>(malloc(src_len + 1));
        if (!token) {
            free_tokens(dest, count);
            return -ENOMEM;
        }
        size_t n = 0;
        char quote = '\0';
        while (*p) {
            char c = *p;
            if (c == '\\') {
                if (p[1])
                    token[n++] = p[1], p += 2;
                else
                    ++p;
                continue;
            }
            if (quote) {
                if (c == quote)
                    quote = '\0';
                else
                    token[n++] = c;
                ++p;
                continue;
            }
            if (is_in(quotes, c)) {
                quote = c;
                ++p;
                continue;
            }
            if (is_in(delim, c))
                break;
            token[n++] = c;
            ++p;
        }
        token[n] = '\0';
        dest[count++] = token;
        if (quote) {
            free_tokens(dest, count);
            return -EINVAL;
        }
    }
    return count;
}

} // extern "C"
