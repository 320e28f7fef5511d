// Command tables: registered console commands, matched word by word against
// what was typed (abbreviations allowed), with the rest of the line split
// into arguments, quotes and backslash escapes honoured.
#pragma once

struct cmdhandler;

// What every command receives.
struct command_arg {
    char** argv;    // null-terminated; argv[0] is the command word as typed
    int argc;       // including argv[0]
    void* reserved; // never set by the table
    void* arg;      // the argument registered with the command
};

// Every typed word must equal the name's word instead of being a prefix.
#define CMDHANDLER_EXACT_WORDS 0x1u
// The command receives the whole input line, unsplit, as argv[0].
#define CMDHANDLER_WHOLE_LINE 0x8u

struct command_def {
    int (*func)(const command_arg*); // negative result: failure
    // Asked before matching, listing or completing (argv null, argc 0);
    // 0 hides the command. May be null.
    int (*visible)(const command_arg*);
    // Completes an argument of the command; may be null.
    char** (*complete)(const cmdhandler* cli, const char* line, int start, int end);
    void* arg;
    unsigned flags;
};

// Results of cmdhandler_interpret.
#define CMDHANDLER_OK 1
#define CMDHANDLER_SPLIT_FAILED (-1)
#define CMDHANDLER_NOT_FOUND (-3)
#define CMDHANDLER_COMMAND_FAILED (-4)
#define CMDHANDLER_AMBIGUOUS (-7)
#define CMDHANDLER_BAD_SYNTAX (-8)

#define CMDHANDLER_CAPACITY 1024

extern "C" {

cmdhandler* cmdhandler_create(void);
void cmdhandler_destroy(cmdhandler* ch);
// 1 when added; 0 when the name has no word or more than 5 words, or the
// table is full.
int cmdhandler_addCommand(cmdhandler* ch, const char* name, const command_def* ptr);
// Runs one input line; one of the CMDHANDLER_ results.
int cmdhandler_interpret(const cmdhandler* ch, const char* line);
// A null-terminated array of newly allocated strings (the caller frees the
// strings and the array), or null. `start`..`end` is the word being completed.
char** cmdhandler_complete(const cmdhandler* cli, const cmdhandler* ch, const char* line, int start, int end);
// Names of the visible commands in registration order, at most `max`.
int cmdhandler_getCommands(const cmdhandler* ch, const char** names, int max);
// Process-wide: runs for a command word that no entry of a table matches.
void cmdhandler_set_default_fn(int (*func)(const command_arg*), void* data);

// Splits `src` into at most `destsize` newly allocated tokens; returns their
// count, or -28 (too many), -22 (open quotation), -12 (out of memory) with
// nothing left allocated.
int csplit(char** dest, int destsize, const char* src, const char* delim, const char* quotes);
}
