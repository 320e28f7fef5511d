#include "peripheral_pairing/pairingParameter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "peripheral_pairing/pairingCrypto.h"
#include "peripheral_pairing/pairingEnvironment.h"
#include "peripheral_pairing/pairingLog.h"
#include "peripheral_pairing/pairingMessage.h"
#include "peripheral_pairing/pairingProduct.h"
#include "peripheral_pairing/pairingUtil.h"

namespace {

bool conversing(const pairingInstance* instance)
{
    return instance->paired && instance->inConversation;
}

void sendValue(pairingInstance* instance, const char* name, const char* value)
{
    char wire[PAIRING_MAX_MESSAGE];
    const int n = std::snprintf(wire, sizeof wire - 1, "1:%s=%s", name, value);
    if (n <= 0)
        return;
    const int length = n < static_cast<int>(sizeof wire) - 1 ? n : static_cast<int>(sizeof wire) - 2;
    wire[length] = '\0';
    sendPeripheralMessage(instance, PAIRING_PARAMETER_STRING, wire, length + 1);
}

} // namespace

void parameterInit(pairingInstance* instance)
{
    instance->parameters = nullptr;
}

parameterEntry* parameterFind(pairingInstance* instance, const char* name)
{
    for (parameterEntry* entry = instance->parameters; entry; entry = entry->next)
        if (std::strcmp(entry->name, name) == 0)
            return entry;
    return nullptr;
}

parameterEntry* parameterAdd(pairingInstance* instance, bool local, const char* name, char* buffer, int length)
{
    if (parameterFind(instance, name))
        return nullptr;
    auto* entry = new (std::nothrow) parameterEntry{};
    if (!entry)
        return nullptr;
    entry->name = strdup(name);
    if (!entry->name) {
        delete entry;
        return nullptr;
    }
    entry->buffer = buffer;
    entry->length = length;
    entry->local = local;
    entry->next = instance->parameters;
    instance->parameters = entry;
    return entry;
}

parameterEntry* parameterAddLocal(pairingInstance* instance, const char* name, char* buffer, int length)
{
    return parameterAdd(instance, true, name, buffer, length);
}

parameterEntry* parameterAddRemote(pairingInstance* instance, const char* name, char* buffer, int length)
{
    return parameterAdd(instance, false, name, buffer, length);
}

parameterEntry* parameterAddLocalCopy(pairingInstance* instance, const char* name, const char* text, int length)
{
    if (length <= 0)
        return nullptr;
    auto* copy = static_cast<char*>(std::calloc(static_cast<size_t>(length), 1));
    if (!copy)
        return nullptr;
    std::snprintf(copy, static_cast<size_t>(length), "%s", text ? text : "");
    parameterEntry* entry = parameterAdd(instance, true, name, copy, length);
    if (!entry) {
        std::free(copy);
        return nullptr;
    }
    entry->owned = true;
    return entry;
}

void parameterRegisterSetCallback(pairingInstance* instance, const char* name,
                                  void (*callback)(pairingInstance*, const char*))
{
    if (parameterEntry* entry = parameterFind(instance, name))
        entry->setCallback = callback;
}

void parameterRegisterGetCallback(pairingInstance* instance, const char* name,
                                  const char* (*callback)(pairingInstance*, parameterEntry*))
{
    if (parameterEntry* entry = parameterFind(instance, name))
        entry->getCallback = callback;
}

int parameterSetString(pairingInstance* instance, const char* name, const char* value, bool provide)
{
    parameterEntry* entry = parameterFind(instance, name);
    if (!entry || !entry->buffer || entry->length <= 0)
        return 0;
    int changed;
    if (!value) {
        changed = entry->buffer[0] != '\0';
        entry->buffer[0] = '\0';
    } else {
        // Compares as text, so neither side is read past its end.
        const size_t keep = static_cast<size_t>(entry->length - 1);
        changed = std::strncmp(entry->buffer, value, keep) != 0;
        std::strncpy(entry->buffer, value, keep);
    }
    entry->buffer[entry->length - 1] = '\0';
    if (provide)
        parameterProvide_(instance, entry);
    return changed;
}

int parameterSetInteger(pairingInstance* instance, const char* name, int value, bool provide)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return parameterSetString(instance, name, text, provide);
}

char* parameterGetName(char* wireText)
{
    if (!wireText)
        return nullptr;
    char* colon = std::strchr(wireText, ':');
    if (!colon)
        return nullptr;
    char* name = colon + 1;
    char* equals = std::strchr(name, '=');
    if (equals)
        *equals = '\0';
    return *name ? name : nullptr;
}

int parameterSet(pairingInstance* instance, char* wireText, bool fromLocal, const char** name)
{
    if (!wireText)
        return 0;
    char* colon = std::strchr(wireText, ':');
    if (!colon)
        return 0;
    char* key = colon + 1;
    char* value = nullptr;
    if (char* equals = std::strchr(key, '=')) {
        *equals = '\0';
        value = equals + 1;
        if (char* second = std::strchr(value, '='))
            *second = '\0';
    }
    if (!*key)
        return 0;
    parameterEntry* entry = parameterFind(instance, key);
    if (!entry)
        return 0;
    if (name)
        *name = entry->name;
    if (fromLocal)
        return parameterSetString(instance, entry->name, value, true);
    if (entry->setCallback) {
        if (!entry->buffer)
            return 0;
        entry->setCallback(instance, value ? value : "");
    }
    return parameterSetString(instance, entry->name, value, false);
}

void parameterProvide_(pairingInstance* instance, parameterEntry* entry)
{
    if (!entry->local || !conversing(instance))
        return;
    const char* value = entry->getCallback ? entry->getCallback(instance, entry) : entry->buffer;
    if (value)
        sendValue(instance, entry->name, value);
}

