#include "jn-http/engine.h"

#include <cassert>
#include <mutex>

#include "jn-http/request_config.h"

std::atomic<jn::http::Engine*> jn::http::Engine::currentEngine{nullptr};

namespace {

// libcurl's global state is set up once per process and never torn down:
// its set-up and clean-up are not thread-safe, and an engine may be built
// again after an earlier one was destroyed.
void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
            jn::eventlog_die("jn::http::Engine::Engine(): curl_global_init failed\n");
    });
}

} // namespace

jn::http::Engine::ActiveTask::ActiveTask(std::shared_ptr<Request> request)
    : request(std::move(request)), curl(curl_easy_init())
{
}

jn::http::Engine::ActiveTask::~ActiveTask()
{
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
        curl_easy_cleanup(curl);
    }
    if (mime)
        curl_mime_free(mime);
    if (headerList)
        curl_slist_free_all(headerList);
    request.reset();
}

jn::http::Engine::Engine(const PostFunction& post)
    : postToOwner(post), newRequestHook([] {}), logger(logging::getLogger("HttpClient")), blackList(logger)
{
    assert(!currentEngine);
    init_curl_once();
    multiHandle = curl_multi_init();
    shareHandle = curl_share_init();
    if (!multiHandle || !shareHandle)
        jn::eventlog_die("jn::http::Engine::Engine(): Error creating libcurl handles\n");
    curl_share_setopt(shareHandle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    currentEngine = this;

    kv::thread::attributes attributes;
    attributes.set_stack_size(0x40000);
    attributes.set_scheduler(kv::thread::policy_time_sharing, kv::thread::priority_normal);
    try {
        workerThread = kv::thread("CurlEngine", attributes, &Engine::thread_loop, this);
    } catch (...) {
        currentEngine = nullptr;
        curl_share_cleanup(shareHandle);
        curl_multi_cleanup(multiHandle);
        throw;
    }
}

jn::http::Engine::~Engine()
{
    shuttingDown = true;
    assert(currentEngine);
    requestTermination();
    if (workerThread.joinable())
        workerThread.join();
    for (auto& [curl, task] : activeTasks)
        curl_multi_remove_handle(multiHandle, curl);
    activeTasks.clear();
    curl_multi_cleanup(multiHandle);
    curl_share_cleanup(shareHandle);
    currentEngine = nullptr;
}

jn::http::Engine& jn::http::Engine::getEngine()
{
    assert(currentEngine);
    return *currentEngine.load();
}

bool jn::http::Engine::hasEngine()
{
    return currentEngine.load() != nullptr;
}

void jn::http::Engine::queueJob(std::function<void()> job)
{
    queueMutex.lock();
    jobQueue.push_back(std::move(job));
    queueMutex.unlock();
    // Thread-safe, and it ends the worker's wait even when it has not begun
    // waiting yet.
    if (curl_multi_wakeup(multiHandle) != CURLM_OK)
        jn::eventlog("CurlEngine: Error waking the worker\n");
}

void jn::http::Engine::addNewRequest(std::shared_ptr<Request> request)
{
    logger.debug(8, "({}) Engine::{}", request->id(), "addNewRequest");
    queueJob([this, request] { prepareAddTask(request); });
}

void jn::http::Engine::addNewRequestWithProxies(std::shared_ptr<Request> request, std::list<std::string> proxies)
{
    logger.debug(8, "({}) Engine::{}", request->id(), "addNewRequestWithProxies");
    queueJob([this, request, proxies = std::move(proxies)] {
        request->proxies.assign(proxies.begin(), proxies.end());
        addTask(request);
    });
}

void jn::http::Engine::addNewRequestNextProxy(std::shared_ptr<Request> request)
{
    logger.debug(8, "({}) Engine::{}", request->id(), "addNewRequestNextProxy");
    queueJob([this, request] { addTask(request); });
}

void jn::http::Engine::tryToCancelRequest(std::shared_ptr<Request> request)
{
    queueJob([this, request] { removeTask(request); });
}

void jn::http::Engine::pauseRequest(std::shared_ptr<Request> request)
{
    queueJob([this, request] { pauseTask(request); });
}

void jn::http::Engine::resumeRequest(std::shared_ptr<Request> request)
{
    queueJob([this, request] { resumeTask(request); });
}

void jn::http::Engine::requestTermination()
{
    queueJob([this] { flagTermination(); });
}

void jn::http::Engine::flagTermination()
{
    terminate = true;
}

void jn::http::Engine::onNewRequest(const std::function<void()>& hook)
{
    newRequestHook = hook;
}

void jn::http::Engine::thread_loop()
{
    while (!terminate)
        runTasks();
    logger.debug(8, "Engine::{}: Exiting thread loop", "thread_loop");
}

void jn::http::Engine::runTasks()
{
    processPendingRequests();
    if (terminate) {
        logger.debug(8, "Engine::{}", "runTasks");
        return;
    }
    doCurlProcessing();
    processCompletedTasks();
}

void jn::http::Engine::processPendingRequests()
{
    logger.debug(8, "Engine::{}", "processPendingRequests");
    std::deque<std::function<void()>> jobs;
    queueMutex.lock();
    jobs.swap(jobQueue);
    queueMutex.unlock();
    for (auto& job : jobs)
        job();
}

void jn::http::Engine::doCurlProcessing()
{
    logger.debug(8, "Engine::{}", "doCurlProcessing");
    long timeout = -1;
    curl_multi_timeout(multiHandle, &timeout);
    int wait_ms = timeout < 0 ? 30000 : timeout < 61000 ? static_cast<int>(timeout) : 60000;
    // poll, not select: the descriptors may lie above FD_SETSIZE in a busy
    // process. A queued job ends the wait through curl_multi_wakeup.
    curl_multi_poll(multiHandle, nullptr, 0, wait_ms, nullptr);
    int running = 0;
    curl_multi_perform(multiHandle, &running);
}

void jn::http::Engine::prepareAddTask(std::shared_ptr<Request> request)
{
    newRequestHook();
    addTask(std::move(request));
}

std::shared_ptr<jn::http::Engine::ActiveTask>
jn::http::Engine::getActiveTask(const std::shared_ptr<Request>& request) const
{
    for (const auto& [curl, task] : activeTasks) {
        if (task->request == request)
            return task;
    }
    return {};
}

std::shared_ptr<jn::http::Engine::ActiveTask> jn::http::Engine::findTask(CURL* curl) const
{
    auto it = activeTasks.find(curl);
    return it == activeTasks.end() ? nullptr : it->second;
}

std::shared_ptr<jn::http::Request> jn::http::Engine::lookupRequest(CURL* curl) const
{
    auto task = findTask(curl);
    return task ? task->request : nullptr;
}

void jn::http::Engine::removeTask(std::shared_ptr<Request> request)
{
    auto task = getActiveTask(request);
    if (!task)
        return;
    curl_multi_remove_handle(multiHandle, task->curl);
    activeTasks.erase(task->curl);
}

void jn::http::Engine::pauseTask(std::shared_ptr<Request> request)
{
    if (auto task = getActiveTask(request))
        curl_easy_pause(task->curl, CURLPAUSE_ALL);
}

void jn::http::Engine::resumeTask(std::shared_ptr<Request> request)
{
    if (auto task = getActiveTask(request))
        curl_easy_pause(task->curl, CURLPAUSE_CONT);
}

void jn::http::Engine::setProxyConfig(ProxyConfigMode mode, const std::string& url, const std::string& user,
                                      const std::string& password)
{
    logger.info("jn-http::Engine::{}: proxy mode={}, url='{}'", "setProxyConfig", mode,
                RequestConfig::withoutUserInfo(url));
    std::lock_guard lock(variableMutex);
    proxyMode = mode;
    proxyUrl = url;
    proxyUser = user;
    proxyPassword = password;
}

jn::http::Engine::ProxyConfigMode jn::http::Engine::getProxyMode()
{
    std::lock_guard lock(variableMutex);
    return proxyMode;
}

std::string jn::http::Engine::getProxyUrl()
{
    std::lock_guard lock(variableMutex);
    return proxyUrl;
}

std::string jn::http::Engine::getProxyUser()
{
    std::lock_guard lock(variableMutex);
    return proxyUser;
}

std::string jn::http::Engine::getProxyPassword()
{
    std::lock_guard lock(variableMutex);
    return proxyPassword;
}
