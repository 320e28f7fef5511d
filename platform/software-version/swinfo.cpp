/*
 * Reads the revision and version files into static buffers and hands out pointers to the texts
 * made from them. Reading parses the version line with one regular expression, checks the leading
 * letters against the product and then builds the date and version texts; a failure at any step
 * ends in eventlog_die. The buffers have no lock, so reading and resetting must not overlap with
 * the getters. Before a read and after a reset the texts are empty.
 */
#include "software-version/swinfo.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/regex.hpp>

#include "eventlog/jn_eventlog.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace {

swinfo_version_data record;
// Room for the 80 characters that the fscanf width allows, and the terminator.
char vctag[81];
char date_text[40];
char version_text[256];

// In "s12-7.1.3.b5" the groups give letters "s12-", numbers 7, 1 and 3, and build "b5". Groups 8
// and 10 only wrap the optional time and user with their separators, so the parser takes 9 and 11.
// Adding a group shifts these numbers.
const char version_pattern[] = "(s[0-9]+-|[A-Za-z]+)([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([^ ]+) +([a-f0-9]+) +"
                               "([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])([-T ]([0-9][0-9]:[0-9][0-9]:[0-9][0-9]))?"
                               "( ([a-zA-Z0-9_.-]+))?";

// Text that does not fit is refused, not cut: a char[16] takes at most 15 characters. An optional
// group that did not take part has length 0 and gives an empty field.
template <size_t N>
bool copy_group(char (&field)[N], const boost::csub_match& group)
{
    if (group.length() > static_cast<std::ptrdiff_t>(N - 1))
        return false;
    std::string text = group.str();
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

// The pattern lets only digits through, so just the upper bound needs checking. 2147483648 exceeds
// INT_MAX where long is wider, and errno catches what overflows long itself.
bool to_int(int& out, const boost::csub_match& group)
{
    errno = 0;
    long value = std::strtol(group.str().c_str(), nullptr, 10);
    if (errno != 0 || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

extern "C" {

int swinfo_parse_version_string(swinfo_version_data* out, const char* line)
{
    // Limits the line to 127 characters, so that the copy into full below fits.
    if (!line || std::strlen(line) > sizeof out->full - 1)
        return 0;
    static const boost::regex pattern(version_pattern, boost::regex::ECMAScript);
    boost::cmatch m;
    // A search, not a full match: other text may stand around the version, and full keeps the
    // whole line.
    if (!boost::regex_search(line, m, pattern))
        return 0;
    // Filled in locally and copied out at the end, so a line that fails leaves the caller's record
    // untouched.
    swinfo_version_data parsed{};
    if (!copy_group(parsed.letters, m[1]) || !to_int(parsed.major, m[2]) || !to_int(parsed.minor, m[3]) ||
        !to_int(parsed.maintenance, m[4]) || !copy_group(parsed.build, m[5]) || !copy_group(parsed.commit, m[6]) ||
        !copy_group(parsed.date, m[7]) || !copy_group(parsed.time, m[9]) || !copy_group(parsed.user, m[11]))
        return 0;
    std::strcpy(parsed.full, line);
    // The presence of a time is what marks a test build.
    parsed.test_build = m[9].matched;
    // Built in up to three steps: the part up to the date, then for a test build "t", the time and
    // the user, and last the closing parenthesis. A test build without a user gets an empty uid.
    int n = std::snprintf(parsed.ua_version, sizeof parsed.ua_version, "%s/%d.%d.%d.%s (id=%s; timestamp=%s",
                          parsed.letters, parsed.major, parsed.minor, parsed.maintenance, parsed.build, parsed.commit,
                          parsed.date);
    if (parsed.test_build && n > 0 && static_cast<size_t>(n) < sizeof parsed.ua_version)
        n += std::snprintf(parsed.ua_version + n, sizeof parsed.ua_version - static_cast<size_t>(n), "t%s; uid=%s",
                           parsed.time, parsed.user);
    // The parenthesis is added only if it and the terminator still fit, so n may be at most 254.
    if (n > 0 && static_cast<size_t>(n) < sizeof parsed.ua_version - 1)
        std::strcat(parsed.ua_version, ")");
    if (out)
        *out = parsed;
    return 1;
}

void swinfo_read_config_file(const char* product_regex, const char* revision_path, const char* version_path)
{
    FILE* revision = kvpath_fopen_regular(revision_path);
    if (!revision)
        jn::eventlog_die("Failed to read sw version tag from {}\n", revision_path);
    int got = std::fscanf(revision, "Revision:%80s", vctag);
    std::fclose(revision);
    if (got != 1)
        jn::eventlog_die("Failed to read software revision info from file\n");

    FILE* version = kvpath_fopen_regular(version_path);
    if (!version)
        jn::eventlog_die("Failed to read version info from {}\n", version_path);
    char line[1024];
    errno = 0;
    char* read = std::fgets(line, sizeof line, version);
    // Saved before fclose can change it. An empty file also makes fgets fail but sets no error.
    int error = errno;
    std::fclose(version);
    if (!read)
        jn::eventlog_die("Failed to read line from version file: {}\n", std::strerror(error));
    // The file's line end is no part of the version: every user of the
    // version (an update offer's log line and its comparison with the
    // offered version, the status bar) would carry it.
    for (size_t length = std::strlen(line); length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r');)
        line[--length] = '\0';
    if (!swinfo_parse_version_string(&record, line))
        jn::eventlog_die("Failed to parse software info string: '{}'\n", line);

    // A product expression that does not compile throws, leaves this false and so ends like a
    // mismatch. The search accepts a match anywhere in the letters unless the expression is
    // anchored.
    bool product = false;
    try {
        product = boost::regex_search(record.letters, boost::regex(product_regex, boost::regex::ECMAScript));
    } catch (const boost::regex_error&) {
    }
    if (!product)
        jn::eventlog_die("Failed to match product with software id regex. {} does not match {}\n", record.letters,
                         product_regex);

    if (record.test_build)
        std::snprintf(date_text, sizeof date_text, "%s %s", record.date, record.time);
    else
        std::snprintf(date_text, sizeof date_text, "%s", record.date);
    // Letters "s12-", numbers 7, 1 and 3, build "b5" and commit "abc" give "s12-7.1.3.b5.abc"; a
    // test build adds the version-control tag.
    std::string text = fmt::format("{}{}.{}.{}.{}.{}", record.letters, record.major, record.minor, record.maintenance,
                                   record.build, record.commit);
    if (record.test_build)
        text += fmt::format(" (TEST SW, {})", vctag);
    std::snprintf(version_text, sizeof version_text, "%s", text.c_str());
}

void swinfo_reset(void)
{
    // Pointers handed out earlier stay valid, but the texts behind them become empty.
    record = {};
    vctag[0] = date_text[0] = version_text[0] = '\0';
}

void swinfo_print(void)
{
    jn::eventlog("{}\n", version_text);
    jn::eventlog("SW Release Date: {}\n", date_text);
}

const char* swinfo_get_version_text(void)
{
    return version_text;
}
const char* swinfo_get_date(void)
{
    return date_text;
}
const char* swinfo_get_vctag(void)
{
    return vctag;
}
const char* swinfo_get_full_version(void)
{
    return record.full;
}
const char* swinfo_get_ua_version(void)
{
    return record.ua_version;
}
const char* swinfo_get_username(void)
{
    return record.user;
}
const char* swinfo_get_version_letters(void)
{
    return record.letters;
}
// Copies the whole record, so the caller's data outlives a later reset. dst must not be null.
void swinfo_get_version_data(swinfo_version_data* dst)
{
    *dst = record;
}
const char* swinfo_get_swtype(void)
{
    return "k90317";
}
int swinfo_is_release(void)
{
    return 1;
}
int swinfo_get_version_serial_id(void)
{
    return 529;
}

} // extern "C"
