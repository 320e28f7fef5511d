// The plain records of the pairing server: the server-wide pairingCommon and
// the one peer's pairingInstance, with the sub-records they embed. Both are
// zeroed and filled by the server's initialisation and used by its task only.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/un.h>
#include <time.h>

#include <openssl/types.h>

enum PairingMessageType {
    PAIRING_RESERVED = 0,
    PAIRING_PAIR_REQUEST = 1,
    PAIRING_PAIR_CONFIRM = 2,
    PAIRING_PAIR_CONFIRM_ACK = 3,
    PAIRING_PAIR_REJECT = 4,
    PAIRING_UNPAIR_REQUEST = 5,
    PAIRING_UNPAIR_ACCEPT = 6,
    PAIRING_UNPAIR_REJECT = 7,
    PAIRING_PING = 8,
    PAIRING_PONG = 9,
    PAIRING_DISCOVERY_START = 10,
    PAIRING_PARAMETER_STRING_REQUEST = 11,
    PAIRING_PARAMETER_STRING = 12,
    PAIRING_UNKNOWN_MESSAGE = 13,
    PAIRING_FILE_TRANSFER_REQUEST = 14,
    PAIRING_FILE_TRANSFER_CONFIRM = 15,
    PAIRING_FILE_TRANSFER_REJECT = 16,
    PAIRING_FILE_CHUNK = 17,
    PAIRING_FILE_CHUNK_ACK = 18,
    PAIRING_DEVICE_BUSY = 19,
    PAIRING_ENABLE = 20,
    PAIRING_DISABLE = 21,
    PAIRING_PROTOCOL_VERSION = 22,
    PAIRING_FORCED_UNPAIR = 23,
    PAIRING_ENCRYPTION_REQUEST = 24,
    PAIRING_ENCRYPTION_REJECT = 25,
    PAIRING_CERTIFICATE_REQUEST = 26,
    PAIRING_CERTIFICATE = 27,
    PAIRING_PROTOCOL_INFO_REQUEST = 28,
    PAIRING_PROTOCOL_INFO = 29,
    PAIRING_ENCRYPTION_START = 30,
    PAIRING_SECRET_TOKEN = 32,
    PAIRING_SECRET_TOKEN_REJECT = 33,
    PAIRING_LONG_PING = 37,
};

enum peripheralError {
    PERIPHERAL_NA = 0,
    PERIPHERAL_NO_ERROR = 1,
    PERIPHERAL_FILE_NOT_FOUND = 7,
    PERIPHERAL_NO_MEMORY = 8,
    PERIPHERAL_FILE_TRANSFER_HALTED = 9,
};

// Address kinds of an addressBox.
enum { ADDRESS_LINK_LOCAL = 0, ADDRESS_GLOBAL = 1, ADDRESS_IPV4 = 2 };

struct addressBox {
    struct sockaddr_in6 linkLocal; // family 0 when empty
    struct sockaddr_in6 global;
    struct sockaddr_in ipv4;
    bool followInterface; // the link-local scope follows the current interface
};

struct clientAddressTexts {
    char ipv6Local[46];
    char ipv6Global[46];
    char ipv4[16];
};

struct pollTableItem {
    int flag;
    int interval; // ms
    void (*action)(void* argument);
    struct timespec deadline; // tv_sec -1: disarmed
    struct pollTableItem* next;
};

struct pairingInstance;

struct parameterEntry {
    char* name;
    char* buffer; // null for a parameter without storage
    int length;   // buffer size, terminating zero included
    bool owned;
    bool local;
    const char* (*getCallback)(struct pairingInstance* instance, struct parameterEntry* entry);
    void (*setCallback)(struct pairingInstance* instance, const char* value);
    struct parameterEntry* next;
};

struct fileTransferEntry {
    char localPath[256];
    char remoteName[256];
    int attempts;
    struct fileTransferEntry* next;
};

enum {
    PAIRING_HEADER_LENGTH = 18,
    PAIRING_MAX_MESSAGE = 2048,
    PAIRING_MAX_PAYLOAD = PAIRING_MAX_MESSAGE - PAIRING_HEADER_LENGTH,
    PAIRING_SEND_BUFFER = 2052,
    PAIRING_CHUNK_DATA_V2 = 2026,
    PAIRING_CHUNK_DATA_V1 = 490,
    // Output kept for a peer that does not read; a sound peer never lets
    // more than a few messages wait.
    PAIRING_OUTPUT_LIMIT = 16384,
};

struct pairingReceiveState {
    char buffer[PAIRING_MAX_MESSAGE + 1];
    int received;
    int expected;
    char* tokenizer;
};

struct pairingCommon {
    struct pollfd* pollFds;
    int pollFdCount;
    struct sockaddr_un apiAddress;
    int apiIndex;
    bool apiClientAccepted; // the API slot holds the accepted client, not the listener
    struct addressBox ownAddresses;
    struct clientAddressTexts clientAddresses;
    struct pairingInstance* instances;
    SSL_CTX* sslContext;
    X509* certificate;
    EVP_PKEY* privateKey;
    struct pollTableItem* commonActions;
    bool stopActions;
    // Made at initialisation, freed at clean-up (pairingLog.h).
    struct pairingLineLimits* lineLimits;
};

struct pairingInstance {
    struct pairingCommon* common;
    int type;
    bool inConversation;
    bool paired;
    char linkIpv6Local[46];
    char linkIpv6Global[46];
    char linkIpv4[24];
    char swver[128];
    char hwver[32];
    char hwSerialNo[32];
    struct addressBox peerAddress;
    bool serviceEnabled;
    struct pollTableItem* instanceActions;

    // File transfer.
    struct fileTransferEntry* transferQueue;
    bool receiving;
    int receiveFile;
    int lastReceivedChunk;
    bool sending;
    int sendFile;
    int nextChunk;
    int chunkCount;
    int chunkLength;
    unsigned char chunkBuffer[4 + PAIRING_CHUNK_DATA_V2];
    bool accepted;
    int retries;
    int retryLimit;

    struct parameterEntry* parameters;
    struct pairingInstance* next;
    int listenIndex;
    int clientIndex;
    SSL* ssl;
    BIO* bio;
    bool cryptoAvailable;
    bool tlsEstablished;
    bool handshakeWaiting;
    bool writePending;
    bool readPending;
    bool generateRootCertificate;
    // A "Certificate request" went out on this connection after the peer's
    // "Encryption request"; only then is a "Certificate" taken.
    bool certificateRequested;
    struct pairingReceiveState receive;
    char sendBuffer[PAIRING_SEND_BUFFER];
    int sendLength;
    // Messages the peer has not taken yet. While any wait (writePending),
    // nothing more is read from the peer.
    char output[PAIRING_OUTPUT_LIMIT];
    int outputLength;
    bool outputOverflow; // a message did not fit: the peer is dropped
    int protocolVersion;
    bool pairingRequired;
    bool advertiseWhenUnpaired;
    bool pushInfoEnabled;
    bool linkUp;
};
