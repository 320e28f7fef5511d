// The package tests' names for the shared test support: temporary
// directories, whole-file helpers and the child-process runner.
#pragma once

#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"

namespace pkgtest {

using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::tree;
using testsupport::write_file;

using progrun::bin;
using progrun::fed_by;
using progrun::openssl;
using progrun::RunOptions;
using progrun::RunResult;
using progrun::stdin_from;
using progrun::with_env;

inline RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {})
{
    return progrun::run_with(argv, options);
}

} // namespace pkgtest
