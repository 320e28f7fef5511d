#include "testsupport/sysroot_fixture.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {

TempSysroot::TempSysroot()
{
    if (const char* old = std::getenv("KV_SYSROOT")) {
        had_previous_ = true;
        previous_ = old;
    }
    setenv("KV_SYSROOT", root().c_str(), 1);
}

TempSysroot::~TempSysroot()
{
    if (had_previous_)
        setenv("KV_SYSROOT", previous_.c_str(), 1);
    else
        unsetenv("KV_SYSROOT");
}

std::string TempSysroot::path(std::string_view logical) const
{
    std::string p = root();
    if (logical.empty() || logical.front() != '/')
        p += '/';
    p += logical;
    return p;
}

void TempSysroot::write(std::string_view logical, std::string_view content, unsigned mode) const
{
    write_file(path(logical), std::string(content), mode);
}

void TempSysroot::mkdir(std::string_view logical) const
{
    fs::create_directories(path(logical));
}

bool TempSysroot::exists(std::string_view logical) const
{
    return testsupport::exists(path(logical));
}

std::string TempSysroot::read(std::string_view logical) const
{
    const std::string p = path(logical);
    if (access(p.c_str(), R_OK) != 0) {
        ADD_FAILURE() << "cannot read " << logical;
        return {};
    }
    return read_file(p);
}

} // namespace testsupport
