#include "peripheral_pairing/pairingServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "eventlog/eventlog.h"
#include "eventlog/peer_text.h"
#include "kvos/kv_message_queue.h"
#include "kvos/kvos_task.h"
#include "kvos/kvos_task_attrib.h"
#include "kvpath/kvpath.h"
#include "kvpath/regular_file.h"
#include "peripheral_pairing/pairingCrypto.h"
#include "peripheral_pairing/pairingEnvironment.h"
#include "peripheral_pairing/pairingFileTransfer.h"
#include "peripheral_pairing/pairingLog.h"
#include "peripheral_pairing/pairingMessage.h"
#include "peripheral_pairing/pairingParameter.h"
#include "peripheral_pairing/pairingPoll.h"
#include "peripheral_pairing/pairingProduct.h"
#include "peripheral_pairing/pairingUtil.h"
#include "peripheral_pairing/peripheral_pairing.h"

namespace {

void defaultStatus(clientAddressTexts*) {}
void defaultDisconnect(void*) {}

// Stored by the application's thread, called on the server task.
std::mutex callbackLock;
void (*externalClientStatus)(clientAddressTexts*) = defaultStatus;
void (*externalDisconnect)(void*) = defaultDisconnect;
void* externalDisconnectContext = nullptr;

std::atomic<bool> pairedMirror{false};
std::once_flag started;

kv::message_queue<SSL_CTX*>& contextQueue()
{
    static kv::message_queue<SSL_CTX*> queue("wait_for_crypto_ready");
    return queue;
}

void setPaired(pairingInstance* instance, bool paired)
{
    instance->paired = paired;
    pairedMirror.store(paired);
}

void callClientStatus(pairingCommon* common)
{
    void (*callback)(clientAddressTexts*);
    {
        std::lock_guard lock(callbackLock);
        callback = externalClientStatus;
    }
    callback(&common->clientAddresses);
}

void notifyDisconnect()
{
    void (*callback)(void*);
    void* context;
    {
        std::lock_guard lock(callbackLock);
        callback = externalDisconnect;
        context = externalDisconnectContext;
    }
    callback(context);
}

void reportPairingStatus(pairingInstance* instance)
{
    peripheralSpecificUpdatePairingStatus(instance);
}

void setInConversation(pairingInstance* instance, bool on)
{
    if (instance->inConversation == on)
        return;
    instance->inConversation = on;
    pushInfoChannelUpdate(instance);
}

void writeAdvertising(const char* value)
{
    writeTriggerFile(getFullPath("peripheral", PAIRING_PATH_SYSCONFIG), "ADVERTISING", value, nullptr, nullptr);
}

void savePairedAddress(pairingInstance* instance)
{
    if (!getPeripheralIsPersistent(instance->type))
        return;
    makeDirectory(getFullPath(nullptr, PAIRING_PATH_PERIPHERAL), 0755);
    const bool paired = instance->paired && addressBoxGotAddress(&instance->peerAddress);
    if (!writePeerAddressFile(getFullPath("peripheral.txt", PAIRING_PATH_PERIPHERAL),
                              paired ? &instance->peerAddress : nullptr))
        eventlog("peripheral_pairing: Error writing %s\n", "peripheral.txt");
}

void fillClientAddresses(pairingInstance* instance)
{
    clientAddressTexts& texts = instance->common->clientAddresses;
    std::memset(&texts, 0, sizeof texts);
    addressBoxGetIpv6LocalString(&instance->peerAddress, texts.ipv6Local, sizeof texts.ipv6Local);
    addressBoxGetIpv6GlobalString(&instance->peerAddress, texts.ipv6Global, sizeof texts.ipv6Global);
    addressBoxGetIpv4String(&instance->peerAddress, texts.ipv4, sizeof texts.ipv4);
}

void sendText(pairingInstance* instance, int type, const char* text)
{
    sendPeripheralMessage(instance, type, text, static_cast<int>(std::strlen(text)) + 1);
}

void pairInstance(pairingInstance* instance)
{
    writeAdvertising("stop");
    setPaired(instance, true);
    setInConversation(instance, true);
    reportPairingStatus(instance);
    savePairedAddress(instance);
    peripheralSpecificPair();
    sendPeripheralMessage(instance, PAIRING_PAIR_CONFIRM, nullptr, 0);
    addInstancePoll(instance, PAIRING_ACTION_PING_TIMEOUT);
    callClientStatus(instance->common);
}

void takeConnection(pairingInstance* instance, int fd, const sockaddr* address, socklen_t length)
{
    pairingCommon* common = instance->common;
    char host[NI_MAXHOST] = "";
    getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    pairingPeerLog(common, PAIRING_LINE_ACCEPTING, "peripheral_pairing: Accepting connection from %s\n", host);
    const int slot = pollfdGetFreeIndex(common);
    if (slot < 0) {
        close(fd);
        return;
    }
    // The kernel's share of what a peer leaves unread stays small too.
    const int sendBufferSize = 65536;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof sendBufferSize);
    cryptoServerNewSocket(instance, fd);
    addressBoxReset(&instance->peerAddress);
    addressBoxSetAddressNet(&instance->peerAddress, address);
    fillClientAddresses(instance);
    peripheralSpecificUpdateClientAddress(instance);
    callClientStatus(common);
    common->pollFds[slot] = pollfd{fd, POLLIN, 0};
    instance->clientIndex = slot;
    messageReset(&instance->receive);
    instance->certificateRequested = false;
    instance->outputOverflow = false;
}

