#include "peripheral_pairing/pairingFileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "eventlog/eventlog.h"
#include "kvpath/regular_file.h"
#include "peripheral_pairing/pairingLog.h"
#include "peripheral_pairing/pairingMessage.h"
#include "peripheral_pairing/pairingPoll.h"
#include "peripheral_pairing/pairingProduct.h"
#include "peripheral_pairing/pairingUtil.h"

namespace {

void closeSendFile(pairingInstance* instance)
{
    if (instance->sendFile >= 0)
        close(instance->sendFile);
    instance->sendFile = -1;
}

void sendCurrentChunk(pairingInstance* instance)
{
    sendPeripheralMessage(instance, PAIRING_FILE_CHUNK, instance->chunkBuffer, 4 + instance->chunkLength);
}

} // namespace

int fileTransferChunkSize(const pairingInstance* instance)
{
    return instance->protocolVersion == 1 ? PAIRING_CHUNK_DATA_V1 : PAIRING_CHUNK_DATA_V2;
}

int fileTransferIsSendable(const char* localPath)
{
    // The internal API may hand the peer only the camera's public pairing
    // files; anything else (the private key above all) stays on the camera.
    const std::string certificate = getFullPath("cert.pem", PAIRING_PATH_PERIPHERAL);
    return localPath && certificate == localPath;
}

void fileTransferInit(pairingInstance* instance)
{
    instance->transferQueue = nullptr;
    instance->receiving = false;
    instance->receiveFile = -1;
    instance->lastReceivedChunk = 0;
    instance->sending = false;
    instance->sendFile = -1;
    instance->nextChunk = 0;
    instance->chunkCount = 0;
    instance->chunkLength = 0;
    instance->accepted = false;
    instance->retries = 0;
    instance->retryLimit = 10;
}

int fileTransferRequest(pairingInstance* instance, const char* localPath, const char* remoteName, int attempts)
{
    fileTransferEntry** tail = &instance->transferQueue;
    for (; *tail; tail = &(*tail)->next)
        if (std::strncmp((*tail)->localPath, localPath, 255) == 0 &&
            std::strncmp((*tail)->remoteName, remoteName, 255) == 0)
            return 0;
    auto* entry = new (std::nothrow) fileTransferEntry{};
    if (!entry) {
        prepareStateNotification(instance, PERIPHERAL_NO_MEMORY);
        return 0;
    }
    std::snprintf(entry->localPath, sizeof entry->localPath, "%s", localPath);
    std::snprintf(entry->remoteName, sizeof entry->remoteName, "%s", remoteName);
    entry->attempts = attempts == 0 ? 10 : attempts;
    *tail = entry;
    instance->retries = 0;
    addInstancePoll(instance, PAIRING_ACTION_FILE_TRANSFER);
    return 1;
}

int fileTransferRequest2(pairingInstance* instance, const char* text, int attempts)
{
    if (!text)
        return 0;
    const char* colon = std::strchr(text, ':');
    if (!colon || !colon[1])
        return 0;
    const std::string local(text, static_cast<size_t>(colon - text));
    return fileTransferRequest(instance, local.c_str(), colon + 1, attempts);
}

void fileTransferStopSending(pairingInstance* instance)
{
    if (fileTransferEntry* first = instance->transferQueue) {
        instance->transferQueue = first->next;
        delete first;
    }
    closeSendFile(instance);
    instance->sending = false;
}

int fileTransfer(pairingInstance* instance)
{
    if (instance->retries >= instance->retryLimit) {
        fileTransferStopSending(instance);
        prepareStateNotification(instance, PERIPHERAL_FILE_TRANSFER_HALTED);
        instance->retries = 0;
        removeInstancePoll(instance, PAIRING_ACTION_FILE_TRANSFER);
        return 0;
    }
    if (instance->sending && instance->accepted) {
        sendCurrentChunk(instance);
        return 1;
    }
    if (instance->sending) {
        ++instance->retries;
        instance->chunkBuffer[0] = 'Y';
        sendPeripheralMessage(instance, PAIRING_FILE_TRANSFER_REQUEST, instance->chunkBuffer,
                              static_cast<int>(std::strlen(reinterpret_cast<char*>(instance->chunkBuffer))));
        return 1;
    }
    fileTransferEntry* request = instance->transferQueue;
    if (!request) {
        removeInstancePoll(instance, PAIRING_ACTION_FILE_TRANSFER);
        return 0;
    }
    instance->retryLimit = request->attempts;
    instance->sendFile = kvpath_open_regular(request->localPath, O_NOFOLLOW);
    if (instance->sendFile < 0) {
        ++instance->retries;
        prepareStateNotification(instance, PERIPHERAL_FILE_NOT_FOUND);
        return 1;
    }
    prepareStateNotification(instance, PERIPHERAL_NO_ERROR);
    struct stat info;
    if (fstat(instance->sendFile, &info) != 0 || !S_ISREG(info.st_mode)) {
        ++instance->retries;
        prepareStateNotification(instance, PERIPHERAL_FILE_NOT_FOUND);
        closeSendFile(instance);
        return 1;
    }
    const int length =
        std::snprintf(reinterpret_cast<char*>(instance->chunkBuffer), sizeof instance->chunkBuffer, "N:%s:%ld:%ld",
                      request->remoteName, static_cast<long>(info.st_size), static_cast<long>(info.st_mode));
    sendPeripheralMessage(instance, PAIRING_FILE_TRANSFER_REQUEST, instance->chunkBuffer, length);
    instance->accepted = false;
    instance->nextChunk = 0;
    instance->sending = true;
    const long chunk = fileTransferChunkSize(instance);
    instance->chunkCount = static_cast<int>((info.st_size + chunk - 1) / chunk);
    return 1;
}

