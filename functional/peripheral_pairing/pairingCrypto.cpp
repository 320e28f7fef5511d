#include "peripheral_pairing/pairingCrypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "eventlog/eventlog.h"
#include "kvpath/kvpath.h"
#include "kvpath/regular_file.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"
#include "peripheral_pairing/pairingEnvironment.h"
#include "peripheral_pairing/pairingLog.h"
#include "peripheral_pairing/pairingMessage.h"
#include "peripheral_pairing/pairingUtil.h"

namespace {

constexpr long validityDays = 18250;

std::string keyPath()
{
    return getFullPath("key.pem", PAIRING_PATH_PERIPHERAL);
}
std::string certPath()
{
    return getFullPath("cert.pem", PAIRING_PATH_PERIPHERAL);
}

FILE* openForReading(const std::string& logical)
{
    return kvpath_fopen_regular(logical.c_str());
}

// Writes a PEM file whole (see kvpath_replace_file), so that a crash leaves
// the old file or none, never half of one. 1 on success; 0 on failure, with
// `created` false and `error` set when the file could not be replaced, or
// `created` true when the PEM text could not be made.
template <typename Writer>
int writeWhole(const std::string& logical, unsigned mode, Writer write, int* error, bool* created)
{
    *created = true;
    char* text = nullptr;
    size_t length = 0;
    FILE* memory = open_memstream(&text, &length);
    if (!memory) {
        *error = errno;
        return 0;
    }
    const bool written = write(memory) == 1;
    const bool closed = std::fclose(memory) == 0;
    if (written && closed)
        *error = kvpath_replace_file(logical.c_str(), text, length, mode);
    std::free(text);
    if (!written || !closed)
        return 0;
    if (*error != 0) {
        *created = false;
        return 0;
    }
    return 1;
}

X509_EXTENSION* subjectAltNameOf(X509_REQ* request)
{
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request);
    if (!extensions)
        return nullptr;
    X509_EXTENSION* found = nullptr;
    const int index = X509v3_get_ext_by_NID(extensions, NID_subject_alt_name, -1);
    if (index >= 0)
        found = X509_EXTENSION_dup(X509v3_get_ext(extensions, index));
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    return found;
}

} // namespace

void cryptoPeerError(const pairingCommon* common)
{
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char text[120];
        ERR_error_string_n(code, text, sizeof text);
        pairingPeerLog(common, PAIRING_LINE_TLS_ERROR_TEXT, "peripheral_pairing: %s\n", text);
    }
}

void cryptoDebugError(void)
{
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char text[120];
        ERR_error_string_n(code, text, sizeof text);
        eventlog("peripheral_pairing: %s\n", text);
    }
}

int cryptoInit(pairingCommon* common, int)
{
    common->certificate = nullptr;
    common->privateKey = nullptr;
    common->sslContext = SSL_CTX_new(TLS_method());
    if (!common->sslContext || !SSL_CTX_set_max_proto_version(common->sslContext, TLS1_2_VERSION)) {
        eventlog("peripheral_pairing: Failed to initiate new context\n");
        cryptoDebugError();
        SSL_CTX_free(common->sslContext);
        common->sslContext = nullptr;
        return 0;
    }
    // The output queue takes what the peer accepted and retries the rest
    // with more behind it.
    SSL_CTX_set_mode(common->sslContext, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return 1;
}

void cryptoCommonInstanceInit(pairingInstance* instance)
{
    instance->ssl = nullptr;
    instance->bio = nullptr;
    instance->cryptoAvailable = true;
    instance->tlsEstablished = false;
    instance->handshakeWaiting = false;
    instance->writePending = false;
    instance->generateRootCertificate = false;
    instance->certificateRequested = false;
}

int cryptoGeneratePrivateKey(void)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    BIGNUM* exponent = BN_new();
    if (!ctx || !exponent || !BN_set_word(exponent, RSA_F4)) {
        eventlog("peripheral_pairing: Failed allocating privat key\n");
        EVP_PKEY_CTX_free(ctx);
        BN_free(exponent);
        return 0;
    }
    EVP_PKEY* key = nullptr;
    const bool generated = EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048) == 1 &&
                           EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent) == 1 && EVP_PKEY_keygen(ctx, &key) == 1;
    EVP_PKEY_CTX_free(ctx);
    BN_free(exponent);
    if (!generated) {
        eventlog("peripheral_pairing: Failed generating rsa key\n");
        cryptoDebugError();
        EVP_PKEY_free(key);
        return 0;
    }
    int error = 0;
    bool created = false;
    const int result = writeWhole(
        keyPath(), 0600,
        [key](FILE* file) { return PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr); }, &error,
        &created);
    EVP_PKEY_free(key);
    if (result == 1)
        return 1;
    if (!created)
        eventlog("peripheral_pairing: Error creating private key file (%s)\n", strerror(error));
    else if (result == 0)
        eventlog("peripheral_pairing: Error writing private key\n");
    else
        eventlog("peripheral_pairing: Error writing private key: %s\n", strerror(error));
    return 0;
}