void parameterProvide(pairingInstance* instance, const char* name)
{
    if (!conversing(instance))
        return;
    if (parameterEntry* entry = parameterFind(instance, name))
        parameterProvide_(instance, entry);
}

void parametersProvideInstance(pairingInstance* instance)
{
    for (parameterEntry* entry = instance->parameters; entry; entry = entry->next)
        parameterProvide_(instance, entry);
}

void parameterProvideGroup(pairingInstance* instance, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    for (parameterEntry* entry = instance->parameters; entry; entry = entry->next)
        if (std::strncmp(entry->name, prefix, n) == 0)
            parameterProvide_(instance, entry);
}

void parameterProvideGroupAll(pairingCommon* common, const char* prefix)
{
    for (pairingInstance* instance = common->instances; instance; instance = instance->next)
        parameterProvideGroup(instance, prefix);
}

void parameterRequest(pairingInstance* instance, const char* name)
{
    if (!conversing(instance))
        return;
    sendPeripheralMessage(instance, PAIRING_PARAMETER_STRING_REQUEST, name, static_cast<int>(std::strlen(name)) + 1);
}

void parametersRequestInstance(pairingInstance* instance)
{
    if (!conversing(instance))
        return;
    for (parameterEntry* entry = instance->parameters; entry; entry = entry->next)
        if (!entry->local)
            parameterRequest(instance, entry->name);
}

void parameterSend(pairingInstance* instance, const char* name)
{
    if (!conversing(instance) || !name)
        return;
    parameterEntry* entry = parameterFind(instance, name);
    if (!entry || !entry->local)
        return;
    const char* value =
        entry->buffer ? entry->buffer : (entry->getCallback ? entry->getCallback(instance, entry) : nullptr);
    if (value)
        sendValue(instance, entry->name, value);
}

void parameterRemoveAll(pairingInstance* instance)
{
    while (parameterEntry* entry = instance->parameters) {
        instance->parameters = entry->next;
        std::free(entry->name);
        if (entry->owned)
            std::free(entry->buffer);
        delete entry;
    }
}

void updateClientAddress(pairingInstance* instance, const char* value)
{
    updatePeerAddress(instance, value);
    peripheralSpecificUpdateClientAddress(instance);
}

void parameterRegisterAll(pairingInstance* instance)
{
    clientAddressTexts& peer = instance->common->clientAddresses;
    parameterAddLocal(instance, "link:swver", instance->swver, sizeof instance->swver);
    parameterAddLocal(instance, "link:hwver", instance->hwver, sizeof instance->hwver);
    parameterAddLocal(instance, "link:hwSerialNo", instance->hwSerialNo, sizeof instance->hwSerialNo);
    parameterAddLocal(instance, "link:ipv4:address", instance->linkIpv4, sizeof instance->linkIpv4);
    parameterAddLocal(instance, "link:ipv6:address:global", instance->linkIpv6Global, sizeof instance->linkIpv6Global);
    parameterAddLocal(instance, "link:ipv6:address:local", instance->linkIpv6Local, sizeof instance->linkIpv6Local);
    parameterAddRemote(instance, "endp:ipv4:address", peer.ipv4, sizeof peer.ipv4);
    parameterAddRemote(instance, "endp:ipv6:address:global", peer.ipv6Global, sizeof peer.ipv6Global);
    parameterAddRemote(instance, "endp:ipv6:address:local", peer.ipv6Local, sizeof peer.ipv6Local);
    parameterAddRemote(instance, "endp:iscrypto", nullptr, 0);
    parameterRegisterSetCallback(instance, "endp:ipv4:address", updateClientAddress);
    parameterRegisterSetCallback(instance, "endp:ipv6:address:global", updateClientAddress);
    parameterRegisterSetCallback(instance, "endp:ipv6:address:local", updateClientAddress);

    parameterSetString(instance, "link:ipv4:address", nullptr, false);
    parameterSetString(instance, "link:ipv6:address:global", nullptr, false);
    char local[46] = "";
    pairingOwnLinkLocalText(local, sizeof local);
    parameterSetString(instance, "link:ipv6:address:local", local, false);
    parameterSetString(instance, "link:swver", peripheralSpecificGetSwVer(), false);
    parameterSetString(instance, "link:hwver", peripheralSpecificGetHwVer(), false);
    parameterSetString(instance, "link:hwSerialNo", peripheralSpecificGetSerialNumber(), false);
    peripheralSpecificAddParameters(instance);
}

void updateIpAddressesPoll(void* argument)
{
    auto* common = static_cast<pairingCommon*>(argument);
    if (!updateIpAddresses(common))
        return;
    char local[46] = "", global[46] = "", ipv4[16] = "";
    addressBoxGetIpv6LocalString(&common->ownAddresses, local, sizeof local);
    addressBoxGetIpv6GlobalString(&common->ownAddresses, global, sizeof global);
    addressBoxGetIpv4String(&common->ownAddresses, ipv4, sizeof ipv4);
    for (pairingInstance* instance = common->instances; instance; instance = instance->next) {
        std::snprintf(instance->linkIpv6Local, sizeof instance->linkIpv6Local, "%s", local);
        std::snprintf(instance->linkIpv6Global, sizeof instance->linkIpv6Global, "%s", global);
        std::snprintf(instance->linkIpv4, 16, "%s", ipv4);
    }
    parameterProvideGroupAll(common, "link:ipv");
    peripheralSpecificUpdateLocalIpAddress(common, local);
    for (pairingInstance* instance = common->instances; instance; instance = instance->next) {
        peripheralSpecificUpdateEthernetLinkStatus(instance);
        pushInfoChannelUpdate(instance);
    }
}
