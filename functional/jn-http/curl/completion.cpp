// Finished transfers: what the request learns, the retry over the next
// proxy, and the one notification in the owner's context.
#include <cassert>

#include "curl_results.h"
#include "eventlog/peer_text.h"
#include "jn-http/engine.h"
#include "jn-http/protocol.h"

jn::http::Failure failure_of(CURLcode result)
{
    using Failure = jn::http::Failure;
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return Failure::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return Failure::DnsLookupFailure;
    case CURLE_COULDNT_CONNECT: return Failure::ConnectionFailure;
    case CURLE_WRITE_ERROR: return Failure::WriteError;
    case CURLE_OPERATION_TIMEDOUT: return Failure::OperationTimedOut;
    case CURLE_RANGE_ERROR: return Failure::RangeError;
    default: return Failure::ProtocolFailure;
    }
}

void jn::http::Engine::processCompletedTasks()
{
    logger.debug(8, "Engine::{}", "processCompletedTasks");
    while (true) {
        int left = 0;
        CURLMsg* message = curl_multi_info_read(multiHandle, &left);
        if (!message)
            return;
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* curl = message->easy_handle;
        const CURLcode result = message->data.result;
        auto it = activeTasks.find(curl);
        assert(it != activeTasks.end());
        std::shared_ptr<ActiveTask> task = it->second;
        activeTasks.erase(it);

        long status = -1;
        CURLcode ret = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        assert(ret == CURLE_OK);
        std::shared_ptr<Request> request = task->request;
        logger.debug(1, "({}) HTTP: Incoming <= {}, '{}'",
                     request ? fmt::to_string(request->id()) : std::string("unknown"), status,
                     curl_easy_strerror(result));
        if (request) {
            addTimingData(curl, request);
            addRedirectURL(request, curl);
            if (request->activeProxy) {
                if (status != 0) {
                    blackList.success(*request->activeProxy);
                } else {
                    blackList.fail(*request->activeProxy);
                    long connectCode = -1;
                    ret = curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
                    assert(ret == CURLE_OK);
                    logger.debug(1, "({}) Engine::{}: CURLINFO_HTTP_CONNECTCODE='{}'", request->id(),
                                 "processCompletedTasks", connectCode);
                    if (!request->proxies.empty()) {
                        logger.debug(8, "({}) Engine::{}: Retry with another proxy", request->id(),
                                     "processCompletedTasks");
                        addNewRequestNextProxy(request);
                        curl_multi_remove_handle(multiHandle, curl);
                        return;
                    }
                }
            }
            logging::Logger& log = logger;
            postToOwner([&log, lines = failureLines, request, result, status] {
                runCallbackHandlerInFsmContext(log, *lines, request, result, status);
            });
        }
        curl_multi_remove_handle(multiHandle, curl);
    }
}

void jn::http::Engine::addRedirectURL(std::shared_ptr<Request> request, CURL* curl)
{
    if (!request || !curl)
        return;
    char* target = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
    request->redirectCount += 1;
    if (target) {
        request->redirectUrl = target;
    } else if (request->config.callerHandlesRedirects) {
        request->redirectUrl.reset();
    } else {
        char* effective = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective)
            request->redirectUrl = effective;
        else
            request->redirectUrl.reset();
    }
}

void jn::http::Engine::runCallbackHandlerInFsmContext(logging::Logger& logger, evlog::LineLimiter& failureLines,
                                                      std::shared_ptr<Request> request, CURLcode result,
                                                      long readStatus)
{
    const unsigned int status = protocol::valid_status(readStatus) ? static_cast<unsigned int>(readStatus) : 0;
    request->setResponseCode(status);
    if (result != CURLE_OK) {
        const Failure failure = failure_of(result);
        const char* buffer = request->errorBuffer.data();
        if (failureLines.admit())
            logger.warning("({}) Failed to connect to '{}': {}", request->id(), evlog::peerText(request->config.fqdn()),
                           evlog::peerText(buffer));
        std::string message;
        if (result == CURLE_WRITE_ERROR || result == CURLE_SSL_CONNECT_ERROR ||
            result == CURLE_PEER_FAILED_VERIFICATION || buffer[0] == '\0')
            message = curl_easy_strerror(result);
        else
            message = buffer;
        request->notifyFailure(failure, message);
        return;
    }
    if (protocol::success_status(status)) {
        request->notifyDataEnd();
        return;
    }
    Failure failure = Failure::ProtocolFailure;
    if (protocol::auth_failure(status))
        failure = Failure::AuthenticationFailure;
    else if (protocol::valid_status(status))
        failure = Failure::HttpErrorCode;
    request->notifyFailure(failure, fmt::format("HTTP code={}", status));
}