int cryptoLoadPrivateKey(pairingCommon* common)
{
    FILE* file = openForReading(keyPath());
    if (!file)
        return 0;
    EVP_PKEY_free(common->privateKey);
    common->privateKey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!common->privateKey) {
        eventlog("peripheral_pairing: Error reading private key\n");
        return 0;
    }
    return 1;
}

int cryptoLoadCertificate(pairingCommon* common)
{
    FILE* file = openForReading(certPath());
    if (!file)
        return 0;
    X509_free(common->certificate);
    common->certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!common->certificate) {
        eventlog("peripheral_pairing: Error reading certificate\n");
        return 0;
    }
    return 1;
}

void cryptoSaveCertificate(pairingCommon* common)
{
    if (!common->certificate)
        return;
    X509* certificate = common->certificate;
    int error = 0;
    bool created = false;
    const int result = writeWhole(
        certPath(), 0644, [certificate](FILE* file) { return PEM_write_X509(file, certificate); }, &error, &created);
    if (result == 1)
        return;
    if (!created)
        eventlog("peripheral_pairing: Error creating certificate file\n");
    else
        eventlog("peripheral_pairing: Error writing certificate\n");
}

int cryptoGotCryptoFiles(pairingCommon* common)
{
    return common->certificate && common->privateKey;
}

X509_NAME* createSubjectName(const char* country, const char* state, const char* locality, const char* organization,
                             const char* unit, const char* commonName)
{
    X509_NAME* name = X509_NAME_new();
    if (!name) {
        eventlog("peripheral_pairing: Failed creating X509_NAME object\n");
        return nullptr;
    }
    const struct {
        const char* field;
        const char* value;
    } entries[] = {{"countryName", country},           {"stateOrProvinceName", state},   {"localityName", locality},
                   {"organizationName", organization}, {"organizationalUnitName", unit}, {"commonName", commonName}};
    for (const auto& entry : entries) {
        if (X509_NAME_add_entry_by_txt(name, entry.field, MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(entry.value), -1, -1, 0) != 1) {
            eventlog("peripheral_pairing: Error adding %s\n", entry.field);
            X509_NAME_free(name);
            return nullptr;
        }
    }
    return name;
}

X509_REQ* newCertificateRequest(EVP_PKEY* key, X509_NAME* subject, const char* ipText)
{
    X509_REQ* request = X509_REQ_new();
    if (!request) {
        eventlog("peripheral_pairing: Failed creating X509_REQ object\n");
        return nullptr;
    }
    X509_REQ_set_pubkey(request, key);
    if (X509_REQ_set_subject_name(request, subject) != 1)
        eventlog("peripheral_pairing: Error adding subject to request\n");
    if (ipText) {
        char value[58];
        std::snprintf(value, sizeof value, "IP:%s", ipText);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, value);
        if (!san) {
            eventlog("peripheral_pairing: Error creating subjectAltName extension (%s)\n", value);
            X509_REQ_free(request);
            return nullptr;
        }
        STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
        const bool added =
            extensions && sk_X509_EXTENSION_push(extensions, san) && X509_REQ_add_extensions(request, extensions) == 1;
        if (extensions && sk_X509_EXTENSION_num(extensions) > 0)
            sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
        else {
            X509_EXTENSION_free(san);
            sk_X509_EXTENSION_free(extensions);
        }
        if (!added) {
            eventlog("peripheral_pairing: Error adding subjectAltName to request\n");
            X509_REQ_free(request);
            return nullptr;
        }
    }
    if (X509_REQ_sign(request, key, EVP_sha256()) <= 0) {
        eventlog("peripheral_pairing: Error signing request\n");
        X509_REQ_free(request);
        return nullptr;
    }
    return request;
}