void acceptPeer(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    sockaddr_storage address{};
    socklen_t length = 128;
    // Every step with the peer may be cut off half-way: its socket never
    // blocks the pairing task.
    const int fd = accept4(common->pollFds[instance->listenIndex].fd, reinterpret_cast<sockaddr*>(&address), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ppdebug(1, instance, "acceptIncommingConnection", __LINE__, nullptr);
    const auto* peer = reinterpret_cast<const sockaddr*>(&address);
    if (peripheralSpecificIsLinkLocalSupportOnly()) {
        const auto* six = reinterpret_cast<const sockaddr_in6*>(&address);
        if (peer->sa_family != AF_INET6 || !isIpv6LinkLocal(six)) {
            close(fd);
            return;
        }
    }
    instance->cryptoAvailable = cryptoGotCryptoFiles(common) ? true : !instance->paired;
    if (!instance->paired) {
        closeClientConnection(instance);
        takeConnection(instance, fd, peer, length);
        return;
    }
    if (addressBoxCompareAN(&instance->peerAddress, peer)) {
        if (instance->clientIndex != -1) {
            pairingPeerLog(common, PAIRING_LINE_SAME_PEER, "peripheral_pairing: Got new connection from same peer\n");
            closeClientConnection(instance);
        }
        takeConnection(instance, fd, peer, length);
        return;
    }
    if (!instance->pairingRequired || instance->inConversation) {
        sendRawPeripheralMessage(fd, PAIRING_DEVICE_BUSY, common);
        close(fd);
        return;
    }
    endPairing(instance);
    takeConnection(instance, fd, peer, length);
}

void openListeningSocket(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        eventlog("peripheral_pairing: socket failed\n");
        return;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        eventlog("peripheral_pairing: setting socket opt SO_REUSEADDR to on failed\n");
        close(fd);
        return;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(pairingEnvironmentGet()->port);
    address.sin6_addr = in6addr_any;
    address.sin6_scope_id = pairingEnvironmentGet()->currentScopeId();
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        eventlog("peripheral_pairing: bind failed\n");
        close(fd);
        return;
    }
    if (listen(fd, 5) != 0) {
        eventlog("peripheral_pairing: listen failed\n");
        close(fd);
        return;
    }
    common->pollFds[instance->listenIndex] = pollfd{fd, POLLIN, 0};
}

void listeningUpkeep(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    if (instance->serviceEnabled) {
        if (instance->listenIndex == -1)
            instance->listenIndex = pollfdGetFreeIndex(common);
        if (instance->listenIndex >= 0 && common->pollFds[instance->listenIndex].fd == -1)
            openListeningSocket(instance);
        return;
    }
    // Taken once, in the cycle after the service was switched off, so that
    // a disabled service does not report a disconnect in every cycle.
    if (instance->listenIndex == -1)
        return;
    pairingPeerLog(common, PAIRING_LINE_SERVICE_DISABLED, "peripheral_pairing: Pairing service disabled\n");
    endInstanceConnections(instance);
    closeInternalSocket(common->pollFds, instance->listenIndex);
    pollfdFreeIndex(common->pollFds, &instance->listenIndex);
}

