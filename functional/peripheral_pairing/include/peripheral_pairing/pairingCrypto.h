// The camera's TLS identity for pairing and for the codec link: an RSA key
// and a certificate in PEM files, certificate requests for the peer's
// authority, and TLS on the pairing connection.
#pragma once

#include <openssl/types.h>
#include <openssl/x509.h>

#include "peripheral_pairing/pairingTypes.h"

struct pairingExtension {
    char name[64];
    char value[64];
};

int cryptoInit(pairingCommon* common, int ignored);
int cryptoInitServer(pairingInstance* instance);
void cryptoCommonInstanceInit(pairingInstance* instance);
int cryptoGeneratePrivateKey(void);
int cryptoLoadPrivateKey(pairingCommon* common);
int cryptoLoadCertificate(pairingCommon* common);
void cryptoSaveCertificate(pairingCommon* common);
int cryptoGotCryptoFiles(pairingCommon* common);
X509_NAME* createSubjectName(const char* country, const char* state, const char* locality, const char* organization,
                             const char* unit, const char* commonName);
X509_REQ* newCertificateRequest(EVP_PKEY* key, X509_NAME* subject, const char* ipText);
int cryptoGenerateCertificateRequest(pairingInstance* instance);
X509* newCertificate(long serial, X509_REQ* request, X509* issuer, EVP_PKEY* signingKey, const char* expectedSubject,
                     const pairingExtension* extensions, int count);
int cryptoGenerateRootCA(pairingCommon* common, long serial);
X509* cryptoDecodeCert(pairingInstance* instance, const unsigned char* der, int length);
// Installs a received certificate when it carries the camera's key; 1 when
// installed.
int cryptoInstallCertificate(pairingInstance* instance, X509* certificate);
void cryptoServerNewSocket(pairingInstance* instance, int fd);
int cryptoMakeSSLConnection(pairingInstance* instance, int clientMode);
int cryptoWrite(pairingInstance* instance);
int cryptoIsPending(pairingInstance* instance);
int cryptoHandlePending(pairingInstance* instance, int slot);
int cryptoCloseSSLConnection(pairingInstance* instance);
// Frees the key and certificate in memory; the files stay.
void cryptoFreeKeyAndCertificate(pairingCommon* common);
void cryptoDeInit(pairingCommon* common);
void cryptoDebugError(void);
// The same for an error that a peer caused, through the server's limiter.
void cryptoPeerError(const pairingCommon* common);
// The TLS server context of the codec link: the certificate and key given,
// TLS 1.2 at most and at least. Null when either is missing or unusable.
SSL_CTX* pairingCodecLinkContext(X509* certificate, EVP_PKEY* key);
// The camera's link-local address text from the default interface's MAC.
int pairingOwnLinkLocalText(char* buffer, int size);
