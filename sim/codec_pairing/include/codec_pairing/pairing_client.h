// The codec's side of peripheral pairing, for the simulator and the tests:
// connects to the camera's pairing port, pairs, signs the camera's
// certificate request with its own authority and switches the connection to
// TLS, exchanges parameters and receives the files the camera sends.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace codecsim {

struct Message {
    int type = -1;
    std::string payload;
};

class PairingClient {
public:
    PairingClient();
    ~PairingClient();
    PairingClient(const PairingClient&) = delete;
    PairingClient& operator=(const PairingClient&) = delete;

    bool connect(const std::string& host, unsigned short port);
    void close();
    bool connected() const { return fd_ >= 0; }
    bool tls() const { return ssl_ != nullptr; }

    bool send(int type, std::string_view payload = {});
    // Bytes as they are, for tests that send what a sound codec never would.
    bool sendRaw(std::string_view bytes);
    // One message; nothing when none came in time or the connection ended.
    std::optional<Message> receive(int timeoutMs = 5000);
    // Waits for a message of `type`, answering the camera's parameter
    // requests and file transfers meanwhile.
    std::optional<Message> waitFor(int type, int timeoutMs = 5000);

    // Answers the camera until `done` holds; false when the camera went
    // quiet for `timeoutMs` first.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

    bool pair();
    bool ping();
    // "Encryption request", the camera's request signed by this codec's
    // authority and sent back, then the TLS handshake.
    bool exchangeCertificate();
    // The steps of the exchange, for tests that take them apart: the
    // camera's request (DER), a certificate for it by this codec's authority
    // (kept in `issued`), and a certificate sent as "Certificate".
    std::optional<std::string> requestCertificate();
    X509* sign(const std::string& requestDer);
    bool sendCertificate(X509* certificate);
    // A TLS handshake on the open connection, trusting `trusted` (or this
    // codec's authority).
    bool startTls(X509* trusted = nullptr);
    std::optional<std::string> requestParameter(const std::string& name);
    bool unpair();

    // What the codec answers when the camera asks for its values.
    std::map<std::string, std::string> ownValues;
    // Values the camera sent, by name.
    std::map<std::string, std::string> cameraValues;
    // Files received whole, by announced name.
    std::map<std::string, std::string> files;
    // The camera's last certificate request (DER) and the certificate made for it.
    std::string requestDer;
    X509* issued = nullptr;
    X509* authority() const { return caCertificate_; }
    // The certificate the camera presented in the TLS handshake.
    X509* peerCertificate = nullptr;

private:
    bool readExact(char* data, size_t size, int timeoutMs);
    bool writeAll(const char* data, size_t size);
    void handle(const Message& m);

    int fd_ = -1;
    SSL_CTX* tlsContext_ = nullptr;
    SSL* ssl_ = nullptr;
    EVP_PKEY* caKey_ = nullptr;
    X509* caCertificate_ = nullptr;
    long nextSerial_ = 2;
    // The file being received.
    std::string incomingName_;
    long incomingSize_ = -1;
    std::string incoming_;
};

} // namespace codecsim
