#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "jn-http/certificate.h"
#include "jn-http/protocol.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using protocol = jn::http::protocol;

TEST(StatusPredicates, Ranges)
{
    EXPECT_FALSE(protocol::valid_status(99));
    EXPECT_TRUE(protocol::valid_status(100));
    EXPECT_TRUE(protocol::valid_status(599));
    EXPECT_FALSE(protocol::valid_status(600));
    EXPECT_FALSE(protocol::valid_status(-1));
    EXPECT_TRUE(protocol::success_status(399));
    EXPECT_FALSE(protocol::success_status(400));
    EXPECT_FALSE(protocol::success_status(99));
    EXPECT_TRUE(protocol::ok_status(200));
    EXPECT_FALSE(protocol::ok_status(300));
    EXPECT_TRUE(protocol::auth_failure(401));
    EXPECT_TRUE(protocol::auth_failure(403));
    EXPECT_TRUE(protocol::auth_failure(407));
    EXPECT_FALSE(protocol::auth_failure(402));
}

TEST(CertificatePaths, DefaultLocations)
{
    EXPECT_EQ(certificate::ca_path("default"), "/config/certs/ca/default.pem");
    EXPECT_EQ(certificate::cert_path("sip"), "/config/certs/apps/sip.pem");
    EXPECT_EQ(certificate::core_bundle_path(), "/etc/cacerts_brint_core_bundle");
    EXPECT_EQ(certificate::thirdparty_ca_path(), "/config/certs/thirdparty_ca_list");
    EXPECT_EQ(certificate::services::n802_1x, "802.1x");
}

TEST(CertificateFiles, CaBundleMustBeNonEmptyRegularFile)
{
    testsupport::TempSysroot root;
    EXPECT_FALSE(certificate::ca_pem_exists("default"));
    root.write("/config/certs/ca/default.pem", "");
    EXPECT_FALSE(certificate::ca_pem_exists("default"));
    root.write("/config/certs/ca/default.pem", "-----BEGIN CERTIFICATE-----\n");
    EXPECT_TRUE(certificate::ca_pem_exists("default"));
    root.mkdir("/config/certs/ca/dir.pem");
    EXPECT_FALSE(certificate::ca_pem_exists("dir"));
}

TEST(CertificateFiles, UseCertificateReplacesTheServiceLink)
{
    testsupport::TempSysroot root;
    root.write("/config/certs/apps/sip.pem", "old regular file");
    root.write("/config/certs/certs/empty.pem", "");
    EXPECT_FALSE(certificate::use_certificate("sip", "empty"));
    EXPECT_EQ(root.read("/config/certs/apps/sip.pem"), "old regular file");

    root.write("/config/certs/certs/mine.pem", "PEM");
    ASSERT_TRUE(certificate::use_certificate("sip", "mine"));
    char target[256] = {};
    ASSERT_GT(readlink(root.path("/config/certs/apps/sip.pem").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "../certs/mine.pem");
    EXPECT_EQ(root.read("/config/certs/apps/sip.pem"), "PEM");

    // A link left dangling by a removed certificate is replaced too.
    unlink(root.path("/config/certs/certs/mine.pem").c_str());
    root.write("/config/certs/certs/next.pem", "NEXT");
    EXPECT_TRUE(certificate::use_certificate("sip", "next"));
    EXPECT_EQ(root.read("/config/certs/apps/sip.pem"), "NEXT");
}

} // namespace
