#include "jn-http/request.h"

#include "jn-http/engine.h"

std::atomic<uint16_t> jn::http::Request::next_request_id{1};

jn::http::Request::Request() = default;
jn::http::Request::~Request() = default;

void jn::http::Request::allocateRequestId()
{
    uint16_t fetched = next_request_id.fetch_add(1);
    // 0 stands for "never run"; the counter skips it when it wraps.
    if (fetched == 0)
        fetched = next_request_id.fetch_add(1);
    id_ = fetched;
}

void jn::http::Request::runRequest()
{
    allocateRequestId();
    if (!Engine::hasEngine())
        return;
    Engine::getEngine().addNewRequest(shared_from_this());
}

void jn::http::Request::tryToCancelRequest()
{
    if (Engine::hasEngine())
        Engine::getEngine().tryToCancelRequest(shared_from_this());
}

void jn::http::Request::pauseRequest()
{
    if (paused)
        return;
    paused = true;
    if (Engine::hasEngine())
        Engine::getEngine().pauseRequest(shared_from_this());
}

void jn::http::Request::resumeRequest()
{
    if (!paused)
        return;
    paused = false;
    if (Engine::hasEngine())
        Engine::getEngine().resumeRequest(shared_from_this());
}

void jn::http::Request::notifyHeader(std::string_view) {}

void jn::http::Request::notifyRemoteAddr(std::string_view, long) {}

void jn::http::Request::reportDownloadProgress(unsigned int, unsigned int) {}
