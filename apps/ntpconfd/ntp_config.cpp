/*
 * Turns the two settings files into an IP stack number and a list of NTP servers. Both
 * constructors fill their key table before the first load, since a load keeps only the keys named
 * in that table. NtpConfig holds the values and builds the list anew on each getServers call,
 * whereas NetworkConfig holds just the number, which the caller passes to getServers.
 */
#include "ntpconfd/ntp_config.h"

#include <cctype>

#include "eventlog/eventlog.h"

namespace {

const config_parsing::encrypted_pairs no_encrypted;

void write_event(std::string_view text)
{
    eventlogwrite(text.data(), static_cast<int>(text.size()));
}

// Only the space character separates; empty pieces are kept.
std::vector<std::string> split_spaces(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t space = text.find(' ', start);
        // At the last piece space is npos, so the count is huge and substr stops at the end of the
        // text. "a  b" gives "a", "" and "b", and an empty text gives one empty piece;
        // validAddress later drops the empty ones.
        pieces.push_back(text.substr(start, space - start));
        if (space == std::string::npos)
            return pieces;
        start = space + 1;
    }
}

bool all_digits(const std::string& text)
{
    // Empty text passes, which lets a server without a key id through.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

NtpConfig::NtpConfig(const std::string& path) : path_(path)
{
    for (const char* key : {"NTPMODE", "NTPSERVERSDHCPIPV4", "NTPSERVERSDHCPIPV6", "NTPSERVER1", "NTPSERVER2",
                            "NTPSERVER3", "NTPKEYID1", "NTPKEYID2", "NTPKEYID3", "NTPKEYALGORITHM1", "NTPKEYALGORITHM2",
                            "NTPKEYALGORITHM3", "NTPKEY1", "NTPKEY2", "NTPKEY3"})
        keys_.emplace(key, std::pair<std::string, config_parsing::transform>(key, config_parsing::strip_quotes));
    load();
}

void NtpConfig::load()
{
    if (!config_parsing::extract_config_parameters(path_, keys_, values_, no_encrypted))
        write_event("Failed to extract ntp config");
}

bool NtpConfig::validAddress(std::string_view text) const
{
    if (text.empty() || text.size() >= 128)
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ':' && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

std::vector<server> NtpConfig::getServers(ip_stack_t stack) const
{
    std::vector<server> servers;
    const std::string mode = values_.get("NTPMODE");
    if (mode == "Off")
        return servers;
    // A missing mode counts as Auto. Any other value goes straight to the numbered servers below.
    if (mode == "Auto" || mode.empty()) {
        std::vector<std::string> names;
        if (stack == 0 || stack == 1)
            names = split_spaces(values_.get("NTPSERVERSDHCPIPV4"));
        if (stack == 0 || stack == 2)
            for (auto& name : split_spaces(values_.get("NTPSERVERSDHCPIPV6")))
                names.push_back(std::move(name));
        for (auto& name : names)
            if (validAddress(name))
                servers.push_back({std::move(name), {}, {}, {}});
    }
    // Also reached in Auto mode, when the DHCP keys held no valid name.
    if (servers.empty()) {
        for (char n : {'1', '2', '3'}) {
            const std::string address = values_.get(std::string("NTPSERVER") + n);
            const std::string keyId = values_.get(std::string("NTPKEYID") + n);
            // The key id ends up on chronyc's command line.
            if (validAddress(address) && all_digits(keyId))
                servers.push_back({address, keyId, values_.get(std::string("NTPKEYALGORITHM") + n),
                                   values_.get(std::string("NTPKEY") + n)});
        }
    }
    // The default fills in for every mode but Off, so an empty list tells the caller that NTP is
    // off.
    if (servers.empty())
        servers.push_back({KV_NTP_DEFAULT_SERVER, {}, {}, {}});
    return servers;
}

NetworkConfig::NetworkConfig(const std::string& path) : path_(path)
{
    config_parsing::initialize("/run/hwconfig/msno", "/run/hwconfig/mainboardsno");
    keys_.emplace("IPSTACK",
                  std::pair<std::string, config_parsing::transform>("IPSTACK", config_parsing::strip_quotes));
    load();
}

void NetworkConfig::load()
{
    // Starts empty on each load: after a failed read, or with an unknown IPSTACK value, no branch
    // below matches and stack_ keeps its last number, 0 at first.
    config_parsing::config_map values;
    if (!config_parsing::extract_config_parameters(path_, keys_, values, no_encrypted))
        write_event("Failed to extract network config");
    const std::string stack = values.get("IPSTACK");
    if (stack == "Dual")
        stack_ = 0;
    else if (stack == "IPv4")
        stack_ = 1;
    else if (stack == "IPv6")
        stack_ = 2;
}
