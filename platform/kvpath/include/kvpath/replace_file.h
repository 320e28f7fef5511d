// Rewrites a file whole: the content goes to a temporary file in the same
// directory, is flushed and renamed over the old file, so that a reader or a
// crash never sees it half written.
#pragma once

#include <cstddef>
#include <sys/types.h>

extern "C" {

// `logical` goes through the system root. 0 on success, else the error
// number; nothing is left behind on failure.
int kvpath_replace_file(const char* logical, const char* data, size_t length, mode_t mode);
// The same, the new file given to `group` before it takes the name, so that a
// file only that group may read is never in place with another group.
// (gid_t)-1 keeps the process's group.
int kvpath_replace_file_group(const char* logical, const char* data, size_t length, mode_t mode, gid_t group);
}