void handleCertificate(pairingInstance* instance, const char* payload, int length)
{
    if (!instance->certificateRequested) {
        pairingPeerLog(instance->common, PAIRING_LINE_CERTIFICATE_REFUSED,
                       "peripheral_pairing: Certificate refused: no certificate request on this connection\n");
        return;
    }
    X509* certificate = cryptoDecodeCert(instance, reinterpret_cast<const unsigned char*>(payload), length);
    if (!certificate) {
        pairingPeerLog(instance->common, PAIRING_LINE_CERTIFICATE_NOT_DECODED,
                       "peripheral_pairing: failed decoding certificate\n");
        return;
    }
    if (!cryptoInstallCertificate(instance, certificate))
        return;
    instance->certificateRequested = false;
    encryptAndStartConversation(instance);
}

void handleEncryptionRequest(pairingInstance* instance)
{
    if (!cryptoLoadPrivateKey(instance->common) || !cryptoGenerateCertificateRequest(instance)) {
        sendPeripheralMessage(instance, PAIRING_ENCRYPTION_REJECT, nullptr, 0);
        return;
    }
    instance->certificateRequested = true;
    setPaired(instance, false);
    reportPairingStatus(instance);
}

bool moreBuffered(pairingInstance* instance)
{
    return instance->clientIndex != -1 && instance->tlsEstablished && instance->ssl && SSL_pending(instance->ssl) > 0;
}

