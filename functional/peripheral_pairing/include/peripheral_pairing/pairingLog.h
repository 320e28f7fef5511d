// The pairing log: event-log lines and traces of the "PeripheralPairing"
// context, and the push-info and link-status updates that report through it.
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
