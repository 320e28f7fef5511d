// The first look at a program's command line, before it touches anything:
// "--help" (and "-h" where the program has no -h of its own) and options the
// program does not know are answered here with its usage.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Scans the command line once. `usage` is the program's usage text (its
// first line begins "usage:"); `options` is a null-terminated list of the
// options the program knows, each written as it is given: "-v" or "--quiet"
// alone, "-p FILE" or "--port N" for one that takes the next word (or, when
// short, the rest of its word, or "=VALUE" when long), "-e[N]" for a short
// option whose value may only follow in the same word. Short options may be
// grouped ("-cf"); "-" alone and negative numbers are not options; nothing
// after "--" is.
// Returns -1 when the program goes on, otherwise its exit status: 0 after the
// usage on standard output for help, 2 after a one-line error and the usage
// on standard error for an unknown option.
int cmdline_check(int argc, char* const argv[], const char* usage, const char* const options[], unsigned flags);

enum {
    // The first word that is not an option ends the scan: the words from
    // there on are the program's own.
    CMDLINE_OPERANDS_END_OPTIONS = 1u << 0,
    // Only help is answered here: the program's own parser refuses unknown
    // options, in its own words, before it acts on any.
    CMDLINE_HELP_ONLY = 1u << 1,
};

#ifdef __cplusplus
}
#endif
