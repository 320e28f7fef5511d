/*
 * Plays the codec's end of the pairing protocol over one TCP socket, in plain text at first and
 * over TLS once the camera holds a certificate. send and receive move whole messages through
 * writeAll and readExact, which choose the TLS session or the bare socket by whether ssl_ is set.
 * Nothing reads in the background: what the camera asks is answered by handle while waitFor,
 * pumpUntil or requestParameter is reading. exchangeCertificate needs an open connection and runs
 * its steps in order: fetch the request, sign it, send the certificate, start TLS.
 */
#include "codec_pairing/pairing_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "peripheral_pairing/pairingCrypto.h"
#include "peripheral_pairing/pairingMessage.h"

namespace codecsim {

namespace {

constexpr const char* cameraSubject =
    "C = NO, ST = DefaultArea, L = DefaultCity, O = DefaultOrganization, OU = DefaultUnit, CN = DefaultCommonName";

// A timeout (0) and a failed poll (-1) both give false. A hang-up counts as readable, since poll
// reports it unasked; the read that follows then finds the end.
bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

} // namespace

PairingClient::PairingClient()
{
    // The codec's own authority, made fresh for each run.
    caKey_ = EVP_RSA_gen(2048);
    X509_NAME* name =
        createSubjectName("NO", "Codec Area", "Codec City", "Codec Organization", "Codec Authority", "Codec CA");
    // A failure here is not reported; sign checks caCertificate_ for null before it uses it.
    X509_REQ* request = name && caKey_ ? newCertificateRequest(caKey_, name, nullptr) : nullptr;
    const pairingExtension ca[] = {{"basicConstraints", "critical,CA:TRUE"}, {"keyUsage", "keyCertSign, cRLSign"}};
    if (request)
        caCertificate_ = newCertificate(1, request, nullptr, caKey_, nullptr, ca, 2);
    X509_REQ_free(request);
    X509_NAME_free(name);
    // handle answers the camera's parameter requests from this map; a name missing from it gets no
    // answer.
    ownValues = {{"endp:iscrypto", "Y"},
                 {"endp:ipv4:address", "192.0.2.7"},
                 {"endp:ipv6:address:global", "2001:db8::7"},
                 {"endp:ipv6:address:local", "fe80::7"}};
}

PairingClient::~PairingClient()
{
    close();
    SSL_CTX_free(tlsContext_);
    X509_free(issued);
    X509_free(peerCertificate);
    X509_free(caCertificate_);
    EVP_PKEY_free(caKey_);
}

bool PairingClient::connect(const std::string& host, unsigned short port)
{
    // Also puts fd_ back to -1, without which the loop below would try no address.
    close();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
        fd_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd_ >= 0 && ::connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    freeaddrinfo(found);
    if (fd_ < 0)
        return false;
    // Set after connecting, so the five seconds bound single reads and writes, those of the TLS
    // handshake included, but not the connection attempt.
    const timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return true;
}

void PairingClient::close()
{
    // The session ends before the socket closes, because SSL_shutdown still sends its notice
    // through it. SSL_free leaves a descriptor given by SSL_set_fd open, hence the separate close
    // below.
    if (ssl_) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool PairingClient::writeAll(const char* data, size_t size)
{
    if (fd_ < 0)
        return false;
    // A blocking SSL_write in its default mode takes the whole buffer or fails, so it needs no
    // loop; send may take just a part.
    if (ssl_)
        return SSL_write(ssl_, data, static_cast<int>(size)) == static_cast<int>(size);
    while (size > 0) {
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PairingClient::readExact(char* data, size_t size, int timeoutMs)
{
    while (size > 0) {
        // TLS decrypts a whole record at once. When a header and its payload share a record,
        // reading the header leaves the payload inside ssl_ and the socket silent, so polling then
        // would wait in vain. The timeout applies to each wait, not to the whole read.
        if (!(ssl_ && SSL_pending(ssl_) > 0) && !waitReadable(fd_, timeoutMs))
            return false;
        const ssize_t n = ssl_ ? SSL_read(ssl_, data, static_cast<int>(size)) : ::recv(fd_, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PairingClient::sendRaw(std::string_view bytes)
{
    return writeAll(bytes.data(), bytes.size());
}

bool PairingClient::send(int type, std::string_view payload)
{
    char header[PAIRING_HEADER_LENGTH + 1];
    // The length on the wire counts the header too; receive subtracts it again.
    pairingFormatHeader(header, static_cast<int>(payload.size()) + PAIRING_HEADER_LENGTH, 2, type);
    std::string message(header, PAIRING_HEADER_LENGTH);
    message += payload;
    return sendRaw(message);
}

// A timeout, a closed connection and a header that does not parse all give nullopt, so a caller
// cannot tell them apart.
std::optional<Message> PairingClient::receive(int timeoutMs)
{
    if (fd_ < 0)
        return std::nullopt;
    char header[PAIRING_HEADER_LENGTH + 1] = {};
    if (!readExact(header, PAIRING_HEADER_LENGTH, timeoutMs))
        return std::nullopt;
    pairingHeader fields;
    if (!pairingParseHeader(header, &fields))
        return std::nullopt;
    Message m;
    m.type = fields.type;
    m.payload.resize(static_cast<size_t>(fields.length - PAIRING_HEADER_LENGTH));
    if (!m.payload.empty() && !readExact(m.payload.data(), m.payload.size(), timeoutMs))
        return std::nullopt;
    return m;
}

void PairingClient::handle(const Message& m)
{
    // Cuts the payload at its first zero byte. Text arrives with its terminator, which would keep
    // the lookup in ownValues from matching. File chunks are binary and use m.payload instead.
    const std::string text = m.payload.c_str();
    switch (m.type) {
    case PAIRING_PARAMETER_STRING_REQUEST: {
        auto found = ownValues.find(text);
        if (found != ownValues.end()) {
            const std::string wire = "1:" + found->first + "=" + found->second;
            // The extra byte is the terminating zero, sent as part of the text.
            send(PAIRING_PARAMETER_STRING, std::string_view(wire.c_str(), wire.size() + 1));
        }
        return;
    }
    case PAIRING_PARAMETER_STRING: {
        const size_t colon = text.find(':');
        // The name may itself hold colons, so just the first one ends the prefix:
        // "1:endp:iscrypto=Y" stores "Y" under "endp:iscrypto".
        const size_t equals = text.find('=', colon);
        if (colon != std::string::npos && equals != std::string::npos)
            cameraValues[text.substr(colon + 1, equals - colon - 1)] = text.substr(equals + 1);
        return;
    }
    case PAIRING_FILE_TRANSFER_REQUEST: {
        // "N:name:size:mode", or "Y:..." when repeated.
        const size_t a = text.find(':'), b = text.find(':', a + 1), c = text.find(':', b + 1);
        if (a == std::string::npos || b == std::string::npos || c == std::string::npos)
            return;
        // For "N:log.txt:1200:0" the colons are at 1, 9 and 14, giving the name "log.txt" and the
        // size 1200.
        incomingName_ = text.substr(a + 1, b - a - 1);
        incomingSize_ = std::stol(text.substr(b + 1, c - b - 1));
        incoming_.clear();
        send(PAIRING_FILE_TRANSFER_CONFIRM);
        // An empty file is complete without a chunk, so it is entered at once.
        if (incomingSize_ == 0)
            files[incomingName_] = "";
        return;
    }
    case PAIRING_FILE_CHUNK:
        // The first four bytes of a chunk are not file content and are dropped below. A size of -1
        // marks a finished transfer: further chunks are neither stored nor acknowledged until a
        // new request sets the size.
        if (m.payload.size() < 4 || incomingSize_ < 0)
            return;
        incoming_ += m.payload.substr(4);
        send(PAIRING_FILE_CHUNK_ACK);
        if (static_cast<long>(incoming_.size()) >= incomingSize_) {
            files[incomingName_] = incoming_;
            incomingSize_ = -1;
        }
        return;
    default: return;
    }
}

// Messages of other types are handled on the way, and each restarts the timeout. The message
// returned has not been handled; a caller that wants its effect must pass it to handle.
std::optional<Message> PairingClient::waitFor(int type, int timeoutMs)
{
    while (auto m = receive(timeoutMs)) {
        if (m->type == type)
            return m;
        handle(*m);
    }
    return std::nullopt;
}

bool PairingClient::pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The condition is tested before the first read, so one that already holds returns without
    // waiting.
    while (!done()) {
        auto m = receive(timeoutMs);
        if (!m)
            return false;
        handle(*m);
    }
    return true;
}

bool PairingClient::pair()
{
    return send(PAIRING_PAIR_REQUEST) && waitFor(PAIRING_PAIR_CONFIRM).has_value();
}

bool PairingClient::ping()
{
    return send(PAIRING_PING) && waitFor(PAIRING_PONG).has_value();
}

bool PairingClient::unpair()
{
    return send(PAIRING_UNPAIR_REQUEST) && waitFor(PAIRING_UNPAIR_ACCEPT).has_value();
}

std::optional<std::string> PairingClient::requestParameter(const std::string& name)
{
    // Forgets the earlier value, so that one found below has arrived since this call.
    cameraValues.erase(name);
    if (!send(PAIRING_PARAMETER_STRING_REQUEST, std::string_view(name.c_str(), name.size() + 1)))
        return std::nullopt;
    // The camera may send other parameters first; they are stored as well, and the wait goes on.
    while (!cameraValues.count(name)) {
        auto m = waitFor(PAIRING_PARAMETER_STRING);
        if (!m)
            return std::nullopt;
        handle(*m);
    }
    return cameraValues[name];
}

std::optional<std::string> PairingClient::requestCertificate()
{
    if (!send(PAIRING_ENCRYPTION_REQUEST))
        return std::nullopt;
    auto answer = waitFor(PAIRING_CERTIFICATE_REQUEST);
    if (!answer)
        return std::nullopt;
    requestDer = answer->payload;
    return requestDer;
}

// The certificate returned stays owned by the client: the next successful parse of a request here,
// or the destructor, frees it.
X509* PairingClient::sign(const std::string& der)
{
    // d2i_X509_REQ moves the pointer it is given, so it gets this local one.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_REQ* request = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
    if (!request || !caCertificate_) {
        X509_REQ_free(request);
        return nullptr;
    }
    X509_free(issued);
    issued = newCertificate(nextSerial_++, request, caCertificate_, caKey_, cameraSubject, nullptr, 0);
    X509_REQ_free(request);
    return issued;
}

bool PairingClient::sendCertificate(X509* certificate)
{
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer, which is freed below whether or not the send
    // succeeds. A null certificate gives length 0, and nothing is sent.
    const int length = certificate ? i2d_X509(certificate, &der) : 0;
    const bool sent = length > 0 && send(PAIRING_CERTIFICATE,
                                         std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(length)));
    OPENSSL_free(der);
    return sent;
}

bool PairingClient::exchangeCertificate()
{
    auto der = requestCertificate();
    return der && sign(*der) && sendCertificate(issued) && startTls();
}

bool PairingClient::startTls(X509* trusted)
{
    if (fd_ < 0)
        return false;
    SSL_CTX_free(tlsContext_);
    tlsContext_ = SSL_CTX_new(TLS_client_method());
    if (!tlsContext_)
        return false;
    // The store takes its own reference, so trusted stays the caller's. Given, it replaces the
    // codec's authority as the root that the camera's certificate must lead to.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(tlsContext_), trusted ? trusted : caCertificate_);
    SSL_CTX_set_verify(tlsContext_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(tlsContext_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) {
        // Empties OpenSSL's error queue for this thread, so that a later call does not find this
        // failure there. The socket stays open until close.
        ERR_clear_error();
        SSL_free(ssl_);
        ssl_ = nullptr;
        return false;
    }
    X509_free(peerCertificate);
    // This reference is the client's own, so the certificate outlives the session and stays
    // readable after close.
    peerCertificate = SSL_get1_peer_certificate(ssl_);
    return true;
}

} // namespace codecsim
