// Turning a request into a running libcurl transfer, and the callbacks
// through which the transfer talks to the request. Worker thread only.
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstring>

#include "jn-http/certificate.h"
#include "jn-http/engine.h"
#include "jn-http/tls.h"
#include "kvpath/sysroot.h"

namespace {

void engine_curl_multi_add_handle(CURLM* multi, CURL* curl)
{
    CURLMcode rc = curl_multi_add_handle(multi, curl);
    assert(rc == CURLM_OK);
    (void)rc;
}

long file_size(const std::string& path)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long>(st.st_size);
}

bool readable(const std::optional<std::string>& path)
{
    return path && !path->empty() && access(path->c_str(), R_OK) == 0;
}

} // namespace

void jn::http::Engine::addTask(std::shared_ptr<Request> request)
{
    const RequestConfig& config = request->config;
    if (logger.isDebugEnabled(1)) {
        for (const auto& line : config.dump())
            logger.debug(1, "({}) {}", request->id(), line);
    }
    auto task = std::make_shared<ActiveTask>(request);
    CURL* curl = task->curl;
    if (!curl)
        jn::eventlog_die("curl_easy_init() failed\n");
    activeTasks[curl] = task;
    const std::string shownUrl = RequestConfig::withoutUserInfo(config.url);

    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Engine::logger_callback);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &logging::getLogger("HttpClient"));
    // A run again starts with no message from the run before.
    std::fill(request->errorBuffer.begin(), request->errorBuffer.end(), '\0');
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, request->errorBuffer.data());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "http");
    // Timeouts without SIGALRM: the worker is one thread of many.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, config.url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Engine::writeFunction);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, curl);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Engine::writeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, curl);
    if (config.sizeLimit)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE, static_cast<long>(*config.sizeLimit));
    if (config.resumeDownload) {
        long size = file_size(config.resumeFilePath);
        if (size >= 0)
            curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(size));
    }
    if (config.callerHandlesRedirects) {
        logger.debug(8, "({}) client will handle HTTP redirects for url={}", request->id(), shownUrl);
    } else {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        logger.debug(8, "({}) CURL will handle HTTP redirects for url={}", request->id(), shownUrl);
    }
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Engine::downloadProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, curl);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (config.timeout.count() != 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(config.timeout.count()));
        logger.debug(8, "({}) setting timeout of task to {}", request->id(), config.timeout.count());
    } else {
        const StallLimit limit = stallLimit();
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limit.bytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limit.seconds);
    }
    addCookieConfig(curl, request);
    if (!config.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, config.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, config.password.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH,
                         config.authMethod == AuthMethod::ANY ? CURLAUTH_ANY : (CURLAUTH_BASIC | CURLAUTH_ONLY));
    }
    addHTTPMethodToRequest(curl, request, task);
    addHeadersToRequest(curl, request, task);
    addProxyConfig(curl, request);
    addTlsConfig(curl, request);
    addIPVersionToRequest(curl, request);
    if (config.resetState) {
        curl_easy_setopt(curl, CURLOPT_COOKIESESSION, 1L);
        deleteCookiesFromRequest(curl, config.url);
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    }
    engine_curl_multi_add_handle(multiHandle, curl);
}

void jn::http::Engine::addHTTPMethodToRequest(CURL* curl, std::shared_ptr<Request> request,
                                              std::shared_ptr<ActiveTask> task)
{
    const RequestConfig& config = request->config;
    switch (config.method) {
    case Method::POST:
        if (!config.mimeParts.empty()) {
            assert(request->config.body.empty());
            task->mime = curl_mime_init(curl);
            if (!task->mime)
                jn::eventlog_die("curl_mime_init() failed\n");
            for (const auto& part : config.mimeParts) {
                curl_mimepart* field = curl_mime_addpart(task->mime);
                if (!field)
                    jn::eventlog_die("curl_mime_addpart() failed\n");
                curl_mime_name(field, part.name.c_str());
                curl_mime_data(field, part.data.data(), part.data.size());
                if (!part.filename.empty())
                    curl_mime_filename(field, part.filename.c_str());
                if (!part.contentType.empty())
                    curl_mime_type(field, part.contentType.c_str());
            }
            curl_easy_setopt(curl, CURLOPT_MIMEPOST, task->mime);
        } else {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(config.body.size()));
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, config.body.c_str());
        }
        break;
    case Method::PUT:
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Engine::putReadFunc);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READDATA, curl);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE, static_cast<long>(config.body.size()));
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &Engine::putSeekFunc);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, curl);
        break;
    case Method::GET: break;
    case Method::DELETE:
    case Method::PATCH:
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, config.method == Method::DELETE ? "DELETE" : "PATCH");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(config.body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, config.body.c_str());
        break;
    }
}

