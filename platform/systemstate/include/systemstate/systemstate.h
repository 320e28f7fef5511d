// The system state: how far the program has come, published in a state
// directory as a status file ("system-status", one word) and two links
// (system-ready, system-appready) for other programs to read.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creates the directory if needed, drops the ready links of a previous run
// and writes BOOTING. Every failure is fatal.
void systemstate_init(const char* dirname);
// Forgets the directory; the files stay.
void systemstate_fini(void);
bool systemstate_is_inited(void);
// The system is up: READY and the system-ready link (once).
void systemstate_ready(void);
// The application is up: APPREADY and the system-appready link once the
// system is ready too.
void systemstate_appready(void);
void systemstate_reboot(void);
void systemstate_error(void);

#ifdef __cplusplus
}
#endif