void serveClient(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    const int slot = instance->clientIndex;
    if (!(common->pollFds[slot].revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    common->pollFds[slot].revents = 0;
    if (instance->handshakeWaiting) {
        encryptAndStartConversation(instance);
        return;
    }
    if (!instance->tlsEstablished && !instance->inConversation && isPeripheralMessageEncrypted(instance, slot)) {
        handleStartEncryption(instance);
        return;
    }
    do {
        int type;
        char* payload;
        int length;
        const int result = readPeripheralMessage(instance, &type, &payload, &length);
        if (result == 1) {
            if (instance->protocolVersion == 1)
                addInstancePoll(instance, PAIRING_ACTION_PING_TIMEOUT);
            handleMessage(instance, type, payload, length);
        } else if (result < 0) {
            if (!instance->handshakeWaiting) {
                pairingPeerLog(common, PAIRING_LINE_READ_FAILED, "peripheral_pairing: Failed to read socket\n");
                endInstanceConnections(instance);
            }
            return;
        } else {
            return;
        }
        // Records already decrypted wait inside the TLS object, where poll()
        // cannot see them. A peer that does not take its answers is not
        // read until it does.
    } while (moreBuffered(instance) && !instance->writePending);
}

// The peer's pending output, when poll() says it may move.
void servePendingOutput(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    const short returned = common->pollFds[instance->clientIndex].revents;
    cryptoHandlePending(instance, instance->clientIndex);
    if (instance->writePending && (returned & (POLLHUP | POLLERR))) {
        pairingPeerLog(common, PAIRING_LINE_WRITE_FAILED, "peripheral_pairing: Failed to write socket\n");
        endInstanceConnections(instance);
    }
}

void outputBlockedPoll(void* argument)
{
    auto* instance = static_cast<pairingInstance*>(argument);
    pairingPeerLog(instance->common, PAIRING_LINE_ANSWERS_UNREAD,
                   "peripheral_pairing: Peer did not read its answers: connection dropped\n");
    endInstanceConnections(instance);
}

void serveApi(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    common->pollFds[common->apiIndex].revents = 0;
    handleInternalMessage(instance);
}

void servertask(void*)
{
    pairingCommon common;
    pairingInstance instance;
    if (!peripheral_pairing_server_init(&common, &instance)) {
        peripheral_pairing_server_cleanup(&common, &instance);
        contextQueue().push(nullptr);
        return;
    }
    for (;;)
        peripheral_pairing_server_one_poll(&common, &instance);
}

} // namespace

void closeClientConnection(pairingInstance* instance)
{
    if (instance->clientIndex == -1)
        return;
    removeInstancePoll(instance, PAIRING_ACTION_PING_TIMEOUT);
    setInConversation(instance, false);
    instance->cryptoAvailable = true;
    if (!cryptoCloseSSLConnection(instance)) {
        if (instance->bio) {
            BIO_free(instance->bio);
            instance->bio = nullptr;
        } else {
            close(instance->common->pollFds[instance->clientIndex].fd);
        }
    }
    pollfdFreeIndex(instance->common->pollFds, &instance->clientIndex);
    messageReset(&instance->receive);
    instance->certificateRequested = false;
    discardPeripheralOutput(instance);
    instance->outputOverflow = false;
}

void endPairing(pairingInstance* instance)
{
    setPaired(instance, false);
    setInConversation(instance, false);
    addressBoxReset(&instance->peerAddress);
    std::memset(&instance->common->clientAddresses, 0, sizeof instance->common->clientAddresses);
    callClientStatus(instance->common);
    reportPairingStatus(instance);
    resetInstancePoll(instance);
    peripheralSpecificEndPairing();
    savePairedAddress(instance);
    pairingPeerLog(instance->common, PAIRING_LINE_CLOSING, "Peripheral_pairing: closing connection\n");
    ppdebug(1, instance, "endPairing", __LINE__, "closing connection");
    closeClientConnection(instance);
    pairingPeerLog(instance->common, PAIRING_LINE_NOTIFY_DISCONNECT, "Peripheral_pairing: notifyDisconnect\n");
    notifyDisconnect();
    writeAdvertising("start");
    instance->protocolVersion = 2;
}

void endInstanceConnections(pairingInstance* instance)
{
    if (instance->pairingRequired)
        endPairing(instance);
    else
        closeClientConnection(instance);
}

void pingPoll(void* argument)
{
    auto* instance = static_cast<pairingInstance*>(argument);
    pairingPeerLog(instance->common, PAIRING_LINE_PING_TIMEOUT, "peripheral_pairing: ping poll timeout\n");
    endInstanceConnections(instance);
    reportPairingStatus(instance);
}

void encryptAndStartConversation(void* argument)
{
    auto* instance = static_cast<pairingInstance*>(argument);
    const int result = cryptoMakeSSLConnection(instance, 0);
    if (result == 0) {
        addInstancePoll(instance, PAIRING_ACTION_TLS_RETRY);
        return;
    }
    removeInstancePoll(instance, PAIRING_ACTION_TLS_RETRY);
    if (result < 0) {
        pairingPeerLog(instance->common, PAIRING_LINE_TLS_FAILED,
                       "peripheral_pairing: Failed to make SSL connection\n");
        endInstanceConnections(instance);
        return;
    }
    if (instance->paired) {
        setInConversation(instance, true);
        reportPairingStatus(instance);
    }
}

void handleStartEncryption(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    if (!instance->ssl || !common->certificate) {
        endInstanceConnections(instance);
        return;
    }
    if (SSL_use_certificate(instance->ssl, common->certificate) != 1)
        eventlog("peripheral_pairing: Error using certificate\n");
    if (!common->privateKey || SSL_use_PrivateKey(instance->ssl, common->privateKey) != 1)
        eventlog("peripheral_pairing: Error using private key\n");
    encryptAndStartConversation(instance);
}

void handleMessage(pairingInstance* instance, int type, char* payload, int length)
{
    char text[32];
    switch (type) {
    case PAIRING_RESERVED:
        pairingPeerLog(instance->common, PAIRING_LINE_RESERVED, "peripheral_pairing: reserved\n");
        return;
    case PAIRING_PAIR_REQUEST:
        if (!instance->paired)
            pairInstance(instance);
        return;
    case PAIRING_PAIR_CONFIRM_ACK:
    case PAIRING_UNPAIR_ACCEPT:
    case PAIRING_UNKNOWN_MESSAGE: return;
    case PAIRING_UNPAIR_REQUEST:
        if (instance->paired) {
            sendPeripheralMessage(instance, PAIRING_UNPAIR_ACCEPT, nullptr, 0);
            endPairing(instance);
        } else {
            sendPeripheralMessage(instance, PAIRING_UNPAIR_REJECT, nullptr, 0);
        }
        return;
    case PAIRING_PING:
        sendPeripheralMessage(instance, PAIRING_PONG, nullptr, 0);
        addInstancePoll(instance, PAIRING_ACTION_PING_TIMEOUT);
        if (!instance->inConversation) {
            setInConversation(instance, true);
            reportPairingStatus(instance);
            if (instance->paired)
                parametersRequestInstance(instance);
        }
        return;
    case PAIRING_PARAMETER_STRING_REQUEST:
        if (payload)
            parameterSend(instance, payload);
        return;
    case PAIRING_PARAMETER_STRING: {
        const char* name = nullptr;
        if (payload && parameterSet(instance, payload, false, &name)) {
            peripheralSpecificUpdateParameter(instance, name);
            callClientStatus(instance->common);
        }
        return;
    }
    case PAIRING_FILE_TRANSFER_REQUEST:
    case PAIRING_FILE_TRANSFER_CONFIRM:
    case PAIRING_FILE_TRANSFER_REJECT:
    case PAIRING_FILE_CHUNK:
    case PAIRING_FILE_CHUNK_ACK: fileTransferHandleMessage(instance, type, payload, length); return;
    case PAIRING_ENCRYPTION_REQUEST: handleEncryptionRequest(instance); return;
    case PAIRING_CERTIFICATE: handleCertificate(instance, payload, length); return;
    case PAIRING_PROTOCOL_INFO_REQUEST:
        std::snprintf(text, sizeof text, "%d;%s;%s;", instance->type, instance->cryptoAvailable ? "Y" : "N",
                      instance->paired ? "Y" : "N");
        sendText(instance, PAIRING_PROTOCOL_INFO, text);
        sendProtocolVersionMessage(instance);
        return;
    case PAIRING_ENCRYPTION_START: handleStartEncryption(instance); return;
    case PAIRING_LONG_PING:
        sendPeripheralMessage(instance, PAIRING_PONG, nullptr, 0);
        addInstancePollWithOffset(instance, PAIRING_ACTION_PING_TIMEOUT, 60);
        return;
    default:
        std::snprintf(text, sizeof text, "%d;", type);
        sendText(instance, PAIRING_UNKNOWN_MESSAGE, text);
        return;
    }
}

void handleInternalMessage(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    if (!common->apiClientAccepted) {
        const int listener = common->pollFds[common->apiIndex].fd;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Any local process can reach an abstract socket: only root and the
        // camera's own user may unpair or have files sent.
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
            (credentials.uid != 0 && credentials.uid != geteuid())) {
            pairingPeerLog(common, PAIRING_LINE_API_CALLER_REFUSED,
                           "peripheral_pairing: internal API caller refused (uid %u)\n",
                           static_cast<unsigned>(credentials.uid));
            close(fd);
            return;
        }
        close(listener);
        common->pollFds[common->apiIndex] = pollfd{fd, POLLIN, 0};
        common->apiClientAccepted = true;
        return;
    }
    int type = 0, number = 0;
    char buffer[PAIRING_INTERNAL_MAX + 1];
    const int result = readInternalMessage(common, &type, &number, buffer);
    if (result < 0) {
        closeInternalSocket(common->pollFds, common->apiIndex);
        pollfdFreeIndex(common->pollFds, &common->apiIndex);
        return;
    }
    if (result == 0)
        return;
    switch (type) {
    case PAIRING_UNPAIR_REQUEST:
        if (instance->paired) {
            sendPeripheralMessage(instance, PAIRING_UNPAIR_REQUEST, nullptr, 0);
            endPairing(instance);
        }
        return;
    case PAIRING_PARAMETER_STRING: parameterSet(instance, buffer, true, nullptr); return;
    case PAIRING_FILE_TRANSFER_REQUEST: {
        const char* colon = std::strchr(buffer, ':');
        const std::string local = colon ? std::string(buffer, static_cast<size_t>(colon - buffer)) : buffer;
        if (!fileTransferIsSendable(local.c_str())) {
            pairingPeerLog(common, PAIRING_LINE_API_SEND_REFUSED, "peripheral_pairing: refusing to send %s\n",
                           evlog::peerText(local).c_str());
            return;
        }
        fileTransferRequest2(instance, buffer, 0);
        return;
    }
    case PAIRING_ENABLE:
        instance->serviceEnabled = true;
        if (!instance->paired && instance->advertiseWhenUnpaired)
            writeAdvertising("start");
        return;
    case PAIRING_DISABLE:
        instance->serviceEnabled = false;
        if (!instance->paired && instance->advertiseWhenUnpaired)
            writeAdvertising("stop");
        return;
    default:
        pairingPeerLog(common, PAIRING_LINE_API_UNKNOWN, "peripheral_pairing: unknown internal message %d\n", type);
        return;
    }
}

