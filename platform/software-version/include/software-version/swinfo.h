// What software the camera runs: the version-control tag and the parsed
// version line of the active image, read once at start, and the texts made
// from them. Read from any thread afterwards without a lock.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

struct swinfo_version_data {
    char letters[16];
    int major;
    int minor;
    int maintenance;
    char build[32];
    char commit[41];
    char date[16];
    char time[16];
    char user[32];
    char full[128];
    char ua_version[256];
    bool test_build;
};

// Reads the revision and version files and checks the software identifier
// against product_regex; every failure is fatal.
void swinfo_read_config_file(const char* product_regex, const char* revision_path, const char* version_path);
// Parses one version line into record (null: only check); 1 when valid.
int swinfo_parse_version_string(struct swinfo_version_data* record, const char* line);
// Forgets what was read (for tests and a clean restart of the module).
void swinfo_reset(void);
// Logs the version text and the release date.
void swinfo_print(void);

const char* swinfo_get_version_text(void);
const char* swinfo_get_date(void);
const char* swinfo_get_vctag(void);
const char* swinfo_get_full_version(void);
const char* swinfo_get_ua_version(void);
const char* swinfo_get_username(void);
const char* swinfo_get_version_letters(void);
void swinfo_get_version_data(struct swinfo_version_data* dst);
const char* swinfo_get_swtype(void);
int swinfo_is_release(void);
int swinfo_get_version_serial_id(void);

#ifdef __cplusplus
}
#endif
