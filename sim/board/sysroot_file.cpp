#include "board/sysroot_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvpath/sysroot.h"

namespace board {

namespace {

namespace fs = std::filesystem;

// Where the file really is lies in the system root. A test links a file of
// the root to a real attribute of the machine to read it through the
// drivers; the board writes only its own files.
bool inside_root(const std::string& path)
{
    const std::string root = kvpath::sysroot();
    if (root.empty())
        return true;
    std::error_code error;
    const fs::path target = fs::weakly_canonical(path, error);
    const fs::path base = fs::weakly_canonical(root, error);
    if (error)
        return false;
    const fs::path relative = target.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

void write_sysroot_file(const std::string& logical, const std::string& content)
{
    const std::string path = kvpath::sysroot_path(logical);
    fs::create_directories(fs::path(path).parent_path());
    if (!inside_root(path))
        return;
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
