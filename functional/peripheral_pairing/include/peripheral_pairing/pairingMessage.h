// The pairing wire format: an 18-byte ASCII header "VPPMF;LLLL;VV;TTT;" and
// a payload, read and written plain or inside TLS on the peer connection;
// and the internal API's "TTT;III;LLL;" requests on the abstract socket.
#pragma once

#include "peripheral_pairing/pairingTypes.h"

enum { PAIRING_INTERNAL_HEADER_LENGTH = 12, PAIRING_INTERNAL_MAX = 2047 };

// The fields of a message header; the parse refuses what a sender cannot
// mean: wrong magic, missing fields, lengths outside 18..2048, versions of 0
// or below, negative types.
struct pairingHeader {
    int length;
    int version;
    int type;
};
// Formats a header into `out` (at least 19 bytes); returns 18.
int pairingFormatHeader(char* out, int length, int version, int type);
// The protocol-version message "VPPMF;018;VVV;022;".
int pairingFormatVersionMessage(char* out, int version);
// 1 and the length when the first 18 bytes hold a valid magic and length; 0 otherwise.
int pairingParseLength(const char* header, int* length);
// 1 with all fields when the header is valid.
int pairingParseHeader(const char* header, pairingHeader* out);

int readPeripheralMessage(pairingInstance* instance, int* type, char** payload, int* length);
int readPeripheralData(pairingInstance* instance);
void sendPeripheralMessage(pairingInstance* instance, int type, const void* payload, int length);
void sendProtocolVersionMessage(pairingInstance* instance);
// Writes what the peer takes of the waiting output. While some is left,
// writePending is set and the output-blocked action is armed.
void flushPeripheralOutput(pairingInstance* instance);
void discardPeripheralOutput(pairingInstance* instance);
// `common` holds the limiter of its failure line; may be null.
int sendRawPeripheralMessage(int fd, int type, const pairingCommon* common);
int isPeripheralMessageEncrypted(pairingInstance* instance, int slot);
void messageReset(pairingReceiveState* state);
const char* getMessageTypeString(int type);
const char* peripheralError_as_str(int code);
int messageSystemInit(void);
void messageSystemDeInit(void);
void messageMutexLock(void);
void messageMutexUnlock(void);
// 1 with a request, 0 with none, -1 when the client is gone or let a begun
// message lag for more than a second (it is then to be dropped).
int readInternalMessage(pairingCommon* common, int* type, int* instanceNumber, char* buffer);
int sendInternalMessage(int type, int instanceNumber, const char* text);
