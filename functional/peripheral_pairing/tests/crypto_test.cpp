// The camera's key, certificate and certificate request, checked with the
// openssl command line.
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <utility>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "pairing_support.h"
#include "peripheral_pairing/pairingCrypto.h"
#include "peripheral_pairing/pairingMessage.h"
#include "peripheral_pairing/pairingUtil.h"
#include "testsupport/special_files.h"

namespace {

using pairingtest::run;

struct PairingCredentials : testing::Test {
    void SetUp() override
    {
        pairingtest::useTestEnvironment();
        pairingtest::layOut(root);
        ASSERT_FALSE(pairingtest::dhParameters().empty()) << "openssl could not write DH parameters";
    }
    void TearDown() override { pairingEnvironmentSet(nullptr); }

    std::string file(const char* name) const { return root.path(std::string("/config/peripheral/") + name); }

    testsupport::TempSysroot root;
    evlog::Capture cap;
};

TEST_F(PairingCredentials, FirstStartMakesKeyAndSelfSignedCertificateThatOpensslAccepts)
{
    std::string firstKey, firstCert;
    {
        pairingtest::Server server;
        ASSERT_TRUE(server.init()) << cap.text();
        EXPECT_TRUE(cap.contains("peripheral_pairing: Generate new key\n"));
        EXPECT_TRUE(cap.contains("peripheral_pairing: Generate new cert\n"));
        firstKey = root.read("/config/peripheral/key.pem");
        firstCert = root.read("/config/peripheral/cert.pem");
    }
    struct stat info;
    ASSERT_EQ(stat(file("key.pem").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    int status = -1;
    const std::string key = run("openssl rsa -check -noout -text -in " + file("key.pem") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << key;
    EXPECT_NE(key.find("RSA key ok"), std::string::npos) << key;
    EXPECT_NE(key.find("Private-Key: (2048 bit"), std::string::npos) << key;
    EXPECT_NE(key.find("publicExponent: 65537"), std::string::npos) << key;

    const std::string cert = run("openssl x509 -noout -text -in " + file("cert.pem") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << cert;
    EXPECT_NE(cert.find("Version: 3 (0x2)"), std::string::npos) << cert;
    EXPECT_NE(cert.find("Serial Number: 1 (0x1)"), std::string::npos) << cert;
    EXPECT_NE(cert.find("CA:TRUE"), std::string::npos) << cert;
    const char* subject = "C = NO, ST = Root Area, L = Root City, O = Root Organization, OU = Root Certificate "
                          "Authority, CN = Root CA";
    EXPECT_NE(cert.find(std::string("Issuer: ") + subject), std::string::npos) << cert;
    EXPECT_NE(cert.find(std::string("Subject: ") + subject), std::string::npos) << cert;
    EXPECT_NE(cert.find("sha256WithRSAEncryption"), std::string::npos) << cert;
    // 18250 days: valid in 18249 days, expired in 18251.
    EXPECT_EQ(system(("openssl x509 -noout -checkend " + std::to_string(18249L * 86400) + " -in " + file("cert.pem") +
                      " >/dev/null")
                         .c_str()),
              0);
    EXPECT_NE(system(("openssl x509 -noout -checkend " + std::to_string(18251L * 86400) + " -in " + file("cert.pem") +
                      " >/dev/null")
                         .c_str()),
              0);
    EXPECT_NE(run("openssl verify -CAfile " + file("cert.pem") + " " + file("cert.pem")).find(": OK"),
              std::string::npos);

    // The second start loads both unchanged.
    cap.clear();
    pairingtest::Server again;
    ASSERT_TRUE(again.init());
    EXPECT_FALSE(cap.contains("Generate new"));
    EXPECT_EQ(root.read("/config/peripheral/key.pem"), firstKey);
    EXPECT_EQ(root.read("/config/peripheral/cert.pem"), firstCert);
}

TEST_F(PairingCredentials, MissingCertificateIsMadeForTheKeyOnDisk)
{
    ASSERT_EQ(system(("mkdir -p " + root.path("/config/peripheral") + " && openssl genrsa -out " + file("key.pem") +
                      " 2048 2>/dev/null")
                         .c_str()),
              0);
    const std::string key = root.read("/config/peripheral/key.pem");
    pairingtest::Server server;
    ASSERT_TRUE(server.init());
    EXPECT_FALSE(cap.contains("Generate new key"));
    EXPECT_TRUE(cap.contains("Generate new cert"));
    EXPECT_EQ(root.read("/config/peripheral/key.pem"), key);
    const std::string fromCert = run("openssl x509 -noout -pubkey -in " + file("cert.pem"));
    const std::string fromKey = run("openssl pkey -pubout -in " + file("key.pem"));
    EXPECT_FALSE(fromCert.empty());
    EXPECT_EQ(fromCert, fromKey);
}

TEST_F(PairingCredentials, RequestVerifiesAndCarriesTheLinkLocalAddress)
{
    pairingtest::Server server;
    ASSERT_TRUE(server.init());
    X509_NAME* subject = createSubjectName("NO", "DefaultArea", "DefaultCity", "DefaultOrganization", "DefaultUnit",
                                           "DefaultCommonName");
    char ip[46];
    ASSERT_TRUE(pairingOwnLinkLocalText(ip, sizeof ip));
    EXPECT_STREQ(ip, "fe80::0211:22ff:fe33:4455");
    X509_REQ* request = newCertificateRequest(server.common.privateKey, subject, ip);
    ASSERT_NE(request, nullptr);
    const std::string path = root.path("/request.pem");
    FILE* out = fopen(path.c_str(), "w");
    PEM_write_X509_REQ(out, request);
    fclose(out);
    int status = -1;
    const std::string text = run("openssl req -verify -noout -text -in " + path + " 2>&1", &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
    EXPECT_NE(text.find("IP Address:FE80:0:0:0:211:22FF:FE33:4455"), std::string::npos) << text;
    EXPECT_NE(text.find("CN = DefaultCommonName"), std::string::npos) << text;

    // Signed by an authority with the openssl command, the answer carries
    // the camera's key and is installed as its certificate.
    const std::string ca = root.path("/ca");
    ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + ca + ".key -out " + ca +
                      ".pem -subj /CN=codec -days 2 2>/dev/null && openssl x509 -req -in " + path + " -CA " + ca +
                      ".pem -CAkey " + ca + ".key -set_serial 7 -days 2 -outform DER -out " + ca + ".der 2>/dev/null")
                         .c_str()),
              0);
    const std::string der = run("cat " + ca + ".der");
    X509* signedCert = cryptoDecodeCert(&server.instance, reinterpret_cast<const unsigned char*>(der.data()),
                                        static_cast<int>(der.size()));
    ASSERT_NE(signedCert, nullptr);
    EXPECT_EQ(cryptoInstallCertificate(&server.instance, signedCert), 1);
    const std::string installed = run("openssl x509 -noout -serial -issuer -in " + file("cert.pem"));
    EXPECT_NE(installed.find("serial=07"), std::string::npos) << installed;
    EXPECT_NE(installed.find("CN = codec"), std::string::npos) << installed;
    X509_REQ_free(request);
    X509_NAME_free(subject);
}

TEST_F(PairingCredentials, CertificateForAnotherKeyLeavesTheStoredOneAlone)
{
    pairingtest::Server server;
    ASSERT_TRUE(server.init());
    const std::string before = root.read("/config/peripheral/cert.pem");
    const std::string other = root.path("/other");
    ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + other + ".key -outform DER -out " + other +
                      ".der -subj /CN=other -days 2 2>/dev/null")
                         .c_str()),
              0);
    const std::string der = run("cat " + other + ".der");
    X509* foreign = cryptoDecodeCert(&server.instance, reinterpret_cast<const unsigned char*>(der.data()),
                                     static_cast<int>(der.size()));
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(cryptoInstallCertificate(&server.instance, foreign), 0);
    EXPECT_TRUE(cap.contains("peripheral_pairing: Error using received certificate\n"));
    EXPECT_EQ(root.read("/config/peripheral/cert.pem"), before);
    EXPECT_EQ(X509_check_private_key(server.common.certificate, server.common.privateKey), 1);
}

