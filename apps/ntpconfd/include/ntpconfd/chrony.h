// chronyd's configuration from a server list: resolved addresses, the key
// file, and run-time commands through chronyc.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ntpconfd/ntp_config.h"

using resolution = std::multimap<std::string, std::string>;

struct ChronySettings {
    // Logical path, written under the system root.
    std::string keyFile = "/config/chrony.keys";
    // Run without a shell; looked up in PATH when it has no '/'.
    std::string chronyc = "chronyc";
    // chronyd's group, which must be able to read the key file.
    std::string keyGroup = "_chrony";
    // The time one configuration pass (read, then configure) may take: a
    // slow chronyd must not hold the daemon, and what was not done in time
    // is reported.
    int passTimeMs = 20000;
};

class Chrony {
public:
    explicit Chrony(ChronySettings settings = {});

    // Starts a configuration pass: notes the time daemon's non-local peers
    // for the next configure; with `exceptSource` the ones it uses as its
    // source are kept.
    void read(bool exceptSource);
    std::vector<std::string> resolveAddress(const std::string& name, ip_stack_t stack) const;
    resolution resolveServers(const std::vector<server>& servers, ip_stack_t stack) const;
    bool removeServers() const;
    bool addServers(const std::vector<server>& servers, const resolution& resolved) const;
    void getKeyLines(const std::vector<server>& servers, std::vector<std::string>& lines) const;
    bool isKeyLinesChanged(const std::vector<std::string>& lines) const;
    // Replaces the key file whole; false (logged) when it cannot.
    bool writeKeyFile(const std::vector<std::string>& lines) const;
    void configure(const std::vector<server>& servers, const resolution& resolved) const;

    const std::vector<std::string>& getPeers() const { return peers; }

private:
    bool addServer(const std::string& address, const std::string& keyId) const;
    bool removeServer(const std::string& address) const;
    bool provideLocalClock(bool on) const;
    bool burst() const;
    bool reloadKeyFile() const;
    // Runs chronyc with `args`; true when it exited with status 0. Past the
    // end of the pass chronyc is not run, or stopped, and `args` noted.
    bool run(const std::vector<std::string>& args) const;

    ChronySettings settings;
    std::vector<std::string> peers;
    long long passEnd = 0;
    mutable std::vector<std::string> undone;
};
