// A throw-away system root for one test: a fresh temporary directory that
// KV_SYSROOT points at while the object lives, with helpers to lay out and
// read the files a test needs by their logical paths.
#pragma once

#include <string>
#include <string_view>

#include "testsupport/temp_dir.h"

namespace testsupport {

class TempSysroot {
public:
    TempSysroot();
    ~TempSysroot();
    TempSysroot(const TempSysroot&) = delete;
    TempSysroot& operator=(const TempSysroot&) = delete;

    // The physical directory that stands for "/".
    const std::string& root() const { return dir_.path(); }
    // The physical path of a logical one ("/config/x" -> "<root>/config/x").
    std::string path(std::string_view logical) const;
    // Writes a file, creating its directories.
    void write(std::string_view logical, std::string_view content, unsigned mode = 0644) const;
    void mkdir(std::string_view logical) const;
    bool exists(std::string_view logical) const;
    // The file's whole content; fails the test when it cannot be read.
    std::string read(std::string_view logical) const;

private:
    TempDir dir_;
    std::string previous_;
    bool had_previous_ = false;
};

} // namespace testsupport
