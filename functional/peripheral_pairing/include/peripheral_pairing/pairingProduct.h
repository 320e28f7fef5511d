// The product hooks: what this camera adds to the pairing server (its type,
// versions and serial number, the paired-state listener, the files that
// tell the rest of the system about the pairing, the push-info channel).
// Called on the pairing server task.
#pragma once

#include "peripheral_pairing/pairingTypes.h"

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
