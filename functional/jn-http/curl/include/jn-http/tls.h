// Hooks for custom TLS verification. The camera provides none: each one
// reports a programming error and ends the program.
#pragma once

#include <curl/curl.h>

#include "jn-http/http.h"

struct jn::http::tls {
    static CURLcode setupVerifierCallback(CURL* curl, void* tls_context, void* user_data);
    static CURLcode configurePartialChain(CURL* curl, void* tls_context, void* user_data);
    static CURLcode setupSSLCTXCallback(CURL* curl, void* tls_context, void* user_data);
};
