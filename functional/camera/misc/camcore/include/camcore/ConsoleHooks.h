// What the console's image and hardware commands reach of the application:
// the session's roles, the status bar and the noise filters.
#pragma once

// Once at start-up, before the console server accepts a connection.
void camcore_install_console_hooks();
