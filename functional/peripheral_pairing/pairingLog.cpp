#include "peripheral_pairing/pairingLog.h"

#include <cstdio>
#include <cstring>

#include "eventlog/eventlog.h"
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

} // namespace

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
