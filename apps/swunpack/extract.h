// The extract command of swunpack and the pieces its header command shares.
#pragma once

#include <cstddef>

#include "pkglib/pkg2.h"

namespace swunpack {

class PendingFile;
class Stage;

constexpr int max_skipfiles = 32;

struct ExtractSettings {
    const char* prefix = "./";
    bool verbose = false;
    bool no_signaturecheck = false;
    const char* versionfile = nullptr;
    const char* headerfile = nullptr;
    bool do_target_check = true;
    bool allow_test = false;
    const char* required_version_file = nullptr;
    const char* keydir = nullptr;
    const char* const* skipfiles = nullptr; // null-terminated; null: every file
};

bool extractPkgFile(int* ref, const ExtractSettings& settings, pkg_instance* instance);
bool extractPkgInit(int* ref, pkg_instance* instance);
// Reads the header; with `headerfile` the copy goes to `copy`, which the
// caller commits once the header copy may appear.
bool extractPkgHeader(pkg_instance* instance, const char* headerfile, bool verbose, PendingFile* copy);
// The version text into `version`; with `versionfile` the text goes to
// `out`, which the caller commits.
bool extractPkgVersion(pkg_instance* instance, char* version, size_t verlen, const char* versionfile, PendingFile* out);
bool extractNextFile(pkg_instance* instance, pkgFileRecord* record, Stage& stage, const char* prefix, bool verbose);
bool checkTarget(pkg_instance* instance);

} // namespace swunpack
