// The peripheral pairing server: pairs the camera with its codec over TCP
// and hands the TLS server context of the codec link to the application.
#pragma once

#include <openssl/types.h>

struct clientAddressTexts;

// Starts the server task once per process.
void peripheral_pairing_server_start(void);
// Blocks until the server has finished its start-up. Returns the codec
// link's TLS server context (the caller owns it), or null when the start-up
// failed and there is none: the caller must not go on without it.
SSL_CTX* peripheral_pairing_wait_for_crypto_ready(void);
void peripheral_pairing_set_disconnect_func(void (*callback)(void* context), void* context);
void peripheral_pairing_set_status_func(void (*callback)(clientAddressTexts* addresses));
int peripheral_pairing_is_paired(void);
const char* peripheral_pairing_get_paired_ip(void);
// A listener told of every change of the paired state.
void peripheral_pairing_register_status_listener(void (*listener)(void* context, bool paired, bool previous),
                                                 void* context);
