// swcheck: checks a package, or a tree extracted from one, against the
// package's file table, digest and signature without extracting anything.
#pragma once

#include <sys/types.h>

namespace swcheck {

struct verify_info {
    const char* headerfile = nullptr;
    const char* signpath = nullptr;
    bool accept_test_certificate = true;
    bool full_pkg_file = false;
    const char* keydir = nullptr;
    bool disable_default_keys = false;
    off_t offset = 0;
    bool do_target_check = false;
};

enum verify_result {
    pkg_success = 0,
    pkg_error = 1,
    pkg_signature_error = 2,
    pkg_header_error = 3,
    pkg_init_error = 4,
    pkg_file_error = 5,
    pkg_cwd_error = 6,
    pkg_signature_lookup_error = 7,
    pkg_target_error = 8,
};

verify_result pkg_verify(const verify_info& info);
int pkg_checksum(const char* path);
int swcheck_main(int argc, char** argv);

} // namespace swcheck