int pairingOwnLinkLocalText(char* buffer, int size)
{
    const pairingEnvironment* env = pairingEnvironmentGet();
    char mac[18];
    if (!env->macString(env->defaultInterface(), mac, sizeof mac))
        return 0;
    return mac2Ipv6SS(mac, buffer, size);
}

int cryptoGenerateCertificateRequest(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    X509_NAME* subject = createSubjectName("NO", "DefaultArea", "DefaultCity", "DefaultOrganization", "DefaultUnit",
                                           "DefaultCommonName");
    if (!subject)
        return 0;
    char ip[46];
    const bool haveIp = pairingOwnLinkLocalText(ip, sizeof ip);
    X509_REQ* request = newCertificateRequest(common->privateKey, subject, haveIp ? ip : nullptr);
    X509_NAME_free(subject);
    if (!request)
        return 0;
    unsigned char* der = nullptr;
    const int length = i2d_X509_REQ(request, &der);
    X509_REQ_free(request);
    int sent = 0;
    if (length > 0 && length <= PAIRING_MAX_PAYLOAD) {
        sendPeripheralMessage(instance, PAIRING_CERTIFICATE_REQUEST, der, length);
        sent = 1;
    }
    OPENSSL_free(der);
    return sent;
}

X509* newCertificate(long serial, X509_REQ* request, X509* issuer, EVP_PKEY* signingKey, const char* expectedSubject,
                     const pairingExtension* extensions, int count)
{
    EVP_PKEY* publicKey = X509_REQ_get0_pubkey(request);
    if (!publicKey) {
        eventlog("peripheral_pairing: failed getting public key from request\n");
        return nullptr;
    }
    X509_NAME* subject = X509_REQ_get_subject_name(request);
    if (!subject) {
        eventlog("peripheral_pairing: Error getting subject name from request\n");
        return nullptr;
    }
    X509_EXTENSION* san = subjectAltNameOf(request);
    X509* certificate = nullptr;
    auto fail = [&](const char* line) {
        if (line)
            eventlog("%s", line);
        X509_EXTENSION_free(san);
        X509_free(certificate);
        return nullptr;
    };
    if (X509_REQ_verify(request, publicKey) != 1)
        return fail("peripheral_pairing: Error verifying signature on certificate\n");
    if (expectedSubject) {
        char printed[128] = "";
        BIO* out = BIO_new(BIO_s_mem());
        int n = out ? X509_NAME_print_ex(out, subject, 0, XN_FLAG_ONELINE) : -1;
        if (n > 0 && n < static_cast<int>(sizeof printed))
            n = BIO_read(out, printed, sizeof printed - 1);
        else
            n = -1;
        BIO_free(out);
        if (n <= 0)
            return fail("peripheral_pairing: Invalid subject received\n");
        printed[n] = '\0';
        if (strcasecmp(printed, expectedSubject) != 0) {
            eventlog("peripheral_pairing: Incorrect subject received (%s) vs (%s)\n", printed, expectedSubject);
            return fail(nullptr);
        }
    }
    certificate = X509_new();
    if (!certificate)
        return fail("peripheral_pairing: Error creating certificate\n");
    if (X509_set_version(certificate, 2) != 1)
        return fail("peripheral_pairing: Error setting certificate version\n");
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    if (X509_set_subject_name(certificate, subject) != 1)
        return fail("peripheral_pairing: Error setting subject name\n");
    X509_NAME* issuerName = subject;
    if (issuer) {
        issuerName = X509_get_subject_name(issuer);
        if (!issuerName)
            return fail("peripheral_pairing: Error getting subject name from CA certificate\n");
    }
    if (X509_set_issuer_name(certificate, issuerName) != 1)
        return fail("peripheral_pairing: Error setting issuer name of certificate\n");
    if (X509_set_pubkey(certificate, publicKey) != 1)
        return fail("peripheral_pairing: Error setting public key of certificate\n");
    if (!X509_gmtime_adj(X509_getm_notBefore(certificate), 0))
        return fail("peripheral_pairing: Error setting beginning time of certificate\n");
    if (!X509_time_adj_ex(X509_getm_notAfter(certificate), validityDays, 0, nullptr))
        return fail("peripheral_pairing: Error setting ending time of certificate\n");
    for (int i = 0; i < count; ++i) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_nconf(nullptr, &ctx, extensions[i].name, extensions[i].value);
        if (!extension) {
            eventlog("peripheral_pairing: Error creating extension (%d) for [%s]:[%s]\n", i, extensions[i].name,
                     extensions[i].value);
            return fail(nullptr);
        }
        const int added = X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
        if (added != 1) {
            eventlog("peripheral_pairing: Error adding extension for [%s]:[%s]\n", extensions[i].name,
                     extensions[i].value);
            return fail(nullptr);
        }
    }
    if (san && X509_add_ext(certificate, san, -1) != 1)
        eventlog("peripheral_pairing: Error adding subjectAltName to certificate\n");
    if (X509_sign(certificate, signingKey, EVP_sha256()) <= 0)
        return fail("peripheral_pairing: Error signing certificate\n");
    X509_EXTENSION_free(san);
    return certificate;
}

