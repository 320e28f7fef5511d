// The NTP and network settings of the board, turned into the NTP servers to
// use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ntpconfd/config_parsing.h"

// 0 dual stack, 1 IPv4 only, 2 IPv6 only.
using ip_stack_t = int;

struct server {
    std::string address; // host name or literal address, as configured
    std::string keyId;   // empty: no key
    std::string keyAlgorithm;
    std::string key;
};

class NtpConfig {
public:
    explicit NtpConfig(const std::string& path);
    // Rereads the file; on failure the values of the last good read stay.
    void load();
    std::vector<server> getServers(ip_stack_t stack) const;
    bool validAddress(std::string_view text) const;

private:
    std::string path_;
    config_parsing::key_table keys_;
    config_parsing::config_map values_;
};

class NetworkConfig {
public:
    explicit NetworkConfig(const std::string& path);
    void load();
    ip_stack_t getIpStack() const { return stack_; }

private:
    ip_stack_t stack_ = 0;
    std::string path_;
    config_parsing::key_table keys_;
};
