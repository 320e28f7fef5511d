// One pairing instance on one end of a socket pair, without a server: the
// test writes what the peer sends and reads what the camera answers.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>

#include <string>
#include <vector>

#include "pairing_support.h"
#include "peripheral_pairing/pairingFileTransfer.h"
#include "peripheral_pairing/pairingMessage.h"
#include "peripheral_pairing/pairingParameter.h"
#include "peripheral_pairing/pairingPoll.h"
#include "peripheral_pairing/pairingServer.h"

namespace pairingtest {

struct Sent {
    int type;
    int version;
    std::string payload;
};

struct BareInstance {
    BareInstance()
    {
        environment();
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        peer = fds[1];
        instance.common = &common;
        common.instances = &instance;
        instance.bio = BIO_new_socket(fds[0], BIO_CLOSE);
        instance.protocolVersion = 2;
        instance.type = 4;
        instance.clientIndex = -1;
        instance.listenIndex = -1;
        common.apiIndex = -1;
        messageReset(&instance.receive);
        parameterInit(&instance);
        fileTransferInit(&instance);
        polltableAddInstance(&instance, 2, 6000, [](void*) {});
        polltableAddInstance(&instance, 16, 1000, fileTransferPoll);
    }
    ~BareInstance()
    {
        fileTransferClear(&instance);
        parameterRemoveAll(&instance);
        polltableInstanceFree(&instance);
        BIO_free(instance.bio);
        close(peer);
    }
    void peerWrites(const std::string& bytes)
    {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Everything the camera wrote so far, split into messages.
    std::vector<Sent> sent()
    {
        char buffer[65536];
        ssize_t n;
        while ((n = read(peer, buffer, sizeof buffer)) > 0)
            pending.append(buffer, static_cast<size_t>(n));
        std::vector<Sent> messages;
        while (pending.size() >= 18) {
            pairingHeader header;
            if (!pairingParseHeader(pending.data(), &header) || pending.size() < size_t(header.length))
                break;
            messages.push_back({header.type, header.version, pending.substr(18, size_t(header.length) - 18)});
            pending.erase(0, size_t(header.length));
        }
        return messages;
    }

    pairingCommon common{};
    pairingInstance instance{};
    int peer = -1;
    std::string pending;
};

inline std::string header(int length, int version, int type)
{
    char text[64];
    snprintf(text, sizeof text, "VPPMF;%04d;%02d;%03d;", length, version, type);
    return text;
}

} // namespace pairingtest
