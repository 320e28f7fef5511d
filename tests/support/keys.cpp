#include "testsupport/keys.h"

#include "testsupport/progrun.h"

namespace testsupport {

std::string builtin_private_key(const std::string& name)
{
    std::string path = std::string(KV_TEST_KEY_DIR) + "/" + name + ".key";
    return exists(path) ? path : std::string();
}

std::string builtin_public_key(const std::string& name)
{
    return std::string(KV_TEST_KEY_DIR) + "/" + name + ".pem";
}

void make_key(const std::string& dir, const std::string& name, const std::string& kind)
{
    using progrun::openssl;
    std::string key = dir + "/" + name + ".key";
    if (kind == "rsa") {
        openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key});
    } else {
        openssl({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024", "-pkeyopt",
                 "dsa_paramgen_q_bits:160", "-out", key + ".param"});
        openssl({"genpkey", "-paramfile", key + ".param", "-out", key});
    }
    openssl({"pkey", "-in", key, "-pubout", "-out", dir + "/" + name + ".pem"});
}

Credentials::Credentials()
{
    const progrun::RunResult r =
        progrun::run_with({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=camera", "-days", "2"});
    ok = r.status == 0;
}

const Credentials& credentials()
{
    static const Credentials made;
    return made;
}

} // namespace testsupport
