// Where the certificate-authority bundles and the service certificates lie.
// Paths are logical ("/config/certs/..."); checks on the files go through
// the system root.
#pragma once

#include <string>

namespace certificate {

namespace services {
extern const std::string PlexaIdentity;
extern const std::string SIP;
extern const std::string Auditlog;
extern const std::string HttpsServer;
extern const std::string Pairing;
extern const std::string n802_1x;
extern const std::string HttpsClient;
} // namespace services

std::string core_bundle_path();
std::string intersection_bundle_path();
std::string edge_ca_path();
std::string brint_ca_path();
std::string combined_ca_path();
std::string thirdparty_ca_path();

// A named CA bundle in PEM form: /config/certs/ca/<name>.pem.
std::string ca_path(const std::string& name);
// Whether ca_path(name) is a non-empty regular file.
bool ca_pem_exists(const std::string& name);
// The certificate a service uses: /config/certs/apps/<service>.pem.
std::string cert_path(const std::string& service);
// Points cert_path(service) at the installed certificate
// /config/certs/certs/<certificate>.pem with a relative symbolic link.
bool use_certificate(const std::string& service, const std::string& certificate);

} // namespace certificate