void jn::http::Engine::addHeadersToRequest(CURL* curl, std::shared_ptr<Request> request,
                                           std::shared_ptr<ActiveTask> task)
{
    const RequestConfig& config = request->config;
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (longer)
            list = longer;
    };
    for (const auto& [name, value] : config.headers)
        append(name + ": " + value);
    if (config.headers.find("User-Agent") == config.headers.end())
        append("User-Agent: Velmo/JN");
    append("Accept-Charset: ISO-8859-1,utf-8");
    // Never wait for a 100-continue answer before sending the body.
    if (config.method == Method::POST || config.method == Method::PUT)
        append("Expect:");
    task->headerList = list;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
}

void jn::http::Engine::addIPVersionToRequest(CURL* curl, std::shared_ptr<Request> request)
{
    long resolve = CURL_IPRESOLVE_WHATEVER;
    if (request->config.ipVersion == IPVersion::IPv4)
        resolve = CURL_IPRESOLVE_V4;
    else if (request->config.ipVersion == IPVersion::IPv6)
        resolve = CURL_IPRESOLVE_V6;
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, resolve);
}

void jn::http::Engine::addTlsConfig(CURL* curl, std::shared_ptr<Request> request)
{
    RequestConfig& config = request->config;
    long version = CURL_SSLVERSION_TLSv1_1;
    if (config.minTlsVersion == MinTlsVersion::tls1_0)
        version = CURL_SSLVERSION_TLSv1_0;
    else if (config.minTlsVersion == MinTlsVersion::tls1_2)
        version = CURL_SSLVERSION_TLSv1_2;
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, version);

    if (config.verifier || config.tlsPartialChain) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &config);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &tls::setupSSLCTXCallback);
    }
    if (readable(config.ownCert) && readable(config.ownKey)) {
        logger.debug(8, "({}) Configuring own certificate for mTLS (cert={}; pkey={})", request->id(), *config.ownCert,
                     *config.ownKey);
        curl_easy_setopt(curl, CURLOPT_SSLCERT, config.ownCert->c_str());
        curl_easy_setopt(curl, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(curl, CURLOPT_SSLKEY, config.ownKey->c_str());
        curl_easy_setopt(curl, CURLOPT_SSLKEYTYPE, "PEM");
    }
    if (!config.tlsVerify) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        return;
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (config.caFile) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, config.caFile->empty() ? nullptr : config.caFile->c_str());
    } else if (certificate::ca_pem_exists("default")) {
        std::string bundle = kvpath::sysroot_path(certificate::ca_path("default"));
        curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_CAPATH, config.caDir && !config.caDir->empty() ? config.caDir->c_str() : nullptr);
}

size_t jn::http::Engine::writeFunction(char* data, size_t size, size_t count, void* handle)
{
    const size_t n = size * count;
    auto task = currentEngine.load()->findTask(static_cast<CURL*>(handle));
    if (!task || !task->request)
        return n;
    try {
        if (task->request->notifyDataReceived(std::string_view(data, n)) == 1)
            return CURL_WRITEFUNC_PAUSE;
        return n;
    } catch (...) {
        // Nothing may unwind into libcurl; a short count ends the transfer
        // with a write error.
        return 0;
    }
}

size_t jn::http::Engine::writeHeader(char* data, size_t size, size_t count, void* handle)
{
    const size_t n = size * count;
    CURL* curl = static_cast<CURL*>(handle);
    auto task = currentEngine.load()->findTask(curl);
    if (!task || !task->request)
        return n;
    try {
        task->request->notifyHeader(std::string_view(data, n));
        char* ip = nullptr;
        long port = 0;
        curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip);
        curl_easy_getinfo(curl, CURLINFO_PRIMARY_PORT, &port);
        if (ip && port != 0)
            task->request->notifyRemoteAddr(ip, port);
        return n;
    } catch (...) {
        return 0;
    }
}

int jn::http::Engine::downloadProgress(void* handle, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                                       curl_off_t)
{
    auto task = currentEngine.load()->findTask(static_cast<CURL*>(handle));
    if (!task || !task->request)
        return 0;
    try {
        task->request->reportDownloadProgress(static_cast<unsigned int>(downloadTotal),
                                              static_cast<unsigned int>(downloadNow));
        return 0;
    } catch (...) {
        return 1; // aborts the transfer
    }
}

size_t jn::http::Engine::putReadFunc(char* buffer, size_t size, size_t count, void* handle)
{
    auto task = currentEngine.load()->findTask(static_cast<CURL*>(handle));
    if (!task || !task->request)
        return CURL_READFUNC_ABORT;
    const std::string& body = task->request->config.body;
    size_t left = body.size() - std::min<size_t>(task->readOffset, body.size());
    size_t n = std::min(size * count, left);
    std::memcpy(buffer, body.data() + task->readOffset, n);
    task->readOffset += static_cast<unsigned>(n);
    return n;
}

int jn::http::Engine::putSeekFunc(void* handle, curl_off_t offset, int origin)
{
    auto task = currentEngine.load()->findTask(static_cast<CURL*>(handle));
    if (!task || !task->request || origin != SEEK_SET || offset < 0 ||
        static_cast<size_t>(offset) > task->request->config.body.size())
        return CURL_SEEKFUNC_FAIL;
    task->readOffset = static_cast<unsigned>(offset);
    return CURL_SEEKFUNC_OK;
}
