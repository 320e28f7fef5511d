// The process-wide asynchronous HTTP client. One worker thread, "CurlEngine",
// owns libcurl's multi interface and runs every transfer and every libcurl
// callback. Other threads hand it jobs through a locked queue and wake it;
// completions go back through the owner's posting function, so that
// notifyDataEnd and notifyFailure run in the owner's context.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "eventlog/line_limiter.h"
#include "jn-http/proxy_blacklist.h"
#include "jn-http/request.h"
#include "kvos/kv_mutex.h"
#include "kvos/kv_thread.h"
#include "logging/logger.h"

class jn::http::Engine {
public:
    enum class ProxyConfigMode : int { Off = 0, Manual = 1, PACUrl = 2, WPAD = 3 };
    using PostFunction = std::function<void(const std::function<void()>&)>;

    // One running transfer; the easy handle, header list and MIME form are
    // freed with it.
    struct ActiveTask {
        explicit ActiveTask(std::shared_ptr<Request> request);
        ~ActiveTask();
        ActiveTask(const ActiveTask&) = delete;
        ActiveTask& operator=(const ActiveTask&) = delete;

        std::shared_ptr<Request> request;
        CURL* curl = nullptr;
        curl_slist* headerList = nullptr;
        curl_mime* mime = nullptr;
        unsigned readOffset = 0;
    };

    explicit Engine(const PostFunction& post);
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& getEngine();
    static bool hasEngine();

    // Queuing operations: any thread, return at once.
    void addNewRequest(std::shared_ptr<Request> request);
    void addNewRequestWithProxies(std::shared_ptr<Request> request, std::list<std::string> proxies);
    void addNewRequestNextProxy(std::shared_ptr<Request> request);
    void tryToCancelRequest(std::shared_ptr<Request> request);
    void pauseRequest(std::shared_ptr<Request> request);
    void resumeRequest(std::shared_ptr<Request> request);
    void requestTermination();

    // Owner's thread, while no request is being added.
    void onNewRequest(const std::function<void()>& hook);

    void setProxyConfig(ProxyConfigMode mode, const std::string& url, const std::string& user,
                        const std::string& password);
    ProxyConfigMode getProxyMode();
    std::string getProxyUrl();
    std::string getProxyUser();
    std::string getProxyPassword();

    // Worker thread only.
    void flagTermination();
    std::shared_ptr<Request> lookupRequest(CURL* curl) const;
    // Worker thread, or the owner once a completion has handed over.
    ProxyBlackList& proxyBlackList() { return blackList; }

    // The shared cookie file, logical path ("/tmp/httpcookies").
    static std::string cookieFilePath();

    // Below this average speed for this long, a transfer without a time-out
    // ends with Failure::OperationTimedOut, so that a stalled server cannot
    // hold it for ever.
    struct StallLimit {
        long bytesPerSecond;
        long seconds;
    };

protected:
    // TLS options of one transfer; a derived engine may replace them.
    virtual void addTlsConfig(CURL* curl, std::shared_ptr<Request> request);
    // 4 KiB/s over a minute; a derived engine may choose other figures.
    virtual StallLimit stallLimit() const { return {4096, 60}; }

private:
    void queueJob(std::function<void()> job);
    void thread_loop();
    void runTasks();
    void processPendingRequests();
    void doCurlProcessing();
    void processCompletedTasks();

    void prepareAddTask(std::shared_ptr<Request> request);
    void addTask(std::shared_ptr<Request> request);
    std::shared_ptr<ActiveTask> getActiveTask(const std::shared_ptr<Request>& request) const;
    std::shared_ptr<ActiveTask> findTask(CURL* curl) const;
    void removeTask(std::shared_ptr<Request> request);
    void pauseTask(std::shared_ptr<Request> request);
    void resumeTask(std::shared_ptr<Request> request);

    void addHTTPMethodToRequest(CURL* curl, std::shared_ptr<Request> request, std::shared_ptr<ActiveTask> task);
    void addHeadersToRequest(CURL* curl, std::shared_ptr<Request> request, std::shared_ptr<ActiveTask> task);
    void addIPVersionToRequest(CURL* curl, std::shared_ptr<Request> request);
    void addProxyConfig(CURL* curl, std::shared_ptr<Request> request);
    void addCookieConfig(CURL* curl, std::shared_ptr<Request> request);
    void deleteCookiesFromRequest(CURL* curl, const std::string& url);
    void addTimingData(CURL* curl, std::shared_ptr<Request> request);
    void addRedirectURL(std::shared_ptr<Request> request, CURL* curl);
    // Uses the logger and the failure lines' limiter rather than the engine,
    // so that a completion the owner runs late finds nothing freed.
    static void runCallbackHandlerInFsmContext(logging::Logger& logger, evlog::LineLimiter& failureLines,
                                               std::shared_ptr<Request> request, CURLcode result, long status);
    bool cookieFileUsable(const Request& request, bool writable) const;

    static size_t writeFunction(char* data, size_t size, size_t count, void* handle);
    static size_t writeHeader(char* data, size_t size, size_t count, void* handle);
    static int downloadProgress(void* handle, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                                curl_off_t uploadNow);
    static size_t putReadFunc(char* buffer, size_t size, size_t count, void* handle);
    static int putSeekFunc(void* handle, curl_off_t offset, int origin);
    static int logger_callback(CURL* handle, curl_infotype kind, char* data, size_t size, void* logger);

    static std::atomic<Engine*> currentEngine;

    CURLM* multiHandle = nullptr;
    CURLSH* shareHandle = nullptr;
    std::deque<std::function<void()>> jobQueue;
    kv::mutex queueMutex{"QueueMutex"};
    kv::mutex variableMutex{"VariableMutex"};
    kv::thread workerThread;
    PostFunction postToOwner;
    bool terminate = false;
    std::atomic<bool> shuttingDown{false};
    std::function<void()> newRequestHook;
    std::string proxyUrl;
    std::string proxyUser;
    std::string proxyPassword;
    ProxyConfigMode proxyMode = ProxyConfigMode::Off;
    std::map<CURL*, std::shared_ptr<ActiveTask>> activeTasks;
    logging::Logger& logger;
    // A failed transfer's line: whoever names the address (the codec, for a
    // software download) can make transfers fail as often as it likes.
    std::shared_ptr<evlog::LineLimiter> failureLines =
        std::make_shared<evlog::LineLimiter>("jn-http: Failed to connect");
    ProxyBlackList blackList;
};

template <>
struct fmt::formatter<jn::http::Engine::ProxyConfigMode> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(jn::http::Engine::ProxyConfigMode mode, FormatContext& ctx) const
    {
        static constexpr const char* names[] = {"Off", "Manual", "PACUrl", "WPAD"};
        auto index = static_cast<unsigned>(mode);
        if (index > 3)
            jn::eventlog_die("jn::http::Engine::ProxyConfigMode: value {} out of range\n", index);
        return fmt::formatter<fmt::string_view>::format(names[index], ctx);
    }
};
