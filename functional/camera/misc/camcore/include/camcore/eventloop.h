// The body of the application between start-up and teardown.
#pragma once

#include <functional>

#include <openssl/types.h>

// Builds the application object, runs the reactor until the shutdown eventfd
// becomes readable and destroys everything again. `stop_console` runs once
// the loop has ended and before any service is destroyed, so that no console
// session still reaches a service that is going away. The TLS context stays
// the caller's.
void eventloop(int shutdown_fd, SSL_CTX* tls_context, const std::function<void()>& stop_console);
