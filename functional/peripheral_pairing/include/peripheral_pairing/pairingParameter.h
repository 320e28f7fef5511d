// Named text values exchanged with the paired peer: the camera's own
// ("link:") values and the peer's ("endp:") values.
#pragma once

#include "peripheral_pairing/pairingTypes.h"

void parameterInit(pairingInstance* instance);
parameterEntry* parameterAdd(pairingInstance* instance, bool local, const char* name, char* buffer, int length);
parameterEntry* parameterAddLocal(pairingInstance* instance, const char* name, char* buffer, int length);
parameterEntry* parameterAddRemote(pairingInstance* instance, const char* name, char* buffer, int length);
parameterEntry* parameterAddLocalCopy(pairingInstance* instance, const char* name, const char* text, int length);
void parameterRegisterSetCallback(pairingInstance* instance, const char* name,
                                  void (*callback)(pairingInstance*, const char*));
void parameterRegisterGetCallback(pairingInstance* instance, const char* name,
                                  const char* (*callback)(pairingInstance*, parameterEntry*));
int parameterSetString(pairingInstance* instance, const char* name, const char* value, bool provide);
int parameterSetInteger(pairingInstance* instance, const char* name, int value, bool provide);
// Parses "x:name=value" (cut up in place); the name found goes to *name.
int parameterSet(pairingInstance* instance, char* wireText, bool fromLocal, const char** name);
char* parameterGetName(char* wireText);
void parameterProvide_(pairingInstance* instance, parameterEntry* entry);
void parameterProvide(pairingInstance* instance, const char* name);
void parametersProvideInstance(pairingInstance* instance);
void parameterProvideGroup(pairingInstance* instance, const char* prefix);
void parameterProvideGroupAll(pairingCommon* common, const char* prefix);
void parametersRequestInstance(pairingInstance* instance);
void parameterRequest(pairingInstance* instance, const char* name);
void parameterSend(pairingInstance* instance, const char* name);
void parameterRemoveAll(pairingInstance* instance);
void updateClientAddress(pairingInstance* instance, const char* value);
parameterEntry* parameterFind(pairingInstance* instance, const char* name);
// Registers this system's parameters and sets the camera's values.
void parameterRegisterAll(pairingInstance* instance);
void updateIpAddressesPoll(void* common);
