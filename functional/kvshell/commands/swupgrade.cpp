#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "comcore/com.h"
#include "comcore/console_number.h"
#include "comcore/console_output.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"
#include "kvshell/commands.h"
#include "kvshell/comtarget.h"
#include "kvshell/session.h"

namespace {

constexpr const char* partial_file = "/upgrade/pkg.tmp";
constexpr const char* package_file = "/upgrade/pkg";
constexpr const char* signed_file = "/upgrade/cop";
constexpr long default_timeout_s = 3600;
// Larger than any software package; a server that sends more is not
// sending one, and must not fill the upgrade partition.
constexpr curl_off_t max_download_bytes = curl_off_t{1} << 30;

// One value for the process: a second download changes it for the first.
std::atomic<long> download_timeout_s{default_timeout_s};

struct download {
    console_output* co;
    CURL* transfer;
    FILE* file;
    curl_off_t received;
    curl_off_t last_report_s;
};

size_t write_data(char* data, size_t size, size_t count, void* context)
{
    auto* d = static_cast<download*>(context);
    const size_t bytes = size * count;
    if (d->received + static_cast<curl_off_t>(bytes) > max_download_bytes)
        return 0;
    d->received += static_cast<curl_off_t>(bytes);
    return fwrite(data, 1, bytes, d->file);
}

int progress(void* context, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* d = static_cast<download*>(context);
    double total = 0;
    curl_easy_getinfo(d->transfer, CURLINFO_TOTAL_TIME, &total);
    const long timeout = download_timeout_s.load();
    if (timeout > 0 && total > static_cast<double>(timeout)) {
        con_puts(d->co, "Timeout\n");
        return 1;
    }
    const auto now = static_cast<curl_off_t>(total);
    if (now - d->last_report_s > 1) {
        if (expected > 0)
            con_out(d->co, " %lld of %lld (%02.1f %%)\n", static_cast<long long>(received),
                    static_cast<long long>(expected),
                    100.0 * static_cast<double>(received) / static_cast<double>(expected));
        else
            con_out(d->co, " %lld of %lld\n", static_cast<long long>(received), static_cast<long long>(expected));
        d->last_report_s = now;
    }
    return 0;
}

bool web_url(const char* url)
{
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

void usage(console_output* co)
{
    con_puts(co, "usage: swupgrade [-t seconds] URL\nDownloads pkg from the specific URL, and trigger upgrade\n  -t "
                 "specifies a timeout.  Default: 3600 seconds\n");
}

int fetch(console_output* co, const char* url)
{
    con_out(co, "Downloading: '%s'...\n", url);
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* transfer = curl_easy_init();
    if (!transfer) {
        con_puts(co, "Failed to open curl lib\n");
        return COM_RESULT_FAILED;
    }
    const std::string partial = kvpath::sysroot_path(partial_file);
    const int fd = kvpath_open_regular_for_writing(partial_file, O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        con_out(co, "Failed to create out file: %s\n", strerror(errno));
        if (fd >= 0)
            close(fd);
        curl_easy_cleanup(transfer);
        return COM_RESULT_FAILED;
    }
    download d{co, transfer, file, 0, 0};
    curl_easy_setopt(transfer, CURLOPT_URL, url);
    // Only the web, also after redirects: no file:, no other protocols.
    curl_easy_setopt(transfer, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(transfer, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(transfer, CURLOPT_MAXFILESIZE_LARGE, max_download_bytes);
    curl_easy_setopt(transfer, CURLOPT_WRITEFUNCTION, write_data);
    curl_easy_setopt(transfer, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(transfer, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(transfer, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(transfer, CURLOPT_XFERINFODATA, &d);
    curl_easy_setopt(transfer, CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(transfer);
    long response = 0;
    curl_easy_getinfo(transfer, CURLINFO_RESPONSE_CODE, &response);
    curl_easy_cleanup(transfer);
    const bool closed = fclose(file) == 0;
    if (code != CURLE_OK || !closed) {
        con_out(co, "Transfer failed: %s\n", code != CURLE_OK ? curl_easy_strerror(code) : strerror(errno));
        unlink(partial.c_str());
        return COM_RESULT_FAILED;
    }
    if (response != 200) {
        con_out(co, "Unexpected HTTP response code: %li\n", response);
        unlink(partial.c_str());
        return COM_RESULT_FAILED;
    }
    char magic[3] = {};
    FILE* check = kvpath_fopen_regular(partial_file);
    const size_t got = check ? fread(magic, 1, sizeof magic, check) : 0;
    if (check)
        fclose(check);
    const char* destination = nullptr;
    if (got == 3 && (memcmp(magic, "pkg", 3) == 0 || memcmp(magic, "PKG", 3) == 0))
        destination = package_file;
    else if (strstr(url, "cop.sgn"))
        destination = signed_file;
    if (!destination) {
        con_puts(co, "File does not look like a pkg or cop file\n");
        unlink(partial.c_str());
        return COM_RESULT_FAILED;
    }
    if (rename(partial.c_str(), kvpath::sysroot_path(destination).c_str()) != 0) {
        con_out(co, "Failed to move file: %s\n", strerror(errno));
        unlink(partial.c_str());
        return COM_RESULT_FAILED;
    }
    return COM_RESULT_OK;
}

} // namespace

extern "C" int com_swupgrade(const command_arg* arg)
{
    console_output* co = com_getco(comtarget_session(arg));
    const char* url = nullptr;
    long timeout = default_timeout_s;
    if (arg->argc == 2 && !com_isHelp(arg->argc, arg->argv)) {
        url = arg->argv[1];
    } else if (arg->argc == 4 && strcmp(arg->argv[1], "-t") == 0) {
        const std::optional<long> seconds = console::parse_integer(arg->argv[2], 0);
        if (!seconds) {
            usage(co);
            return COM_RESULT_USAGE;
        }
        timeout = *seconds;
        url = arg->argv[3];
    } else {
        usage(co);
        return COM_RESULT_USAGE;
    }
    if (!comtarget_authorized(arg, KVSHELL_ROLE_ADMIN))
        return COM_RESULT_NOT_AUTHORIZED;
    if (!web_url(url)) {
        con_puts(co, "Only http and https URLs can be downloaded\n");
        return COM_RESULT_FAILED;
    }
    download_timeout_s = timeout;
    return fetch(co, url);
}
