// The socket address of a Unix-domain path: the path bytes, the rest zero,
// passed with its full size.
#pragma once

#include <sys/un.h>

#include <cassert>
#include <cstring>
#include <string>

namespace velka {

inline sockaddr_un unixAddress(const std::string& address)
{
    assert(address.size() < sizeof(sockaddr_un::sun_path));
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    memcpy(sun.sun_path, address.data(), address.size());
    return sun;
}

} // namespace velka
