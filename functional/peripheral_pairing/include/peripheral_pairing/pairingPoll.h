// Timed actions of the pairing server: one list per instance and one for the
// server; the loop sleeps in poll() until the earliest armed deadline and
// then runs what is due. Also the table of peripheral types.
#pragma once

#include <time.h>

#include "peripheral_pairing/pairingTypes.h"

// Flags of the timed actions.
enum {
    PAIRING_ACTION_PING_TIMEOUT = 2,
    PAIRING_ACTION_FILE_TRANSFER = 16,
    PAIRING_ACTION_TLS_RETRY = 32,
    PAIRING_ACTION_ADDRESS_UPDATE = 128,
    PAIRING_ACTION_LINK_CHECK = 2048,
    PAIRING_ACTION_OUTPUT_BLOCKED = 4096,
};

void polltableAddItem(pollTableItem** head, int flag, int interval, void (*action)(void*));
void polltableAddInstance(pairingInstance* instance, int flag, int interval, void (*action)(void*));
void polltableAddCommon(pairingCommon* common, int flag, int interval, void (*action)(void*));
void polltableSetInterval(pairingInstance* instance, int flag, int interval);
// Arms the instance items in `flags`: due after their interval plus `offset` ms.
void addInstancePollWithOffset(pairingInstance* instance, int flags, int offset);
void addInstancePoll(pairingInstance* instance, int flags);
// Arms the items in `flags` and disarms every other instance item.
void setInstancePoll(pairingInstance* instance, int flags);
void removeInstancePoll(pairingInstance* instance, int flags);
void resetInstancePoll(pairingInstance* instance);
int isInstancePoll(pairingInstance* instance, int flags);
void addCommonPoll(pairingCommon* common, int flags);
void removeCommonPoll(pairingCommon* common, int flags);
// Milliseconds until the earliest armed deadline; 2147483647 with none.
int getPollTimeout(pairingCommon* common);
void handlePollAction(pairingCommon* common);
void polltableInstanceFree(pairingInstance* instance);
void polltableCommonFree(pairingCommon* common);
// deadline = now + ms on the monotonic clock.
void setNextTime(struct timespec* deadline, int ms);

const char* peripheralType_as_str(int type);
const char* getPeripheralTypeString(int type, bool showUnset);
int getPeripheralNumberLimit(int type);
int getPeripheralIsPersistent(int type);
