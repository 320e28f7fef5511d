// Files sent from the camera to its peer in acknowledged chunks, driven by
// timed action 16.
#pragma once

#include "peripheral_pairing/pairingTypes.h"

void fileTransferInit(pairingInstance* instance);
int fileTransferRequest(pairingInstance* instance, const char* localPath, const char* remoteName, int attempts);
int fileTransferRequest2(pairingInstance* instance, const char* text, int attempts);
int fileTransfer(pairingInstance* instance);
void fileTransferPoll(void* instance);
int fileTransferSendChunk(pairingInstance* instance);
void fileTransferStopSending(pairingInstance* instance);
void fileTransferHandleMessage(pairingInstance* instance, int type, const char* payload, int length);
void fileTransferClear(pairingInstance* instance);
int fileTransferIsInProgress(pairingInstance* instance);
// Data bytes per chunk for the instance's protocol version.
int fileTransferChunkSize(const pairingInstance* instance);
// 1 when the internal API may have `localPath` (logical) sent to the peer.
int fileTransferIsSendable(const char* localPath);