int peripheral_pairing_server_init(pairingCommon* common, pairingInstance* instance)
{
    std::memset(static_cast<void*>(instance), 0, sizeof *instance);
    std::memset(static_cast<void*>(common), 0, sizeof *common);
    debugInit();
    common->lineLimits = pairingLineLimitsCreate();

    common->apiIndex = -1;
    addressBoxReset(&common->ownAddresses);
    if (!messageSystemInit())
        return 0;

    instance->common = common;
    common->instances = instance;
    instance->protocolVersion = 2;
    instance->cryptoAvailable = true;
    pairedMirror.store(false);
    makeDirectory(getFullPath(nullptr, PAIRING_PATH_PERIPHERAL), 0755);

    polltableAddCommon(common, PAIRING_ACTION_ADDRESS_UPDATE, 5000, updateIpAddressesPoll);
    if (peripheralSpecificGotEthernetLinkStatus())
        polltableAddCommon(common, PAIRING_ACTION_LINK_CHECK, 2000, updateEthernetLinkStatus);

    std::memset(&common->clientAddresses, 0, sizeof common->clientAddresses);
    instance->listenIndex = -1;
    instance->clientIndex = -1;
    addressBoxReset(&instance->peerAddress);
    instance->advertiseWhenUnpaired = true;
    messageReset(&instance->receive);
    instance->linkUp = false;

    polltableAddInstance(instance, PAIRING_ACTION_PING_TIMEOUT, 35000, pingPoll);
    polltableAddInstance(instance, PAIRING_ACTION_FILE_TRANSFER, 1000, fileTransferPoll);
    polltableAddInstance(instance, PAIRING_ACTION_TLS_RETRY, 1000, encryptAndStartConversation);
    polltableAddInstance(instance, PAIRING_ACTION_OUTPUT_BLOCKED, 10000, outputBlockedPoll);

    cryptoCommonInstanceInit(instance);
    if (!peripheralSpecificServerInit(instance))
        return 0;
    parameterInit(instance);
    fileTransferInit(instance);

    if (getPeripheralIsPersistent(instance->type)) {
        const int fd = kvpath_open_regular(getFullPath("peripheral.txt", PAIRING_PATH_PERIPHERAL), 0);
        if (fd >= 0) {
            long offset = 0;
            addressBoxReadAddress(&instance->peerAddress, fd, &offset);
            close(fd);
        }
        if (addressBoxGotAddress(&instance->peerAddress)) {
            fillClientAddresses(instance);
            setPaired(instance, true);
            instance->inConversation = false;
            reportPairingStatus(instance);
            peripheralSpecificUpdateClientAddress(instance);
            callClientStatus(common);
        }
    }

    cryptoInitServer(instance);
    parameterRegisterAll(instance);

    addCommonPoll(common, PAIRING_ACTION_ADDRESS_UPDATE | PAIRING_ACTION_LINK_CHECK);
    updateIpAddressesPoll(common);

    common->apiIndex = pollfdGetFreeIndex(common);
    if (common->apiIndex < 0 || !openInternalSocket(common, pairingEnvironmentGet()->apiSocketName, common->apiIndex)) {
        eventlog("peripheral_pairing: Failed to open internal API socket\n");
        return 0;
    }
    peripheral_pairing_on_crypto_ready(common->certificate, common->privateKey);
    return 1;
}

