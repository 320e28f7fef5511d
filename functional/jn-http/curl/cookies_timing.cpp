// The shared cookie store and the timing data of finished transfers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "cookie_lines.h"
#include "jn-http/engine.h"
#include "kvpath/kvpath.h"
#include "kvpath/sysroot.h"
#include "uri/uri.h"

std::vector<std::string> split_cookie_line(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

bool cookie_domain_matches(const std::string& domain, const std::string& host)
{
    if (domain.size() > host.size())
        return false;
    for (size_t i = 1; i <= domain.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(domain[domain.size() - i])) !=
            std::tolower(static_cast<unsigned char>(host[host.size() - i])))
            return false;
    }
    return true;
}

std::string jn::http::Engine::cookieFilePath()
{
    return kvpath::get_path("httpcookies", KVPATH_TMP);
}

// /tmp is writable by everyone: the cookie file is used only when it is a
// regular file of this user, reached without following a symbolic link,
// and it is created with mode 0600. libcurl rewrites it through a temporary
// file in the same directory, which keeps that mode.
bool jn::http::Engine::cookieFileUsable(const Request& request, bool writable) const
{
    const std::string logical = cookieFilePath();
    const std::string path = kvpath::sysroot_path(logical);
    int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (writable ? (O_RDWR | O_CREAT) : O_RDONLY);
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        if (!writable && errno == ENOENT)
            return true;
        logger.warning("({}) Cookie file {} not used: {}", request.id(), logical, std::strerror(errno));
        return false;
    }
    struct stat st;
    bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    if (usable && (st.st_mode & 077) != 0 && writable)
        usable = fchmod(fd, 0600) == 0;
    close(fd);
    if (!usable)
        logger.warning("({}) Cookie file {} not used: not a private regular file", request.id(), logical);
    return usable;
}

void jn::http::Engine::addCookieConfig(CURL* curl, std::shared_ptr<Request> request)
{
    const CookieJar jar = request->config.cookieJar;
    if (jar == CookieJar::NoCookies)
        return;
    curl_easy_setopt(curl, CURLOPT_SHARE, shareHandle);
    const bool writable = jar == CookieJar::RwCookies;
    if (!cookieFileUsable(*request, writable)) {
        // Cookies still live in memory, shared between transfers.
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        return;
    }
    const std::string path = kvpath::sysroot_path(cookieFilePath());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, path.c_str());
    if (writable)
        curl_easy_setopt(curl, CURLOPT_COOKIEJAR, path.c_str());
}

void jn::http::Engine::deleteCookiesFromRequest(CURL* curl, const std::string& url)
{
    curl_slist* cookies = nullptr;
    CURLcode rc = curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies);
    if (rc != CURLE_OK) {
        logger.warning("{}: Fetching curl cookie list failed, unable to clear cookies: '{}'",
                       "deleteCookiesFromRequest", curl_easy_strerror(rc));
        return;
    }
    if (!cookies) {
        logger.debug(8, "{}: curl cookie list empty, no cookies to clear", "deleteCookiesFromRequest");
        return;
    }
    const std::string host = uri::uri(url).authority_host();
    for (curl_slist* item = cookies; item; item = item->next) {
        std::string line = item->data;
        std::vector<std::string> fields = split_cookie_line(line);
        if (fields.size() != 7) {
            logger.warning("{}: curl cookie didn't split into 7 parts, skipping. [{}]", "deleteCookiesFromRequest",
                           line);
            continue;
        }
        if (!cookie_domain_matches(fields[0], host))
            continue;
        fields[4] = std::to_string(static_cast<long long>(std::time(nullptr)) - 1);
        std::string expired = fmt::format("{}", fmt::join(fields, "\t"));
        logger.debug(8, "{}: deleting cookie '{}' for domain '{}'", "deleteCookiesFromRequest", fields[5], fields[0]);
        curl_easy_setopt(curl, CURLOPT_COOKIELIST, expired.c_str());
    }
    curl_slist_free_all(cookies);
}

void jn::http::Engine::addTimingData(CURL* curl, std::shared_ptr<Request> request)
{
    if (!curl || !request || !request->config.collectTimingData)
        return;
    struct Reading {
        CURLINFO info;
        const char* name;
    };
    static constexpr Reading readings[] = {
        {CURLINFO_NAMELOOKUP_TIME_T, "CURLINFO_NAMELOOKUP_TIME_T"},
        {CURLINFO_CONNECT_TIME_T, "CURLINFO_CONNECT_TIME_T"},
        {CURLINFO_APPCONNECT_TIME_T, "CURLINFO_APPCONNECT_TIME_T"},
        {CURLINFO_PRETRANSFER_TIME_T, "CURLINFO_PRETRANSFER_TIME_T"},
        {CURLINFO_STARTTRANSFER_TIME_T, "CURLINFO_STARTTRANSFER_TIME_T"},
        {CURLINFO_TOTAL_TIME_T, "CURLINFO_TOTAL_TIME_T"},
        {CURLINFO_REDIRECT_TIME_T, "CURLINFO_REDIRECT_TIME_T"},
    };
    std::chrono::milliseconds values[7];
    for (size_t i = 0; i < 7; ++i) {
        curl_off_t microseconds = 0;
        CURLcode rc = curl_easy_getinfo(curl, readings[i].info, &microseconds);
        if (rc != CURLE_OK) {
            logger.debug(1, "({}) Engine::{}: Failed to look up timing data from CURL ({}). Error='{}'", request->id(),
                         "operator()", readings[i].name, curl_easy_strerror(rc));
            return;
        }
        values[i] = std::chrono::milliseconds(microseconds / 1000);
    }
    logger.debug(9,
                 "({}) Engine::{}: namelookup={}ms connect={}ms appconnect={}ms prexfer={}ms startxfer={}ms "
                 "total={}ms redir={}ms",
                 request->id(), "addTimingData", values[0].count(), values[1].count(), values[2].count(),
                 values[3].count(), values[4].count(), values[5].count(), values[6].count());
    request->timingData = TimingData{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}
