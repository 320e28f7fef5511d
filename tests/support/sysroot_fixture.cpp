#include "testsupport/sysroot_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {

TempSysroot::TempSysroot()
{
    std::string pattern = (fs::temp_directory_path() / "kvroot.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
    if (const char* old = std::getenv("KV_SYSROOT")) {
        had_previous_ = true;
        previous_ = old;
    }
    setenv("KV_SYSROOT", root_.c_str(), 1);
}

TempSysroot::~TempSysroot()
{
    if (had_previous_)
        setenv("KV_SYSROOT", previous_.c_str(), 1);
    else
        unsetenv("KV_SYSROOT");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string TempSysroot::path(std::string_view logical) const
{
    std::string p = root_;
    if (logical.empty() || logical.front() != '/')
        p += '/';
    p += logical;
    return p;
}

void TempSysroot::write(std::string_view logical, std::string_view content, unsigned mode) const
{
    fs::path p = path(logical);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    ::chmod(p.c_str(), mode);
}

void TempSysroot::mkdir(std::string_view logical) const
{
    fs::create_directories(path(logical));
}

bool TempSysroot::exists(std::string_view logical) const
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path(logical), ec));
}

std::string TempSysroot::read(std::string_view logical) const
{
    std::ifstream in(path(logical), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << logical;
        return {};
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace testsupport