void fileTransferPoll(void* instance)
{
    fileTransfer(static_cast<pairingInstance*>(instance));
}

int fileTransferSendChunk(pairingInstance* instance)
{
    if (!instance->sending)
        return 0;
    if (instance->nextChunk < instance->chunkCount) {
        const uint32_t number = static_cast<uint32_t>(instance->nextChunk);
        const unsigned char bytes[4] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                                        static_cast<unsigned char>(number >> 16),
                                        static_cast<unsigned char>(number >> 24)};
        std::memcpy(instance->chunkBuffer, bytes, 4);
        const ssize_t n =
            read(instance->sendFile, instance->chunkBuffer + 4, static_cast<size_t>(fileTransferChunkSize(instance)));
        instance->chunkLength = n > 0 ? static_cast<int>(n) : 0;
        if (n > 0)
            sendCurrentChunk(instance);
        instance->retries = 0;
        ++instance->nextChunk;
        return 1;
    }
    fileTransferStopSending(instance);
    return 0;
}

void fileTransferHandleMessage(pairingInstance* instance, int type, const char* payload, int length)
{
    switch (type) {
    case PAIRING_FILE_TRANSFER_REQUEST: {
        if (!payload || length <= 0)
            return;
        std::string text(payload, static_cast<size_t>(length));
        text = text.c_str(); // up to the first zero byte
        int tokens = 0;
        size_t start = 0;
        std::string first;
        while (true) {
            const size_t colon = text.find(':', start);
            const std::string token =
                text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!token.empty()) {
                if (tokens == 0)
                    first = token;
                ++tokens;
            }
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        if (tokens < 4) {
            pairingPeerLog(instance->common, PAIRING_LINE_TRANSFER_REFUSED,
                           "peripheral_pairing: File transfer request refused: missing fields\n");
            sendPeripheralMessage(instance, PAIRING_FILE_TRANSFER_REJECT, nullptr, 0);
            return;
        }
        if (instance->receiving && first[0] == 'Y') {
            sendPeripheralMessage(instance, PAIRING_FILE_TRANSFER_CONFIRM, nullptr, 0);
            return;
        }
        if (instance->receiveFile >= 0)
            close(instance->receiveFile);
        instance->receiveFile = -1;
        instance->receiving = false;
        sendPeripheralMessage(instance, PAIRING_FILE_TRANSFER_REJECT, nullptr, 0);
        return;
    }
    case PAIRING_FILE_TRANSFER_CONFIRM:
        instance->accepted = true;
        fileTransferSendChunk(instance);
        return;
    case PAIRING_FILE_TRANSFER_REJECT: fileTransferStopSending(instance); return;
    case PAIRING_FILE_CHUNK: {
        if (!payload || length < 4) {
            pairingPeerLog(instance->common, PAIRING_LINE_CHUNK_REFUSED,
                           "peripheral_pairing: File chunk refused: %d bytes\n", length);
            sendPeripheralMessage(instance, PAIRING_FILE_TRANSFER_REJECT, nullptr, 0);
            return;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(payload);
        const int number = static_cast<int>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24));
        if (number > instance->lastReceivedChunk && instance->receiveFile < 0) {
            sendPeripheralMessage(instance, PAIRING_FILE_TRANSFER_REJECT, nullptr, 0);
            instance->receiving = false;
        } else {
            sendPeripheralMessage(instance, PAIRING_FILE_CHUNK_ACK, nullptr, 0);
        }
        return;
    }
    case PAIRING_FILE_CHUNK_ACK: fileTransferSendChunk(instance); return;
    default: return;
    }
}

void fileTransferClear(pairingInstance* instance)
{
    closeSendFile(instance);
    while (fileTransferEntry* entry = instance->transferQueue) {
        instance->transferQueue = entry->next;
        delete entry;
    }
    instance->sending = false;
}

int fileTransferIsInProgress(pairingInstance* instance)
{
    return instance->transferQueue != nullptr;
}
