#include "board/sysroot_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvpath/sysroot.h"

namespace board {

void write_sysroot_file(const std::string& logical, const std::string& content)
{
    const std::string path = kvpath::sysroot_path(logical);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << content;
}

std::string read_sysroot_file(const std::string& logical)
{
    std::ifstream in(kvpath::sysroot_path(logical));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace board
