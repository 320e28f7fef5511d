// ifaddr-show: prints the address scripts should use for an interface. The
// printed line is the result; the exit status is always 1.
#include <cstdio>
#include <ifaddrs.h>

#include "cmdline/cmdline.h"
#include "ifaddr_show/pick_address.h"

int main(int argc, char** argv)
{
    static const char usage[] = "usage: ifaddr-show [interface]\n";
    if (const int status = cmdline_check(argc, argv, usage, nullptr, 0); status >= 0)
        return status;
    const char* name = argc > 1 ? argv[1] : "eth0";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 1;
    const std::string addr = pick_address(list, name);
    if (!addr.empty())
        std::printf("%s\n", addr.c_str());
    freeifaddrs(list);
    return 1;
}
