// What the pairing server asks of the platform: the network interface it
// serves, the camera's identity and the clock. The defaults read the running
// system; tests and the simulator install their own table.
#pragma once

#include <ctime>

struct pairingEnvironment {
    unsigned short port;       // TCP port of the pairing service (13491)
    const char* apiSocketName; // abstract name of the internal API socket
    // Name of the interface the camera serves (eth0).
    const char* (*defaultInterface)(void);
    // Name of the interface currently in use.
    const char* (*currentInterface)(void);
    // Index of the current interface, used as IPv6 scope id; 0 when none.
    unsigned (*currentScopeId)(void);
    // MAC address of an interface as "%02X:..:%02X"; 0 when unknown.
    int (*macString)(const char* interfaceName, char* buffer, unsigned size);
    // 1 while the Ethernet link is up.
    int (*ethernetLinkUp)(void);
    // Version text of the running software.
    const char* (*softwareVersion)(void);
    // Monotonic time.
    void (*now)(struct timespec* out);
};

// The table in use; never null.
const pairingEnvironment* pairingEnvironmentGet(void);
// Installs `environment` (kept by pointer, it must outlive the server); null
// restores the defaults.
void pairingEnvironmentSet(const pairingEnvironment* environment);
// The defaults, for tables that change only a few entries.
const pairingEnvironment* pairingEnvironmentDefault(void);

// First line of a file below the run area ("hwconfig/target"), trailing
// white space removed; empty with "File is missing: %s" or "Failed to read
// file: %s" logged when it cannot be read.
void pairingConfigReadLine(const char* relative, char* buffer, unsigned size);
