// codec-pairing: pairs with a camera as the codec does and prints what it
// learns. Usage: codec-pairing [host [port]]
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "codec_pairing/pairing_client.h"
#include "peripheral_pairing/pairingTypes.h"

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const char* host = argc > 1 ? argv[1] : "::1";
    const auto port = static_cast<unsigned short>(argc > 2 ? std::atoi(argv[2]) : 13491);
    codecsim::PairingClient codec;
    if (!codec.connect(host, port)) {
        std::fprintf(stderr, "codec-pairing: cannot connect to %s port %u\n", host, port);
        return 1;
    }
    if (!codec.pair() || !codec.exchangeCertificate() || !codec.pair() || !codec.ping()) {
        std::fprintf(stderr, "codec-pairing: pairing failed\n");
        return 1;
    }
    std::printf("paired over TLS\n");
    for (const char* name : {"link:swver", "link:hwver", "link:hwSerialNo", "link:ipv6:address:local"})
        if (auto value = codec.requestParameter(name))
            std::printf("%s=%s\n", name, value->c_str());
    codec.unpair();
    std::printf("unpaired\n");
    return 0;
}
