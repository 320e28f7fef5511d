#include "peripheral_pairing/pairingLog.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "eventlog/eventlog.h"
#include "eventlog/line_limiter.h"
#include "logging/log.h"
#include "peripheral_pairing/pairingEnvironment.h"
#include "peripheral_pairing/pairingMessage.h"
#include "peripheral_pairing/pairingPoll.h"
#include "peripheral_pairing/pairingProduct.h"
#include "peripheral_pairing/pairingUtil.h"

namespace {

log_ctx* context = nullptr;

void hexText(char* out, size_t size, const unsigned char* bytes, int count)
{
    size_t used = 0;
    out[0] = '\0';
    for (int i = 0; i < count && used + 3 <= size; ++i)
        used += static_cast<size_t>(std::snprintf(out + used, size - used, "%02X", bytes[i]));
}

// Named as the lines begin: "<name>: N similar lines suppressed".
constexpr std::array<const char*, PAIRING_PEER_LINES> peerLineNames = {
    "peripheral_pairing: Accepting connection",
    "peripheral_pairing: Got new connection from same peer",
    "Peripheral_pairing: closing connection",
    "Peripheral_pairing: notifyDisconnect",
    "peripheral_pairing: Failed to read socket",
    "peripheral_pairing: Failed to write socket",
    "peripheral_pairing: Peer did not read its answers",
    "peripheral_pairing: Peer does not read",
    "peripheral_pairing: ping poll timeout",
    "peripheral_pairing: Failed to make SSL connection",
    "peripheral_pairing: SSL_ERROR_SSL",
    "peripheral_pairing: SSL_ERROR_SYSCALL",
    "peripheral_pairing: SSL_ERROR_ZERO_RETURN",
    "peripheral_pairing: SSL_ERROR_OTHER",
    "peripheral_pairing: TLS error",
    "peripheral_pairing: free SSL structure",
    "peripheral_pairing: Received shutdown alert from peer",
    "peripheral_pairing: Got a clean shutdown",
    "peripheral_pairing: Failed to peek at header",
    "peripheral_pairing: failed to send raw message",
    "peripheral_pairing: reserved",
    "peripheral_pairing: Certificate refused",
    "peripheral_pairing: Error decoding cert",
    "peripheral_pairing: failed decoding certificate",
    "peripheral_pairing: Error using received certificate",
    "peripheral_pairing: File transfer request refused",
    "peripheral_pairing: File chunk refused",
    "peripheral_pairing: internal API caller refused",
    "peripheral_pairing: unknown internal message",
    "peripheral_pairing: refusing to send",
    "peripheral_pairing: Pairing service disabled",
};

// The server's own clock, which tests may hold still or move on.
evlog::LineLimiter::Clock::time_point serverNow()
{
    timespec now{};
    pairingEnvironmentGet()->now(&now);
    return evlog::LineLimiter::Clock::time_point(std::chrono::seconds(now.tv_sec) +
                                                 std::chrono::nanoseconds(now.tv_nsec));
}

} // namespace

struct pairingLineLimits {
    std::array<std::unique_ptr<evlog::LineLimiter>, PAIRING_PEER_LINES> kinds;
};

pairingLineLimits* pairingLineLimitsCreate(void)
{
    auto* limits = new pairingLineLimits;
    for (size_t i = 0; i < limits->kinds.size(); ++i)
        limits->kinds[i] = std::make_unique<evlog::LineLimiter>(peerLineNames[i], serverNow);
    return limits;
}

void pairingLineLimitsFree(pairingLineLimits* limits)
{
    delete limits;
}

void pairingPeerLog(const pairingCommon* common, pairingPeerLine kind, const char* format, ...)
{
    if (common && common->lineLimits && !common->lineLimits->kinds[kind]->admit())
        return;
    va_list args;
    va_start(args, format);
    veventlog(format, args);
    va_end(args);
}

void debugInit(void)
{
    context = Log_getCtx("PeripheralPairing");
}

log_ctx* pairingLogContext(void)
{
    if (!context)
        debugInit();
    return context;
}

int getDebugLevel(void)
{
    log_ctx* ctx = pairingLogContext();
    return ctx ? Log_getDebugLevel(ctx) : 0;
}

void ppdebug(int level, pairingInstance* instance, const char* function, int line, const char* format, ...)
{
    log_ctx* ctx = pairingLogContext();
    if (!ctx || !Log_isDebugEnabled(ctx, level))
        return;
    char text[4160];
    text[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    char lineText[4160 + 128];
    if (instance && format)
        std::snprintf(lineText, sizeof lineText, "%s(%d) %s: %s", function, line, getPeripheralIdString(instance),
                      text);
    else if (format)
        std::snprintf(lineText, sizeof lineText, "%s(%d): %s", function, line, text);
    else
        std::snprintf(lineText, sizeof lineText, "%s(%d, %s)", function, line,
                      instance ? getPeripheralIdString(instance) : "");
    Log_debug(ctx, level, "%s", lineText);
}

void ppdebugMessage(pairingInstance* instance, const char* direction, int line, int type, const char* payload,
                    int length)
{
    const int level = (type == PAIRING_PING || type == PAIRING_PONG) ? 4 : 1;
    if (getDebugLevel() < level)
        return;
    const char* name = getMessageTypeString(type);
    if (!payload || length <= 0) {
        ppdebug(level, instance, direction, line, "%s", name);
        return;
    }
    if (type == PAIRING_FILE_CHUNK || type == PAIRING_CERTIFICATE_REQUEST || type == PAIRING_CERTIFICATE ||
        type == PAIRING_SECRET_TOKEN) {
        static char hex[4061];
        hexText(hex, sizeof hex, reinterpret_cast<const unsigned char*>(payload), length);
        ppdebug(level, instance, direction, line, "%s=[%s]", name, hex);
    } else {
        ppdebug(level, instance, direction, line, "%s=[%.*s]", name, length, payload);
    }
}

void pplog(const char* format, ...)
{
    log_ctx* ctx = pairingLogContext();
    if (!ctx)
        return;
    va_list args;
    va_start(args, format);
    Log_vinfo(ctx, format, args);
    va_end(args);
}

const char* getPeripheralIdString(pairingInstance* instance)
{
    if (instance->type == 2) {
        const char* mac = addressBoxGetMac(&instance->peerAddress);
        if (*mac)
            return mac;
    }
    return getPeripheralTypeString(instance->type, false);
}

void pushInfoChannelUpdate(pairingInstance* instance)
{
    if (!instance->pushInfoEnabled)
        return;
    if (instance->inConversation) {
        ppdebug(1, instance, "pushInfoChannelUpdate", __LINE__, "Stop sending");
        peripheralSpecificPushInfoChanneStop(instance, 0);
        return;
    }
    char text[46] = "";
    const addressBox& own = instance->common->ownAddresses;
    if (!addressBoxGetIpv4String(&own, text, sizeof text) && !addressBoxGetIpv6GlobalString(&own, text, sizeof text) &&
        !addressBoxGetIpv6LocalString(&own, text, sizeof text))
        text[0] = '\0';
    if (peripheralSpecificGotEthernetLinkStatus() && !instance->linkUp)
        std::snprintf(text, sizeof text, "No LAN");
    peripheralSpecificPushInfoChannelSend(text);
}

void updateEthernetLinkStatus(void* argument)
{
    auto* common = static_cast<pairingCommon*>(argument);
    for (pairingInstance* instance = common->instances; instance; instance = instance->next)
        if (peripheralSpecificUpdateEthernetLinkStatus(instance))
            pushInfoChannelUpdate(instance);
}
