#include "peripheral_pairing/pairingMessage.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eventlog/eventlog.h"
#include "kvos/kvos_mutex.h"
#include "peripheral_pairing/pairingCrypto.h"
#include "peripheral_pairing/pairingEnvironment.h"
#include "peripheral_pairing/pairingLog.h"
#include "peripheral_pairing/pairingPoll.h"
#include "peripheral_pairing/pairingUtil.h"

namespace {

const char magic[] = "VPPMF";

KVOS_mutex peripheralsMutex = nullptr;
bool messageSystemStarted = false;
int internalClient = -1;

const char* const typeNames[] = {
    "Reserved message",
    "Pair request",
    "Pair confirm",
    "Pair confirm ack",
    "Pair reject",
    "Unpair request",
    "Unpair accept",
    "Unpair reject",
    "Ping",
    "Pong",
    "Discovery start",
    "Parameter string request",
    "Parameter string",
    "Unknown message",
    "File transfer request",
    "File transfer confirm",
    "File transfer reject",
    "File chunk",
    "File chunk ack",
    "Device busy",
    "Pairing enable",
    "Pairing disable",
    "Protocol version",
    "Forced unpair",
    "Encryption request",
    "Encryption reject",
    "Certificate request",
    "Certificate",
    "Protocol info request",
    "Protocol info",
    "Encryption start",
    "",
    "Secret token",
    "Secret token reject",
    "",
    "",
    "",
    "Long ping",
};

const char* const errorNames[] = {
    "na",
    "no_error",
    "link_local_ipv6_address",
    "already_paired",
    "no_connection",
    "server_rejects",
    "server_unpaired",
    "file_not_found",
    "no_memory",
    "file_transfer_halted",
    "pairing_version_too_old",
    "too_many_peripherals",
    "wrong_peripheral_type",
    "security_error",
    "ping_pong_timeout",
    "crypto_connection_fail",
    "connection_poll_fail",
    "no_connection_enc_req",
    "no_connection_wait_params",
    "closed_connection",
    "no_connection_illegal_address",
    "connect_sockerr",
    "server_hangup",
};

// A decimal header field: digits only, within INT range.
bool parseNumber(const char* token, int* out)
{
    if (!token || !*token)
        return false;
    const char* p = token;
    if (*p == '-' || *p == '+')
        ++p;
    if (!*p)
        return false;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(token, &end, 10);
    if (errno != 0 || value < INT_MIN || value > INT_MAX)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// Splits the 18 header bytes at ";" into at most four tokens.
int splitHeader(const char* header, char copy[PAIRING_HEADER_LENGTH + 1], char* tokens[4])
{
    std::memcpy(copy, header, PAIRING_HEADER_LENGTH);
    copy[PAIRING_HEADER_LENGTH] = '\0';
    int count = 0;
    char* save = nullptr;
    for (char* t = strtok_r(copy, ";", &save); t && count < 4; t = strtok_r(nullptr, ";", &save))
        tokens[count++] = t;
    return count;
}

// Queues the message in sendBuffer behind what the peer has not taken yet.
void sendBuffer(pairingInstance* instance)
{
    if (!instance->bio)
        return;
    if (instance->outputLength + instance->sendLength > PAIRING_OUTPUT_LIMIT) {
        if (!instance->outputOverflow)
            pairingPeerLog(instance->common, PAIRING_LINE_PEER_NOT_READING,
                           "peripheral_pairing: Peer does not read: message not sent\n");
        instance->outputOverflow = true;
        return;
    }
    std::memcpy(instance->output + instance->outputLength, instance->sendBuffer,
                static_cast<size_t>(instance->sendLength));
    instance->outputLength += instance->sendLength;
    flushPeripheralOutput(instance);
}

// How long the rest of an internal message may lag behind its first byte.
constexpr int internalMessageTimeoutMs = 1000;

bool notBefore(const timespec& a, const timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// Reads exactly `size` bytes before `deadline`; false when the caller closed,
// failed or was too slow. The pairing task waits here at most until then.
bool receiveWhole(int fd, char* data, int size, const timespec& deadline)
{
    int got = 0;
    while (got < size) {
        const ssize_t m = recv(fd, data + got, static_cast<size_t>(size - got), MSG_DONTWAIT);
        if (m > 0) {
            got += static_cast<int>(m);
            continue;
        }
        if (m == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        timespec now;
        pairingEnvironmentGet()->now(&now);
        if (notBefore(now, deadline))
            return false;
        // Short waits, so that the deadline follows the server's clock.
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
    return true;
}

} // namespace

int pairingFormatHeader(char* out, int length, int version, int type)
{
    return std::snprintf(out, PAIRING_HEADER_LENGTH + 1, "%s;%04d;%02d;%03d;", magic, length, version, type);
}

int pairingFormatVersionMessage(char* out, int version)
{
    return std::snprintf(out, PAIRING_HEADER_LENGTH + 1, "%s;%03d;%03d;%03d;", magic, PAIRING_HEADER_LENGTH, version,
                         PAIRING_PROTOCOL_VERSION);
}

int pairingParseLength(const char* header, int* length)
{
    char copy[PAIRING_HEADER_LENGTH + 1];
    char* tokens[4] = {};
    const int count = splitHeader(header, copy, tokens);
    if (count < 2 || std::strcmp(tokens[0], magic) != 0 || !parseNumber(tokens[1], length))
        return 0;
    return *length >= PAIRING_HEADER_LENGTH && *length <= PAIRING_MAX_MESSAGE;
}

int pairingParseHeader(const char* header, pairingHeader* out)
{
    char copy[PAIRING_HEADER_LENGTH + 1];
    char* tokens[4] = {};
    if (!pairingParseLength(header, &out->length))
        return 0;
    splitHeader(header, copy, tokens);
    // A version of 0 or below would become the connection's version, and a
    // negative type names nothing; neither comes from a sound peer.
    if (!parseNumber(tokens[2], &out->version) || out->version <= 0)
        return 0;
    if (!parseNumber(tokens[3], &out->type) || out->type < 0)
        return 0;
    return 1;
}

void messageReset(pairingReceiveState* state)
{
    state->received = 0;
    state->expected = PAIRING_HEADER_LENGTH;
    state->tokenizer = nullptr;
    state->buffer[0] = '\0';
}

int readPeripheralData(pairingInstance* instance)
{
    pairingReceiveState& r = instance->receive;
    const int missing = r.expected - r.received;
    if (missing <= 0)
        return 1;
    int n;
    if (instance->tlsEstablished) {
        if (!instance->ssl)
            return -1;
        ERR_clear_error();
        n = SSL_read(instance->ssl, r.buffer + r.received, missing);
        if (n <= 0) {
            const int kind = SSL_get_error(instance->ssl, n);
            if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE)
                return 0;
            if (SSL_get_shutdown(instance->ssl) & SSL_RECEIVED_SHUTDOWN)
                pairingPeerLog(instance->common, PAIRING_LINE_SHUTDOWN_ALERT,
                               "peripheral_pairing: Received shutdown alert from peer when reading.");
            else if (kind == SSL_ERROR_ZERO_RETURN)
                pairingPeerLog(instance->common, PAIRING_LINE_CLEAN_SHUTDOWN,
                               "peripheral_pairing: Got a clean shutdown when reading.");
            else
                cryptoPeerError(instance->common);
            return -1;
        }
    } else {
        if (!instance->bio)
            return -1;
        n = BIO_read(instance->bio, r.buffer + r.received, missing);
        if (n <= 0)
            return BIO_should_retry(instance->bio) ? 0 : -1;
    }
    r.received += n;
    r.buffer[r.received] = '\0';
    return r.received >= r.expected ? 1 : 0;
}

int readPeripheralMessage(pairingInstance* instance, int* type, char** payload, int* length)
{
    *type = PAIRING_UNKNOWN_MESSAGE;
    *payload = nullptr;
    *length = 0;
    pairingReceiveState& r = instance->receive;
    int result = readPeripheralData(instance);
    if (result <= 0)
        return result;
    if (r.expected == PAIRING_HEADER_LENGTH) {
        int total = 0;
        if (!pairingParseLength(r.buffer, &total)) {
            messageReset(&r);
            return 0;
        }
        r.expected = total;
        if (total > PAIRING_HEADER_LENGTH) {
            result = readPeripheralData(instance);
            if (result <= 0)
                return result;
        }
    }
    pairingHeader header;
    if (!pairingParseHeader(r.buffer, &header)) {
        messageReset(&r);
        return 0;
    }
    if (header.version > 2) {
        sendProtocolVersionMessage(instance);
    } else if (header.version < instance->protocolVersion) {
        instance->protocolVersion = header.version;
        ppdebug(1, instance, "readPeripheralMessage", __LINE__, "Revert to protocol version %d", header.version);
    }
    *type = header.type;
    *length = r.expected - PAIRING_HEADER_LENGTH;
    *payload = *length > 0 ? r.buffer + PAIRING_HEADER_LENGTH : nullptr;
    ppdebugMessage(instance, "Read", __LINE__, *type, *payload, *length);
    // The payload stays in the buffer until the next read; only the counts
    // are reset.
    r.received = 0;
    r.expected = PAIRING_HEADER_LENGTH;
    r.tokenizer = nullptr;
    return 1;
}

void sendPeripheralMessage(pairingInstance* instance, int type, const void* payload, int length)
{
    if (length < 0 || length > PAIRING_MAX_PAYLOAD || (length > 0 && !payload)) {
        eventlog("peripheral_pairing: message of %d bytes not sent\n", length);
        return;
    }
    ppdebugMessage(instance, "Send", __LINE__, type, static_cast<const char*>(payload), length);
    pairingFormatHeader(instance->sendBuffer, length + PAIRING_HEADER_LENGTH, instance->protocolVersion, type);
    if (length > 0)
        std::memcpy(instance->sendBuffer + PAIRING_HEADER_LENGTH, payload, static_cast<size_t>(length));
    instance->sendLength = length + PAIRING_HEADER_LENGTH;
    sendBuffer(instance);
    if (instance->protocolVersion == 1)
        addInstancePoll(instance, PAIRING_ACTION_PING_TIMEOUT);
}

void flushPeripheralOutput(pairingInstance* instance)
{
    instance->writePending = false;
    instance->readPending = false;
    while (instance->outputLength > 0 && instance->bio) {
        int n;
        if (instance->tlsEstablished) {
            n = cryptoWrite(instance);
        } else {
            n = BIO_write(instance->bio, instance->output, instance->outputLength);
            if (n <= 0 && BIO_should_retry(instance->bio))
                instance->writePending = true;
        }
        if (n <= 0)
            break;
        std::memmove(instance->output, instance->output + n, static_cast<size_t>(instance->outputLength - n));
        instance->outputLength -= n;
    }
    if (!instance->writePending && !instance->readPending) {
        // Sent, or the connection failed, which the next read reports.
        discardPeripheralOutput(instance);
        return;
    }
    if (!isInstancePoll(instance, PAIRING_ACTION_OUTPUT_BLOCKED))
        addInstancePoll(instance, PAIRING_ACTION_OUTPUT_BLOCKED);
}

void discardPeripheralOutput(pairingInstance* instance)
{
    instance->outputLength = 0;
    instance->writePending = false;
    instance->readPending = false;
    removeInstancePoll(instance, PAIRING_ACTION_OUTPUT_BLOCKED);
}

void sendProtocolVersionMessage(pairingInstance* instance)
{
    ppdebug(1, instance, "sendProtocolVersionMessage", __LINE__, " version=%d", instance->protocolVersion);
    instance->sendLength = pairingFormatVersionMessage(instance->sendBuffer, instance->protocolVersion);
    sendBuffer(instance);
}

int sendRawPeripheralMessage(int fd, int type, const pairingCommon* common)
{
    ppdebug(1, nullptr, "sendRawPeripheralMessage", __LINE__, "%s", getMessageTypeString(type));
    char header[PAIRING_HEADER_LENGTH + 1];
    pairingFormatHeader(header, PAIRING_HEADER_LENGTH, 2, type);
    const ssize_t n = send(fd, header, PAIRING_HEADER_LENGTH, MSG_NOSIGNAL);
    if (n < 0) {
        pairingPeerLog(common, PAIRING_LINE_RAW_SEND_FAILED, "peripheral_pairing: failed to send raw message: %s\n",
                       strerror(errno));
        return 0;
    }
    return static_cast<int>(n);
}

int isPeripheralMessageEncrypted(pairingInstance* instance, int slot)
{
    char peek[5];
    const ssize_t n = recv(instance->common->pollFds[slot].fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) {
        pairingPeerLog(instance->common, PAIRING_LINE_PEEK_FAILED, "peripheral_pairing: Failed to peek at header: %s\n",
                       n == 0 ? "closed" : strerror(errno));
        return 0;
    }
    return !(n == 5 && std::memcmp(peek, magic, 5) == 0);
}

const char* getMessageTypeString(int type)
{
    if (type < 0 || type >= static_cast<int>(sizeof typeNames / sizeof typeNames[0]))
        return "";
    return typeNames[type];
}

const char* peripheralError_as_str(int code)
{
    if (code < 0 || code >= static_cast<int>(sizeof errorNames / sizeof errorNames[0]))
        return "???";
    return errorNames[code];
}

int messageSystemInit(void)
{
    if (!messageSystemStarted) {
        KVOS_mutexCreate(&peripheralsMutex, "peripherals");
        messageSystemStarted = true;
    }
    return 1;
}

void messageSystemDeInit(void)
{
    if (!messageSystemStarted)
        return;
    messageMutexLock();
    if (internalClient >= 0) {
        close(internalClient);
        internalClient = -1;
    }
    messageMutexUnlock();
    KVOS_mutexDelete(&peripheralsMutex);
    messageSystemStarted = false;
}

void messageMutexLock(void)
{
    KVOS_mutexLock(&peripheralsMutex);
}
void messageMutexUnlock(void)
{
    KVOS_mutexUnlock(&peripheralsMutex);
}

int readInternalMessage(pairingCommon* common, int* type, int* instanceNumber, char* buffer)
{
    const int fd = common->pollFds[common->apiIndex].fd;
    char header[PAIRING_INTERNAL_HEADER_LENGTH + 1];
    const ssize_t n = recv(fd, header, PAIRING_INTERNAL_HEADER_LENGTH, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return -1;
    if (n < 0)
        return 0;
    // Once a message has begun, all of it must come within the time-out.
    timespec deadline;
    setNextTime(&deadline, internalMessageTimeoutMs);
    if (n < PAIRING_INTERNAL_HEADER_LENGTH &&
        !receiveWhole(fd, header + n, PAIRING_INTERNAL_HEADER_LENGTH - static_cast<int>(n), deadline)) {
        eventlog("peripheral_pairing: internal API message incomplete: caller dropped\n");
        return -1;
    }
    header[PAIRING_INTERNAL_HEADER_LENGTH] = '\0';
    int total = 0;
    char t[4] = {}, i[4] = {}, l[4] = {};
    if (header[3] != ';' || header[7] != ';' || header[11] != ';')
        return 0;
    std::memcpy(t, header, 3);
    std::memcpy(i, header + 4, 3);
    std::memcpy(l, header + 8, 3);
    if (!parseNumber(t, type) || !parseNumber(i, instanceNumber) || !parseNumber(l, &total) || *type < 0 || total < 0)
        return 0;
    buffer[0] = '\0';
    if (total > PAIRING_INTERNAL_HEADER_LENGTH) {
        int want = total - PAIRING_INTERNAL_HEADER_LENGTH;
        if (want > PAIRING_INTERNAL_MAX)
            want = PAIRING_INTERNAL_MAX;
        if (!receiveWhole(fd, buffer, want, deadline)) {
            eventlog("peripheral_pairing: internal API message incomplete: caller dropped\n");
            return -1;
        }
        buffer[want] = '\0';
    }
    return 1;
}

int sendInternalMessage(int type, int instanceNumber, const char* text)
{
    if (!messageSystemStarted) {
        ppdebug(1, nullptr, "sendInternalMessage", __LINE__, "Peripheral_pairing: Pairing module is NOT initiated");
        return 0;
    }
    messageMutexLock();
    const char* name = pairingEnvironmentGet()->apiSocketName;
    if (internalClient < 0) {
        sockaddr_un address;
        socklen_t size = 0;
        internalClient = getInternalSocket(&address, &size, 0, name);
        if (internalClient < 0 || connect(internalClient, reinterpret_cast<sockaddr*>(&address), size) != 0) {
            const int error = errno;
            ppdebug(1, nullptr, "sendInternalMessage", __LINE__,
                    "connect() failed: %s, path: '%s' client_sd: %d errno:%d(%s)", getMessageTypeString(type), name,
                    internalClient, error, strerror(error));
            if (internalClient >= 0)
                close(internalClient);
            internalClient = -1;
            messageMutexUnlock();
            return 0;
        }
    }
    ppdebug(1, nullptr, "sendInternalMessage", __LINE__, "%s", getMessageTypeString(type));
    char message[PAIRING_INTERNAL_MAX + 1];
    const size_t textLength = text ? std::strlen(text) : 0;
    int length;
    // The length field has three digits: a longer request would not parse.
    bool ok = textLength + PAIRING_INTERNAL_HEADER_LENGTH <= 999;
    if (ok) {
        length = text ? std::snprintf(message, sizeof message, "%03d;%03d;%03d;%s", type, instanceNumber,
                                      static_cast<int>(textLength) + PAIRING_INTERNAL_HEADER_LENGTH, text)
                      : std::snprintf(message, sizeof message, "%03d;%03d;000;", type, instanceNumber);
        ok = send(internalClient, message, static_cast<size_t>(length), MSG_NOSIGNAL) == length;
    }
    if (!ok) {
        const int error = errno;
        ppdebug(1, nullptr, "sendInternalMessage", __LINE__, "send() failed: %s, errno:%d(%s)",
                getMessageTypeString(type), error, strerror(error));
        close(internalClient);
        internalClient = -1;
        messageMutexUnlock();
        return 0;
    }
    messageMutexUnlock();
    return 1;
}
