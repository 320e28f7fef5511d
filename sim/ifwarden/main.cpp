// Runs the network-manager stand-in on a socket path until interrupted.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "cmdline/cmdline.h"
#include "ifwarden/standin.h"

int main(int argc, char** argv)
{
    static const char usage[] = "usage: ifwarden <socket>\n";
    if (const int status = cmdline_check(argc, argv, usage, nullptr, 0); status >= 0)
        return status;
    if (argc != 2) {
        std::fputs(usage, stderr);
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
