#include "jn-http/certificate.h"

#include <sys/stat.h>
#include <unistd.h>

#include "kvpath/kvpath.h"
#include "kvpath/sysroot.h"

namespace certificate {

namespace services {
const std::string PlexaIdentity = "plexa-identity";
const std::string SIP = "sip";
const std::string Auditlog = "auditlog";
const std::string HttpsServer = "https_server";
const std::string Pairing = "pairing";
const std::string n802_1x = "802.1x";
const std::string HttpsClient = "https_client";
} // namespace services

namespace {

bool usable_file(const std::string& logical)
{
    struct stat st;
    if (stat(kvpath::sysroot_path(logical).c_str(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_size > 0;
}

} // namespace

std::string core_bundle_path()
{
    return kvpath::get_path("cacerts_brint_core_bundle", KVPATH_ETC);
}

std::string intersection_bundle_path()
{
    return kvpath::get_path("cacerts_android_default", KVPATH_ETC);
}

std::string edge_ca_path()
{
    return kvpath::get_path("edge_ca_list", KVPATH_CERTS);
}

std::string brint_ca_path()
{
    return kvpath::get_path("brint_ca_list", KVPATH_CERTS);
}

std::string combined_ca_path()
{
    return kvpath::get_path("combined_ca_list", KVPATH_CERTS);
}

std::string thirdparty_ca_path()
{
    return kvpath::get_path("thirdparty_ca_list", KVPATH_CERTS);
}

std::string ca_path(const std::string& name)
{
    return kvpath::get_path("ca", KVPATH_CERTS) + "/" + name + ".pem";
}

bool ca_pem_exists(const std::string& name)
{
    return usable_file(ca_path(name));
}

std::string cert_path(const std::string& service)
{
    return kvpath::get_path("apps", KVPATH_CERTS) + "/" + service + ".pem";
}

bool use_certificate(const std::string& service, const std::string& certificate)
{
    std::string source = kvpath::get_path("certs/", KVPATH_CERTS) + certificate + ".pem";
    if (!usable_file(source))
        return false;
    std::string link = kvpath::sysroot_path(cert_path(service));
    std::string target = "../certs/" + certificate + ".pem";
    // lstat rather than access: a dangling link left by an earlier call is
    // replaced as well.
    struct stat st;
    if (lstat(link.c_str(), &st) == 0)
        unlink(link.c_str());
    return symlink(target.c_str(), link.c_str()) == 0;
}

} // namespace certificate
