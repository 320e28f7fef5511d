#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "comcore/com.h"
#include "comcore/console_number.h"
#include "comcore/console_output.h"
#include "kvpath/sysroot.h"
#include "kvshell/commands.h"
#include "kvshell/comtarget.h"

namespace {

constexpr const char* archive_base = "log";
constexpr int archive_ring = 10;
constexpr size_t text_probe = 256;
constexpr size_t copy_block = 1024;

std::string current_logs;  // logical
std::string archived_logs; // logical

const char* const usage_text =
    "\nusage:\nshowlog [n] - List available logs\nshowlog logname|* [n] - Show specific log or all logs\n\nn - select "
    "archived log instead of current log, where n=1\n    is the most recent archived log\n";

struct archive {
    unsigned number;
    time_t modified;
};

// Tab, line ends, printable ASCII and well-formed UTF-8; a sequence cut off
// at the end of the probe counts as well formed.
bool looks_like_text(const unsigned char* data, size_t length)
{
    for (size_t i = 0; i < length;) {
        const unsigned char c = data[i];
        size_t follow = 0;
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7f))
            follow = 0;
        else if (c >= 0xC0 && c <= 0xDF)
            follow = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            follow = 2;
        else if (c >= 0xF0 && c <= 0xF7)
            follow = 3;
        else
            return false;
        for (size_t k = 1; k <= follow && i + k < length; ++k)
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
        i += 1 + follow;
    }
    return true;
}

// The file (physical path) inside `root` (physical, resolved) as an open
// regular text file, or -1. Links are not followed out of the directory.
int open_text_file(const std::string& root, const std::string& path, off_t* size)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved) || strncmp(resolved, root.c_str(), root.size()) != 0 ||
        resolved[root.size()] != '/')
        return -1;
    const int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info;
    unsigned char probe[text_probe];
    ssize_t got = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        got = pread(fd, probe, sizeof probe, 0);
    if (got < 0 || !looks_like_text(probe, static_cast<size_t>(got))) {
        close(fd);
        return -1;
    }
    if (size)
        *size = info.st_size;
    return fd;
}

