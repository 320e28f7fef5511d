#include "focus_korvane/focus_offset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "eventlog/eventlog.h"
#include "kvos/kv_mutex.h"
#include "kvpath/regular_file.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"

const char* const CONFIG_FOLDER = "/config/sysconfig";
const char* const OFFSETS_CONFIG_FILE = "focusoffset";

namespace {

constexpr size_t MAX_ENTRIES = 100;

kv::mutex& fileLock()
{
    static kv::mutex lock("FocusOffsetAnalyzerFile");
    return lock;
}

std::string logicalPath()
{
    return std::string(CONFIG_FOLDER) + "/" + OFFSETS_CONFIG_FILE;
}

const date::time_zone* zone()
{
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return date::locate_zone("UTC");
    }
}

bool isGood(const FocusOffsetEntry& e)
{
    return e.light == "Good" && e.iris <= 49;
}

std::vector<FocusOffsetEntry> goodSamples(const std::vector<FocusOffsetEntry>& entries)
{
    std::vector<FocusOffsetEntry> good;
    for (const FocusOffsetEntry& e : entries)
        if (isGood(e))
            good.push_back(e);
    return good;
}

float findMostCommonOffset(const std::vector<int>& values)
{
    std::map<int, int> counts;
    for (int v : values)
        ++counts[v];
    int best = 0;
    int bestCount = 0;
    // Ascending keys: a tie keeps the smallest value.
    for (const auto& [value, count] : counts)
        if (count > bestCount) {
            best = value;
            bestCount = count;
        }
    return static_cast<float>(best);
}

std::pair<float, float> mostCommonOffsets(const std::vector<FocusOffsetEntry>& entries)
{
    std::vector<int> cl;
    std::vector<int> cr;
    for (const FocusOffsetEntry& e : entries) {
        cl.push_back(static_cast<int>(e.CL));
        cr.push_back(static_cast<int>(e.CR));
    }
    return {findMostCommonOffset(cl), findMostCommonOffset(cr)};
}

// Opens the file for the length of one analyser call.
struct OpenFile {
    FILE* fp = focus_offset_open_file();
    ~OpenFile()
    {
        if (fp)
            ::fclose(fp);
    }
};

} // namespace

std::string focus_offset_generate_time_stamp(std::chrono::system_clock::time_point t)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    return date::format("%F %T", date::make_zoned(zone(), seconds));
}

const char* yearfmt()
{
    return "%Y-%m-%d %H:%M:%S";
}

FILE* focus_offset_open_file()
{
    struct stat st {};
    if (::stat(kvpath::sysroot_path(CONFIG_FOLDER).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    const std::string logical = logicalPath();
    if (FILE* fp = kvpath_fopen_regular(logical.c_str()))
        return fp;
    // Only a missing file is made anew: a FIFO or a link in its place is left
    // alone and the file counts as empty.
    if (errno != ENOENT)
        return nullptr;
    // O_EXCL is what keeps a dangling link at the name from being followed:
    // the camera runs as root and would create the link's target wherever it
    // points.
    const int fd = ::open(kvpath::sysroot_path(logical).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno != EEXIST)
            return nullptr;
        // Another made it meanwhile: that one is read, if it is a file.
        if (FILE* fp = kvpath_fopen_regular(logical.c_str()))
            return fp;
        if (errno == ENOENT)
            eventlog("Refusing %s: a link to a missing file\n", logical.c_str());
        return nullptr;
    }
    FILE* fp = ::fdopen(fd, "r+");
    if (!fp)
        ::close(fd);
    return fp;
}

std::string focus_offset_entry_line(const FocusOffsetEntry& e)
{
    return fmt::format("CL: {:5.1f}, CR: {:5.1f}, iris: {:3}, gain: {:5.1f}, quality: {:4.3}, light: {:>4}, time: {}\n",
                       e.CL, e.CR, e.iris, e.gain, e.quality, e.light, e.time);
}

int focus_offset_entry_add(const FocusOffsetEntry& entry, FILE* file)
{
    std::vector<FocusOffsetEntry> entries = focus_offset_entries_get(file);
    entries.push_back(entry);
    if (entries.size() > MAX_ENTRIES)
        entries.erase(entries.begin(), entries.end() - MAX_ENTRIES);
    std::string text;
    for (const FocusOffsetEntry& e : entries)
        text += focus_offset_entry_line(e);
    // A new file renamed over the old: a crash mid-write never loses the
    // history.
    const std::string path = logicalPath();
    const int error = kvpath_replace_file(path.c_str(), text.data(), text.size(), 0644);
    if (error != 0)
        eventlog("focus offsets: cannot write %s: %s\n", path.c_str(), std::strerror(error));
    return error;
}

void focus_offset_analyzer_add_offset(FocusOffsetEntry entry)
{
    std::lock_guard lock(fileLock());
    OpenFile file;
    if (file.fp)
        focus_offset_entry_add(entry, file.fp);
}

std::pair<float, float> focus_offset_analyzer_get_offset()
{
    std::lock_guard lock(fileLock());
    OpenFile file;
    const std::vector<FocusOffsetEntry> entries = focus_offset_entries_get(file.fp);
    if (entries.empty())
        return {0.0f, 0.0f};
    const std::vector<FocusOffsetEntry> good = goodSamples(entries);
    return mostCommonOffsets(good.empty() ? entries : good);
}

bool focus_offset_analyzer_need_new_offset()
{
    std::lock_guard lock(fileLock());
    OpenFile file;
    if (file.fp)
        ::rewind(file.fp);
    const std::vector<FocusOffsetEntry> good = goodSamples(focus_offset_entries_get(file.fp));
    if (good.empty())
        return true;
    std::istringstream in(good.back().time);
    date::local_seconds stamp;
    in >> date::parse(yearfmt(), stamp);
    if (in.fail())
        return false;
    const auto instant = zone()->to_sys(stamp, date::choose::earliest);
    return std::chrono::system_clock::now() - instant > std::chrono::seconds(86400);
}
