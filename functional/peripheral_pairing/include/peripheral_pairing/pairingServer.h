// The pairing server's loop and its reactions, for the task and for tests
// that drive it cycle by cycle.
#pragma once

#include "peripheral_pairing/pairingTypes.h"

int peripheral_pairing_server_init(pairingCommon* common, pairingInstance* instance);
void peripheral_pairing_server_one_poll(pairingCommon* common, pairingInstance* instance);
// poll() with an upper bound, for tests that must not wait for a long
// timed action.
void peripheral_pairing_server_one_poll_bounded(pairingCommon* common, pairingInstance* instance, int maxWaitMs);
void peripheral_pairing_server_cleanup(pairingCommon* common, pairingInstance* instance);
void handleInternalMessage(pairingInstance* instance);
void handleMessage(pairingInstance* instance, int type, char* payload, int length);
void endPairing(pairingInstance* instance);
void closeClientConnection(pairingInstance* instance);
void endInstanceConnections(pairingInstance* instance);
void handleStartEncryption(pairingInstance* instance);
void encryptAndStartConversation(void* instance);
void pingPoll(void* instance);
void peripheral_pairing_on_crypto_ready(X509* certificate, EVP_PKEY* key);
