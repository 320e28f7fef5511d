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

// The event-log lines that a peer can cause as often as it connects or
// sends: each kind has a limiter of its own on the server's clock, so that
// the first line of a kind in five seconds is written and the rest counted.
enum pairingPeerLine {
    PAIRING_LINE_ACCEPTING,
    PAIRING_LINE_SAME_PEER,
    PAIRING_LINE_CLOSING,
    PAIRING_LINE_NOTIFY_DISCONNECT,
    PAIRING_LINE_READ_FAILED,
    PAIRING_LINE_WRITE_FAILED,
    PAIRING_LINE_ANSWERS_UNREAD,
    PAIRING_LINE_PEER_NOT_READING,
    PAIRING_LINE_PING_TIMEOUT,
    PAIRING_LINE_TLS_FAILED,
    PAIRING_LINE_TLS_ERROR_SSL,
    PAIRING_LINE_TLS_ERROR_SYSCALL,
    PAIRING_LINE_TLS_ERROR_ZERO_RETURN,
    PAIRING_LINE_TLS_ERROR_OTHER,
    PAIRING_LINE_TLS_ERROR_TEXT,
    PAIRING_LINE_TLS_FREED,
    PAIRING_LINE_SHUTDOWN_ALERT,
    PAIRING_LINE_CLEAN_SHUTDOWN,
    PAIRING_LINE_PEEK_FAILED,
    PAIRING_LINE_RAW_SEND_FAILED,
    PAIRING_LINE_RESERVED,
    PAIRING_LINE_CERTIFICATE_REFUSED,
    PAIRING_LINE_CERTIFICATE_UNDECODABLE,
    PAIRING_LINE_CERTIFICATE_NOT_DECODED,
    PAIRING_LINE_CERTIFICATE_NOT_USED,
    PAIRING_LINE_TRANSFER_REFUSED,
    PAIRING_LINE_CHUNK_REFUSED,
    PAIRING_LINE_API_CALLER_REFUSED,
    PAIRING_LINE_API_UNKNOWN,
    PAIRING_LINE_API_SEND_REFUSED,
    PAIRING_LINE_SERVICE_DISABLED,
    PAIRING_PEER_LINES
};

struct pairingLineLimits;
pairingLineLimits* pairingLineLimitsCreate(void);
// Writes the counts still held back.
void pairingLineLimitsFree(pairingLineLimits* limits);
// The event-log line of `kind`, unless its limiter holds it back. Records
// made without the server's initialisation have no limits: every line is
// written.
void pairingPeerLog(const pairingCommon* common, pairingPeerLine kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