int cryptoGenerateRootCA(pairingCommon* common, long serial)
{
    const char* values[6] = {"NO",     "Root Area", "Root City", "Root Organization", "Root Certificate Authority",
                             "Root CA"};
    X509_NAME* subject = createSubjectName(values[0], values[1], values[2], values[3], values[4], values[5]);
    if (!subject)
        return 0;
    X509_REQ* request = newCertificateRequest(common->privateKey, subject, nullptr);
    X509_NAME_free(subject);
    if (!request)
        return 0;
    X509_free(common->certificate);
    char expected[256];
    std::snprintf(expected, sizeof expected, "C = %s, ST = %s, L = %s, O = %s, OU = %s, CN = %s", values[0], values[1],
                  values[2], values[3], values[4], values[5]);
    const pairingExtension extensions[] = {{"basicConstraints", "CA:TRUE"}};
    common->certificate = newCertificate(serial, request, nullptr, common->privateKey, expected, extensions, 1);
    X509_REQ_free(request);
    return 1;
}

X509* cryptoDecodeCert(pairingInstance* instance, const unsigned char* der, int length)
{
    const unsigned char* p = der;
    X509* certificate = length > 0 ? d2i_X509(nullptr, &p, length) : nullptr;
    if (!certificate)
        pairingPeerLog(instance ? instance->common : nullptr, PAIRING_LINE_CERTIFICATE_UNDECODABLE,
                       "peripheral_pairing: Error decoding cert\n");
    return certificate;
}

int cryptoInstallCertificate(pairingInstance* instance, X509* certificate)
{
    pairingCommon* common = instance->common;
    if (!common->privateKey || X509_check_private_key(certificate, common->privateKey) != 1) {
        ERR_clear_error();
        pairingPeerLog(common, PAIRING_LINE_CERTIFICATE_NOT_USED,
                       "peripheral_pairing: Error using received certificate\n");
        X509_free(certificate);
        return 0;
    }
    X509_free(common->certificate);
    common->certificate = certificate;
    cryptoSaveCertificate(common);
    if (instance->ssl) {
        if (SSL_use_certificate(instance->ssl, common->certificate) != 1)
            eventlog("peripheral_pairing: Error using received certificate\n");
        if (SSL_use_PrivateKey(instance->ssl, common->privateKey) != 1)
            eventlog("peripheral_pairing: Error using private key\n");
    }
    return 1;
}

