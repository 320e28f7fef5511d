// The pairing log (event-log lines and traces of the "PeripheralPairing"
// context) and the product hooks of this camera.
#pragma once

#include <cstdarg>

#include "peripheral_pairing/pairingTypes.h"

struct log_ctx;

void debugInit(void);
log_ctx* pairingLogContext(void);
int getDebugLevel(void);
void ppdebug(int level, pairingInstance* instance, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void ppdebugMessage(pairingInstance* instance, const char* direction, int line, int type, const char* payload,
                    int length);
void pplog(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* getPeripheralIdString(pairingInstance* instance);
void pushInfoChannelUpdate(pairingInstance* instance);
void updateEthernetLinkStatus(void* common);
void registerPairingStatusListener(void (*listener)(void* context, bool paired, bool previous), void* context);

// Product hooks.
int peripheralSpecificServerInit(pairingInstance* instance);
void peripheralSpecificAddParameters(pairingInstance* instance);
void peripheralSpecificUpdatePairingStatus(pairingInstance* instance);
void peripheralSpecificUpdateParameter(pairingInstance* instance, const char* name);
void peripheralSpecificUpdateClientAddress(pairingInstance* instance);
void peripheralSpecificPair(void);
void peripheralSpecificEndPairing(void);
const char* peripheralSpecificGetHwVer(void);
const char* peripheralSpecificGetSerialNumber(void);
const char* peripheralSpecificGetSwVer(void);
int peripheralSpecificIsLinkLocalSupportOnly(void);
void peripheralSpecificUpdateLocalIpAddress(pairingCommon* common, const char* value);
void peripheralSpecificConnectedStatusChanged(pairingInstance* instance, int value);
void peripheralSpecificPushInfoChannelSend(const char* text);
void peripheralSpecificPushInfoChanneStop(pairingInstance* instance, int value);
int peripheralSpecificUpdateEthernetLinkStatus(pairingInstance* instance);
int peripheralSpecificGotEthernetLinkStatus(void);
void prepareStateNotification(pairingInstance* instance, int error);
void stateNotification(pairingInstance* instance, int error);
void korvanePairingDummy(void);

// The last text handed to the push-info channel, for tests.
const char* pairingPushInfoLastText(void);
