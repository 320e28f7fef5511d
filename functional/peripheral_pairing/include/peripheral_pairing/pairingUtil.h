// Helpers under the pairing server: address records and conversions, the
// camera's own addresses, the poll slots, the internal API socket, trigger
// files and the paths of the pairing files.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include "peripheral_pairing/pairingTypes.h"

// Kinds of getFullPath.
enum {
    PAIRING_PATH_PERIPHERAL = 0, // configuration area, "peripheral/"
    PAIRING_PATH_TMP = 1,
    PAIRING_PATH_SYSCONFIG = 2, // configuration area, "sysconfig/"
    PAIRING_PATH_CONFIG = 3,
    PAIRING_PATH_TMP_PAIRING = 4, // tmp area, "peripheral_pairing/"
};

void addressBoxReset(addressBox* box);
int addressBoxSetAddressString(addressBox* box, const char* text);
int addressBoxSetAddressNet(addressBox* box, const struct sockaddr* address);
int addressBoxCompareAN(const addressBox* box, const struct sockaddr* address);
int addressBoxCompareAA(const addressBox* a, const addressBox* b);
int addressBoxCompareAS(const addressBox* box, const char* text);
int addressBoxGetIpv6LocalString(const addressBox* box, char* buffer, int size);
int addressBoxGetIpv6GlobalString(const addressBox* box, char* buffer, int size);
int addressBoxGetIpv4String(const addressBox* box, char* buffer, int size);
int addressBoxGetMacString(const addressBox* box, char* buffer, int size, char separator);
const char* addressBoxGetMac(const addressBox* box);
const char* addressBoxGetAllAdressesString(const addressBox* box, char* buffer, int size);
struct sockaddr* addressBoxGetAddress(addressBox* box, int kind);
int addressBoxGetAddressSize(int kind);
int addressBoxGotaddressType(const addressBox* box, int kind);
int addressBoxGotAddress(const addressBox* box);
int addressBoxGetScopeId(const addressBox* box);
void addressBoxUpdateCurrentInterface(addressBox* box);
void addressBoxSetPortNumber(addressBox* box, unsigned short port);
void addressBoxCopy(const addressBox* source, addressBox* destination);
int addressTypeGetDomain(int kind);
int addressBoxWriteAddress(const addressBox* box, int fd);
// Rewrites the peer file at `path` whole with the address of `box`, or
// "[unpaired]" for none; 1 on success.
int writePeerAddressFile(const char* path, const addressBox* box);
int addressBoxReadAddress(addressBox* box, int fd, long* offset);
void addressBoxEventlog(const addressBox* box, const char* label, int kind);

int mac2Ipv6SS(const char* mac, char* buffer, int size);
void ipv62macNS(const unsigned char* address, char* buffer, int size, char separator);
int ipv62macSS(const char* text, char* buffer, int size, char separator);
int ipv6N2S(const struct sockaddr_in6* address, char* buffer, int size);
int ipv4N2S(const struct sockaddr_in* address, char* buffer, int size);
int isIpv6EqualNN(const struct sockaddr_in6* a, const struct sockaddr_in6* b);
int isIpv4EqualNN(const struct sockaddr_in* a, const struct sockaddr_in* b);
int isIpv6LinkLocal(const struct sockaddr_in6* address);
int getScopeId(const char* nameOrNumber);

int updateIpAddresses(pairingCommon* common);
void updatePeerAddress(pairingInstance* instance, const char* text);

int pollfdGetFreeIndex(pairingCommon* common);
void pollfdFreeIndex(struct pollfd* slots, int* index);
int getInternalSocket(struct sockaddr_un* address, socklen_t* size, int statusFlags, const char* name);
int openInternalSocket(pairingCommon* common, const char* name, int slot);
void closeInternalSocket(struct pollfd* slots, int slot);
int pollForSocket(pairingCommon* common, int listeningSlot, int targetSlot);
void rejectSocket(struct pollfd* slots, int slot);

// Logical path (without system root) in one static buffer.
const char* getFullPath(const char* name, int kind);
// Rewrites a trigger file (logical path) whole; 0 when it cannot be created.
int writeTriggerFile(const char* path, const char* key, const char* value, const char* key2, const char* value2);
int readOneLine(int fd, char* buffer, int size, long* offset);
void removeFile(const char* path);
void makeDirectory(const char* path, unsigned mode);
// Opens a logical path below the system root.
int pairingOpen(const char* path, int flags, unsigned mode);
