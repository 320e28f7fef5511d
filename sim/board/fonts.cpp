/*
 * Places a symbolic link to STAND_IN at the camera font's sysroot path, first removing an old
 * entry because create_symlink fails on an existing name.
 */
#include "board/fonts.h"

#include <filesystem>

#include "kvpath/sysroot.h"

namespace board {

Fonts::Fonts()
{
    namespace fs = std::filesystem;
    const fs::path link = kvpath::sysroot_path(CAMERA_FONT);
    fs::create_directories(link.parent_path());
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(STAND_IN, link);
}

} // namespace board