void cryptoServerNewSocket(pairingInstance* instance, int fd)
{
    instance->bio = BIO_new_socket(fd, BIO_CLOSE);
    ERR_clear_error();
    instance->ssl = SSL_new(instance->common->sslContext);
    if (!instance->ssl) {
        cryptoDebugError();
        return;
    }
    SSL_set_bio(instance->ssl, instance->bio, instance->bio);
    SSL_set_accept_state(instance->ssl);
}

int cryptoMakeSSLConnection(pairingInstance* instance, int clientMode)
{
    if (!instance) {
        eventlog("Peripheral_pairing: Missing pairing instance in cryptoMakeSSLConnection\n");
        return -1;
    }
    if (!instance->ssl) {
        eventlog("Peripheral_pairing: Missing ssl structure in cryptoMakeSSLConnection\n");
        return -1;
    }
    if (instance->tlsEstablished)
        return 1;
    ERR_clear_error();
    int result;
    if (clientMode) {
        const time_t start = time(nullptr);
        result = SSL_connect(instance->ssl);
        const time_t took = time(nullptr) - start;
        if (took > 3)
            eventlog("Peripheral_pairing: Info: SSL_connect took %d seconds\n", static_cast<int>(took));
    } else {
        result = SSL_accept(instance->ssl);
    }
    if (result == 1) {
        instance->tlsEstablished = true;
        instance->handshakeWaiting = false;
        return 1;
    }
    switch (SSL_get_error(instance->ssl, result)) {
    case SSL_ERROR_NONE: eventlog("peripheral_pairing: SSL_ERROR_NONE\n"); return 0;
    case SSL_ERROR_SSL:
        pairingPeerLog(instance->common, PAIRING_LINE_TLS_ERROR_SSL, "peripheral_pairing: SSL_ERROR_SSL\n");
        cryptoPeerError(instance->common);
        return -1;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: instance->handshakeWaiting = true; return 0;
    case SSL_ERROR_WANT_X509_LOOKUP: eventlog("peripheral_pairing: SSL_ERROR_WANT_X509_LOOKUP\n"); return -1;
    case SSL_ERROR_SYSCALL:
        pairingPeerLog(instance->common, PAIRING_LINE_TLS_ERROR_SYSCALL, "peripheral_pairing: SSL_ERROR_SYSCALL\n");
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        pairingPeerLog(instance->common, PAIRING_LINE_TLS_ERROR_ZERO_RETURN,
                       "peripheral_pairing: SSL_ERROR_ZERO_RETURN\n");
        return 0;
    case SSL_ERROR_WANT_CONNECT: eventlog("peripheral_pairing: SSL_ERROR_WANT_CONNECT\n"); return 0;
    case SSL_ERROR_WANT_ACCEPT: eventlog("peripheral_pairing: SSL_ERROR_WANT_ACCEPT\n"); return 0;
    default:
        pairingPeerLog(instance->common, PAIRING_LINE_TLS_ERROR_OTHER, "peripheral_pairing: SSL_ERROR_OTHER\n");
        cryptoPeerError(instance->common);
        return -1;
    }
}

int cryptoWrite(pairingInstance* instance)
{
    if (!instance->ssl)
        return 0;
    ERR_clear_error();
    const int n = SSL_write(instance->ssl, instance->output, instance->outputLength);
    if (n > 0)
        return n;
    const char* name = nullptr;
    switch (SSL_get_error(instance->ssl, n)) {
    case SSL_ERROR_SSL: cryptoPeerError(instance->common); break;
    case SSL_ERROR_WANT_READ:
        name = "SSL_ERROR_WANT_READ";
        instance->readPending = true;
        break;
    case SSL_ERROR_WANT_WRITE:
        name = "SSL_ERROR_WANT_WRITE";
        instance->writePending = true;
        break;
    case SSL_ERROR_WANT_X509_LOOKUP: name = "SSL_ERROR_WANT_X509_LOOKUP"; break;
    case SSL_ERROR_SYSCALL: name = "SSL_ERROR_SYSCALL"; break;
    case SSL_ERROR_WANT_CONNECT: name = "SSL_ERROR_WANT_CONNECT"; break;
    case SSL_ERROR_WANT_ACCEPT: name = "SSL_ERROR_WANT_ACCEPT"; break;
    default: break;
    }
    if (name)
        ppdebug(1, instance, "cryptoWrite", __LINE__, "%s", name);
    return 0;
}

