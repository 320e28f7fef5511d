#include "peripheral_pairing/pairingLog.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "eventlog/eventlog.h"
#include "logging/log.h"
#include "peripheral_pairing/pairingEnvironment.h"
#include "peripheral_pairing/pairingMessage.h"
#include "peripheral_pairing/pairingPoll.h"
#include "peripheral_pairing/pairingUtil.h"

namespace {

log_ctx* context = nullptr;

char hardwareVersion[32];
char serialNumber[32];

// The listener is stored by other threads and called on the server task.
std::mutex listenerLock;
void (*statusListener)(void*, bool, bool) = nullptr;
void* statusListenerContext = nullptr;
bool lastReportedPaired = false;

char pushInfoText[46];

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

void registerPairingStatusListener(void (*listener)(void*, bool, bool), void* ctx)
{
    std::lock_guard lock(listenerLock);
    statusListener = listener;
    statusListenerContext = ctx;
}

int peripheralSpecificServerInit(pairingInstance* instance)
{
    instance->type = 4;
    instance->serviceEnabled = true;
    instance->pairingRequired = true;
    instance->pushInfoEnabled = true;
    instance->generateRootCertificate = true;
    instance->advertiseWhenUnpaired = false;
    polltableSetInterval(instance, PAIRING_ACTION_PING_TIMEOUT, 6000);
    pairingConfigReadLine("hwconfig/target", hardwareVersion, sizeof hardwareVersion);
    pairingConfigReadLine("hwconfig/msno", serialNumber, sizeof serialNumber);
    return 1;
}

void peripheralSpecificAddParameters(pairingInstance*) {}

void peripheralSpecificUpdatePairingStatus(pairingInstance* instance)
{
    void (*listener)(void*, bool, bool);
    void* ctx;
    {
        std::lock_guard lock(listenerLock);
        listener = statusListener;
        ctx = statusListenerContext;
    }
    if (!listener || instance->paired == lastReportedPaired)
        return;
    const bool previous = lastReportedPaired;
    lastReportedPaired = instance->paired;
    listener(ctx, instance->paired, previous);
}

void peripheralSpecificUpdateParameter(pairingInstance*, const char*) {}
void peripheralSpecificUpdateClientAddress(pairingInstance*) {}

void peripheralSpecificPair(void)
{
    writeTriggerFile("/run/ispaired", nullptr, nullptr, nullptr, nullptr);
}

void peripheralSpecificEndPairing(void)
{
    removeFile("/run/ispaired");
}

const char* peripheralSpecificGetHwVer(void)
{
    return hardwareVersion;
}
const char* peripheralSpecificGetSerialNumber(void)
{
    return serialNumber;
}
const char* peripheralSpecificGetSwVer(void)
{
    return pairingEnvironmentGet()->softwareVersion();
}
int peripheralSpecificIsLinkLocalSupportOnly(void)
{
    return 0;
}
void peripheralSpecificUpdateLocalIpAddress(pairingCommon*, const char*) {}
void peripheralSpecificConnectedStatusChanged(pairingInstance*, int) {}

void peripheralSpecificPushInfoChannelSend(const char* text)
{
    std::snprintf(pushInfoText, sizeof pushInfoText, "%s", text);
}

void peripheralSpecificPushInfoChanneStop(pairingInstance*, int) {}

int peripheralSpecificUpdateEthernetLinkStatus(pairingInstance* instance)
{
    const bool up = pairingEnvironmentGet()->ethernetLinkUp() != 0;
    if (up == instance->linkUp)
        return 0;
    instance->linkUp = up;
    return 1;
}

int peripheralSpecificGotEthernetLinkStatus(void)
{
    return 1;
}
void prepareStateNotification(pairingInstance*, int) {}
void stateNotification(pairingInstance*, int) {}
void korvanePairingDummy(void) {}

const char* pairingPushInfoLastText(void)
{
    return pushInfoText;
}
