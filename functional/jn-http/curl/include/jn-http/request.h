// One HTTP transfer and what the engine reports back about it. A user
// derives from it, fills `config`, calls runRequest() and gets the body,
// headers and progress on the engine's thread, then exactly one of
// notifyDataEnd and notifyFailure through the engine owner's posting
// function. Always owned by std::shared_ptr: the engine keeps a reference
// while the transfer runs and while its completion travels to the owner.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jn-http/request_config.h"

struct jn::http::TimingData {
    std::chrono::milliseconds nameLookup{0};
    std::chrono::milliseconds connect{0};
    std::chrono::milliseconds appConnect{0};
    std::chrono::milliseconds preTransfer{0};
    std::chrono::milliseconds startTransfer{0};
    std::chrono::milliseconds total{0};
    std::chrono::milliseconds redirect{0};
};

class jn::http::Request : public std::enable_shared_from_this<jn::http::Request> {
public:
    Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    virtual void runRequest();
    virtual void tryToCancelRequest();
    virtual void pauseRequest();
    virtual void resumeRequest();
    // Engine thread. 1 pauses the transfer with this piece not taken (it
    // comes again after a resume); anything else takes the piece whole. An
    // exception ends the transfer with a write error.
    virtual int notifyDataReceived(std::string_view data) = 0;
    // Engine thread, one call per response header line, line end included.
    virtual void notifyHeader(std::string_view line);
    // Owner's context: the transfer ended with a status of 100..399.
    virtual void notifyDataEnd() = 0;
    // Owner's context; `message` is valid only during the call.
    virtual void notifyFailure(Failure failure, std::string_view message) = 0;
    // Engine thread, once the peer's address is known.
    virtual void notifyRemoteAddr(std::string_view ip, long port);
    // Engine thread; expected and received body bytes (low 32 bits).
    virtual void reportDownloadProgress(unsigned int total, unsigned int now);
    virtual ~Request();

    uint16_t id() const { return id_; }
    void allocateRequestId();
    int getResponseCode() const { return responseCode; }
    void setResponseCode(unsigned int code) { responseCode = static_cast<int>(code); }
    bool allowsPayloadLogging() const { return allowPayloadLogging; }
    void setAllowPayloadLogging(bool allow) { allowPayloadLogging = allow; }
    std::optional<std::string> getRedirectUrl() const { return redirectUrl; }
    int getRedirectCount() const { return redirectCount; }
    std::optional<TimingData> getTimingData() const { return timingData; }

    RequestConfig config;
    // Written by the engine's thread, read by the owner from the completion on.
    std::list<std::string> proxies;
    std::optional<std::string> activeProxy;
    int responseCode = -1;
    std::optional<std::string> redirectUrl;
    int redirectCount = 0;
    bool paused = false;
    bool allowPayloadLogging = true;
    uint16_t id_ = 0;
    std::optional<TimingData> timingData;
    // libcurl's error text of the last failed transfer.
    std::vector<char> errorBuffer = std::vector<char>(256, '\0');

    static std::atomic<uint16_t> next_request_id;
};