std::string resolved_directory(const std::string& physical)
{
    char resolved[PATH_MAX];
    return realpath(physical.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::vector<std::string> sorted_entries(const std::string& directory, console_output* co, const std::string& shown)
{
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        con_out(co, "Unable to scan '%s'\n", shown.c_str());
        return names;
    }
    while (dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The text files of a directory and of its direct subdirectories, as names
// relative to it. Links are neither listed nor followed.
std::vector<std::string> text_files(const std::string& root, console_output* co, const std::string& shown)
{
    std::vector<std::string> files;
    const std::string resolved = resolved_directory(root);
    for (const std::string& name : sorted_entries(root, co, shown)) {
        struct stat info;
        const std::string path = root + "/" + name;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISREG(info.st_mode)) {
            const int fd = open_text_file(resolved, path, nullptr);
            if (fd >= 0) {
                files.push_back(name);
                close(fd);
            }
        } else if (S_ISDIR(info.st_mode)) {
            for (const std::string& inner : sorted_entries(path, co, shown + "/" + name)) {
                const std::string inner_path = path + "/" + inner;
                if (lstat(inner_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                    continue;
                const int fd = open_text_file(resolved, inner_path, nullptr);
                if (fd >= 0) {
                    files.push_back(name + "/" + inner);
                    close(fd);
                }
            }
        }
    }
    return files;
}

void list_files(console_output* co, const std::string& root, const std::string& shown)
{
    const std::string resolved = resolved_directory(root);
    const std::vector<std::string> files = text_files(root, co, shown);
    for (const std::string& name : files) {
        struct stat info;
        if (lstat((root + "/" + name).c_str(), &info) == 0)
            con_out(co, "%s (%u bytes)\n", name.c_str(), static_cast<unsigned>(info.st_size));
    }
    if (files.empty())
        con_puts(co, "None available\n");
}

// A name from the user stays inside the directory.
bool acceptable_name(const char* name)
{
    if (*name == '\0' || *name == '/')
        return false;
    for (const char* p = name; *p;) {
        const char* end = strchr(p, '/');
        const size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
        if (length == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p += length;
        if (*p == '/')
            ++p;
    }
    return true;
}

bool show_file(console_output* co, const std::string& root, const char* name)
{
    if (!acceptable_name(name))
        return false;
    const int fd = open_text_file(resolved_directory(root), root + "/" + name, nullptr);
    if (fd < 0)
        return false;
    con_out(co, "\n----- %s -----\n\n", name);
    char block[copy_block];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got > 0)
            con_write(co, block, static_cast<unsigned>(got));
        if (got < static_cast<ssize_t>(sizeof block))
            break;
    }
    close(fd);
    con_puts(co, "\n");
    return true;
}

int show(console_output* co, const std::string& root, const char* name)
{
    if (strcmp(name, "*") != 0)
        return show_file(co, root, name) ? COM_RESULT_OK : COM_RESULT_FAILED;
    for (const std::string& file : text_files(root, co, root))
        show_file(co, root, file.c_str());
    return COM_RESULT_OK;
}

std::string archive_path(unsigned number)
{
    return kvpath::sysroot_path(archived_logs) + "/" + archive_base + "." + std::to_string(number) + ".tar.gz";
}

// Newest first, from the number the link's target names.
std::vector<archive> archives()
{
    std::vector<archive> list;
    const std::string link = kvpath::sysroot_path(archived_logs) + "/" + archive_base + ".tar.gz";
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return list;
    target[length] = '\0';
    const std::string text(target);
    const std::string suffix = ".tar.gz";
    if (text.size() < suffix.size() + 2 || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return list;
    const std::string stem = text.substr(0, text.size() - suffix.size());
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot + 2 != stem.size() || !isdigit(static_cast<unsigned char>(stem[dot + 1])))
        return list;
    int number = stem[dot + 1] - '0';
    for (int i = 0; i < archive_ring; ++i) {
        struct stat info;
        if (lstat(archive_path(static_cast<unsigned>(number)).c_str(), &info) == 0)
            list.push_back({static_cast<unsigned>(number), info.st_mtime});
        number = number == 0 ? archive_ring - 1 : number - 1;
    }
    return list;
}

void list_all(console_output* co)
{
    con_puts(co, "\nCurrent logs:\n\n");
    list_files(co, kvpath::sysroot_path(current_logs), current_logs);
    con_puts(co, "\nArchived logs:\n\n");
    const std::vector<archive> list = archives();
    for (size_t i = 0; i < list.size(); ++i) {
        char when[64];
        tm local{};
        if (!localtime_r(&list[i].modified, &local) || strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local) == 0)
            snprintf(when, sizeof when, "?");
        con_out(co, "%-2zu [%s]\n", i + 1, when);
    }
    if (list.empty())
        con_puts(co, "None available\n");
}

bool is_number(const char* text)
{
    if (!*text)
        return false;
    for (const char* p = text; *p; ++p)
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// Unpacks archive n (1 newest) into scratch/log; the archive's number in the
// ring, or -1.
int unpack(console_output* co, const std::string& scratch, const char* choice)
{
    const std::vector<archive> list = archives();
    const std::optional<long> n = console::parse_integer(choice, 1, static_cast<long>(list.size()));
    if (!n) {
        con_puts(co, "\nNo such archive number\n");
        return -1;
    }
    const unsigned number = list[static_cast<size_t>(*n - 1)].number;
    struct stat info;
    const std::string path = archive_path(number);
    std::string line = "tar -C " + scratch + " -zxf " + path;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || run_command(line.c_str()) != 1) {
        con_puts(co, "\nUnable to access log archive\n");
        return -1;
    }
    return static_cast<int>(number);
}

} // namespace

extern "C" {

void com_showlog_init(const char* log_directory, const char* archive_directory)
{
    current_logs = log_directory;
    archived_logs = archive_directory;
}

int com_showlog(const command_arg* arg)
{
    com_session* session = comtarget_session(arg);
    console_output* co = com_getco(session);
    if (current_logs.empty() || archived_logs.empty()) {
        con_puts(co, "\nNot properly initialized\n");
        return COM_RESULT_FAILED;
    }
    if (com_isHelp(arg->argc, arg->argv)) {
        con_puts(co, usage_text);
        return COM_RESULT_USAGE;
    }
    if (arg->argc > 3 || (arg->argc == 3 && !is_number(arg->argv[2]))) {
        con_puts(co, usage_text);
        return COM_RESULT_FAILED;
    }
    std::string scratch = kvpath::sysroot_path("/tmp/logXXXXXX");
    if (!mkdtemp(scratch.data()))
        return COM_RESULT_FAILED;
    int result = COM_RESULT_OK;
    if (arg->argc == 1) {
        list_all(co);
    } else {
        const char* choice = arg->argc == 3 ? arg->argv[2] : is_number(arg->argv[1]) ? arg->argv[1] : nullptr;
        std::string root = kvpath::sysroot_path(current_logs);
        if (choice) {
            const int number = unpack(co, scratch, choice);
            root = scratch + "/" + archive_base;
            if (number < 0) {
                result = COM_RESULT_FAILED;
            } else if (arg->argc == 2) {
                con_out(co, "\nArchive %ld logs:\n\n", console::parse_integer(choice).value_or(0));
                list_files(co, root, "archive");
            } else {
                result = show(co, root, arg->argv[1]);
            }
            const std::string remove = "rm -rf " + root;
            run_command(remove.c_str());
        } else {
            result = show(co, root, arg->argv[1]);
        }
    }
    const std::string remove = "rm -rf " + scratch;
    run_command(remove.c_str());
    return result;
}

} // extern "C"