TEST_F(PairingCredentials, FailedStartReportsNoContextAndKeepsKeyAndCertificate)
{
    {
        pairingtest::Server first;
        ASSERT_TRUE(first.init());
        EXPECT_NE(first.context, nullptr);
    }
    const std::string key = root.read("/config/peripheral/key.pem");
    const std::string cert = root.read("/config/peripheral/cert.pem");
    // Someone else holds the internal API's name: the start-up fails.
    sockaddr_un address;
    socklen_t size = 0;
    const int squatter = getInternalSocket(&address, &size, 0, pairingtest::apiName.c_str());
    ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&address), size), 0);
    peripheral_pairing_server_start();
    // The application learns of it instead of waiting for ever.
    EXPECT_EQ(peripheral_pairing_wait_for_crypto_ready(), nullptr);
    close(squatter);
    EXPECT_TRUE(cap.contains("peripheral_pairing: Failed to open internal API socket\n"));
    EXPECT_EQ(root.read("/config/peripheral/key.pem"), key);
    EXPECT_EQ(root.read("/config/peripheral/cert.pem"), cert);
}

// A FIFO in place of a file the server reads at start must not hold the
// start in open(): the file is refused as if it were unusable.
TEST_F(PairingCredentials, FifoInPlaceOfAStartFileIsRefusedWithoutBlocking)
{
    {
        pairingtest::Server first;
        ASSERT_TRUE(first.init());
    }
    const auto start = [] {
        pairingtest::Server server;
        server.init();
    };
    const std::pair<const char*, std::function<void()>> readers[] = {
        {"/config/peripheral/key.pem", start},
        {"/config/peripheral/cert.pem", start},
        {"/config/dh/param_2048.pem", start},
        {"/run/hwconfig/target", start},
        {"/config/peripheral/peripheral.txt", [] { peripheral_pairing_get_paired_ip(); }},
    };
    for (const auto& [logical, read] : readers) {
        const std::string saved = root.exists(logical) ? root.read(logical) : std::string();
        std::remove(root.path(logical).c_str());
        testsupport::make_fifo(root, logical);
        const auto run = testsupport::result_unless_stuck([&] {
            cap.clear();
            read();
            std::printf("%s", cap.text().c_str());
            return 0;
        });
        std::remove(root.path(logical).c_str());
        root.write(logical, saved);
        ASSERT_TRUE(run.has_value()) << logical << ": the start blocked";
        EXPECT_NE(run->out.find(std::string("Refusing ") + logical + ": not a regular file"), std::string::npos)
            << logical << ": " << run->out;
    }
}

TEST_F(PairingCredentials, CodecLinkContextSpeaksTls12Only)
{
    pairingtest::Server server;
    ASSERT_TRUE(server.init());
    SSL_CTX* context = pairingCodecLinkContext(server.common.certificate, server.common.privateKey);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(context), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_verify_mode(context), SSL_VERIFY_NONE);
    SSL_CTX_free(context);
    EXPECT_EQ(pairingCodecLinkContext(nullptr, server.common.privateKey), nullptr);
}

} // namespace
