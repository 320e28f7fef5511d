#include "peripheral_pairing/pairingProduct.h"

#include <cstdio>
#include <mutex>

#include "peripheral_pairing/pairingEnvironment.h"
#include "peripheral_pairing/pairingLog.h"
#include "peripheral_pairing/pairingPoll.h"
#include "peripheral_pairing/pairingUtil.h"
#include "peripheral_pairing/peripheral_pairing.h"

namespace {

char hardwareVersion[32];
char serialNumber[32];

// The listener is stored by other threads and called on the server task.
std::mutex listenerLock;
void (*statusListener)(void*, bool, bool) = nullptr;
void* statusListenerContext = nullptr;
bool lastReportedPaired = false;

char pushInfoText[46];

} // namespace

void peripheral_pairing_register_status_listener(void (*listener)(void*, bool, bool), void* ctx)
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