void peripheral_pairing_server_one_poll(pairingCommon* common, pairingInstance* instance)
{
    peripheral_pairing_server_one_poll_bounded(common, instance, -1);
}

void peripheral_pairing_server_one_poll_bounded(pairingCommon* common, pairingInstance* instance, int maxWaitMs)
{
    listeningUpkeep(instance);
    if (instance->clientIndex != -1) {
        // A peer whose answers wait is not read: it could only add to them.
        short events = instance->writePending ? POLLOUT : POLLIN;
        if (instance->readPending)
            events |= POLLIN;
        common->pollFds[instance->clientIndex].events = events;
    }
    int timeout = getPollTimeout(common);
    if (maxWaitMs >= 0 && timeout > maxWaitMs)
        timeout = maxWaitMs;
    const int ready = poll(common->pollFds, static_cast<nfds_t>(common->pollFdCount), timeout);
    if (ready > 0) {
        if (instance->clientIndex != -1 && instance->writePending)
            servePendingOutput(instance);
        if (instance->clientIndex != -1 && !instance->writePending)
            serveClient(instance);
        if (common->apiIndex != -1 && (common->pollFds[common->apiIndex].revents & (POLLIN | POLLHUP | POLLERR)))
            serveApi(instance);
        if (instance->listenIndex != -1 && (common->pollFds[instance->listenIndex].revents & POLLIN)) {
            common->pollFds[instance->listenIndex].revents = 0;
            acceptPeer(instance);
        }
    }
    if (instance->clientIndex != -1 && instance->outputOverflow) {
        pairingPeerLog(common, PAIRING_LINE_ANSWERS_UNREAD,
                       "peripheral_pairing: Peer did not read its answers: connection dropped\n");
        endInstanceConnections(instance);
    }
    handlePollAction(common);
}

