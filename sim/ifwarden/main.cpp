// Runs the network-manager stand-in on a socket path until interrupted.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "ifwarden/standin.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <socket>\n", argv[0]);
        return 1;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ifwarden::Standin standin(argv[1]);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
