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
// after "--" is. With `operands_end_options`, the first word that is not an
// option ends the scan (its words are the program's own).
// Returns -1 when the program goes on, otherwise its exit status: 0 after the
// usage on standard output for help, 2 after a one-line error and the usage
// on standard error for an unknown option.
int cmdline_check(int argc, char* const argv[], const char* usage, const char* const options[],
                  int operands_end_options);

#ifdef __cplusplus
}
#endif