void peripheral_pairing_server_cleanup(pairingCommon* common, pairingInstance* instance)
{
    if (instance->common)
        endPairing(instance);
    parameterRemoveAll(instance);
    fileTransferClear(instance);
    polltableInstanceFree(instance);
    common->stopActions = true;
    closeInternalSocket(common->pollFds, common->apiIndex);
    if (instance->listenIndex >= 0)
        closeInternalSocket(common->pollFds, instance->listenIndex);
    std::free(common->pollFds);
    common->pollFds = nullptr;
    common->pollFdCount = 0;
    polltableCommonFree(common);
    cryptoDeInit(common);
    messageSystemDeInit();
    pairingLineLimitsFree(common->lineLimits);
    common->lineLimits = nullptr;
}

void peripheral_pairing_on_crypto_ready(X509* certificate, EVP_PKEY* key)
{
    // A null context tells the waiting application that there is no codec
    // link to serve, so that it stops instead of waiting for ever.
    SSL_CTX* context = pairingCodecLinkContext(certificate, key);
    if (!context)
        eventlog("peripheral_pairing: No TLS context for the codec link\n");
    contextQueue().push(context);
}

void peripheral_pairing_server_start(void)
{
    std::call_once(started, [] {
        KVOS_taskAttr* attributes = KVOS_taskAttrCreate();
        KVOS_taskAttrSetStackSize(attributes, 0x20000);
        const KVOS_task task = KVOS_taskCreate("PeripheralPairing", servertask, nullptr, attributes);
        KVOS_taskAttrDestroy(attributes);
        if (!task) {
            eventlog("peripheral_pairing: Failed to start the pairing task\n");
            contextQueue().push(nullptr);
        }
    });
}

SSL_CTX* peripheral_pairing_wait_for_crypto_ready(void)
{
    return contextQueue().pop();
}

void peripheral_pairing_set_disconnect_func(void (*callback)(void*), void* context)
{
    std::lock_guard lock(callbackLock);
    externalDisconnect = callback ? callback : defaultDisconnect;
    externalDisconnectContext = callback ? context : nullptr;
}

void peripheral_pairing_set_status_func(void (*callback)(clientAddressTexts*))
{
    std::lock_guard lock(callbackLock);
    externalClientStatus = callback ? callback : defaultStatus;
}

int peripheral_pairing_is_paired(void)
{
    return pairedMirror.load() ? 1 : 0;
}

const char* peripheral_pairing_get_paired_ip(void)
{
    static char text[48];
    text[0] = '\0';
    char path[4096];
    if (!kvpath_get_path(path, sizeof path, "peripheral/peripheral.txt", KVPATH_CONFIG))
        return text;
    const int fd = kvpath_open_regular(path, 0);
    if (fd < 0)
        return text;
    addressBox box;
    addressBoxReset(&box);
    long offset = 0;
    addressBoxReadAddress(&box, fd, &offset);
    close(fd);
    if (!addressBoxGetIpv6LocalString(&box, text, sizeof text))
        text[0] = '\0';
    return text;
}