int cryptoIsPending(pairingInstance* instance)
{
    return instance->writePending;
}

int cryptoHandlePending(pairingInstance* instance, int slot)
{
    const short returned = instance->common->pollFds[slot].revents;
    if ((returned & POLLIN) && instance->readPending) {
        ppdebug(1, instance, "cryptoHandlePending", __LINE__, "pendingRead");
        flushPeripheralOutput(instance);
        return 1;
    }
    if ((returned & POLLOUT) && instance->writePending) {
        ppdebug(1, instance, "cryptoHandlePending", __LINE__, "pendingWrite");
        flushPeripheralOutput(instance);
        return 1;
    }
    return 0;
}

int cryptoCloseSSLConnection(pairingInstance* instance)
{
    if (!instance->ssl)
        return 0;
    instance->handshakeWaiting = false;
    instance->tlsEstablished = false;
    SSL_shutdown(instance->ssl);
    pairingPeerLog(instance->common, PAIRING_LINE_TLS_FREED, "peripheral_pairing: free SSL structure (instance=%p)\n",
                   static_cast<void*>(instance));
    SSL_free(instance->ssl);
    ERR_clear_error();
    instance->ssl = nullptr;
    instance->bio = nullptr;
    discardPeripheralOutput(instance);
    return 1;
}

void cryptoFreeKeyAndCertificate(pairingCommon* common)
{
    X509_free(common->certificate);
    common->certificate = nullptr;
    EVP_PKEY_free(common->privateKey);
    common->privateKey = nullptr;
}

void cryptoDeInit(pairingCommon* common)
{
    cryptoFreeKeyAndCertificate(common);
    SSL_CTX_free(common->sslContext);
    common->sslContext = nullptr;
}

int cryptoInitServer(pairingInstance* instance)
{
    pairingCommon* common = instance->common;
    instance->writePending = false;
    instance->readPending = false;
    if (!cryptoInit(common, 0)) {
        // The stored identity is the codec's trust in this camera: a failed
        // start must not throw it away.
        cryptoFreeKeyAndCertificate(common);
        return 0;
    }
    if (instance->paired) {
        cryptoLoadPrivateKey(common);
        cryptoLoadCertificate(common);
    } else {
        if (!cryptoLoadPrivateKey(common)) {
            eventlog("peripheral_pairing: Generate new key\n");
            if (cryptoGeneratePrivateKey())
                cryptoLoadPrivateKey(common);
        }
        if (instance->generateRootCertificate && !cryptoLoadCertificate(common)) {
            eventlog("peripheral_pairing: Generate new cert\n");
            if (!common->privateKey || !cryptoGenerateRootCA(common, 1))
                return 0;
            cryptoSaveCertificate(common);
        }
    }
    // A codec that closes without a close alert has simply gone away.
    SSL_CTX_set_options(common->sslContext,
                        SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    char dhPath[4096];
    if (!kvpath_get_path(dhPath, sizeof dhPath, "dh/param_2048.pem", KVPATH_CONFIG))
        return 0;
    EVP_PKEY* dh = DH_get_parameters(dhPath);
    if (!dh)
        return 0;
    if (SSL_CTX_set0_tmp_dh_pkey(common->sslContext, dh) != 1)
        EVP_PKEY_free(dh);
    return 1;
}

SSL_CTX* pairingCodecLinkContext(X509* certificate, EVP_PKEY* key)
{
    if (!certificate || !key)
        return nullptr;
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    if (!context)
        return nullptr;
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        cryptoDebugError();
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}
