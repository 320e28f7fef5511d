/*
 * Holds the process-wide privacy mode and the secrets hook in plain variables without a lock, so
 * set both before other threads log.
 */
#include "logging/pii.h"

int pii_logging_mode = 1;

namespace {

void nop_secrets(const std::string&, std::experimental::source_location) {}

// The do-nothing default keeps the call in store_secret valid before init and after reset; calling
// an empty std::function would throw.
pii_secrets::hook_type send_secret_to_storage = nop_secrets;

} // namespace

namespace pii {

const std::string replacement_string = "<Removed since pii logging is not allowed>";

void mode(Mode m)
{
    pii_logging_mode = static_cast<int>(m);
}

int mode()
{
    return pii_logging_mode;
}

void resetMode()
{
    pii_logging_mode = 1;
}

} // namespace pii

namespace pii_secrets {

void init(const hook_type& hook)
{
    send_secret_to_storage = hook;
}

void reset()
{
    send_secret_to_storage = nop_secrets;
}

void store_secret(const std::string& secret, std::experimental::source_location where)
{
    if (secret.size() >= 5)
        send_secret_to_storage(secret, where);
}

} // namespace pii_secrets
