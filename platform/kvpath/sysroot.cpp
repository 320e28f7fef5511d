#include "kvpath/sysroot.h"

#include <cstdlib>
#include <cstring>

namespace {

bool is_proc(std::string_view path)
{
    return path == "/proc" || path.starts_with("/proc/");
}

std::string_view root_view()
{
    const char* value = std::getenv("KV_SYSROOT");
    if (!value)
        return {};
    std::string_view root(value);
    while (!root.empty() && root.back() == '/')
        root.remove_suffix(1);
    return root;
}

} // namespace

extern "C" {

const char* kvpath_sysroot(void)
{
    // The environment string itself stays valid; only a trailing "/" would
    // differ, and callers join with "/" anyway, so trim it into a
    // thread-local copy.
    thread_local std::string copy;
    copy = std::string(root_view());
    return copy.c_str();
}

int kvpath_sysroot_path(char* dst, size_t dst_len, const char* logical)
{
    std::string path = kvpath::sysroot_path(logical);
    if (path.size() + 1 > dst_len)
        return 0;
    std::memcpy(dst, path.c_str(), path.size() + 1);
    return 1;
}

} // extern "C"

namespace kvpath {

std::string sysroot()
{
    return std::string(root_view());
}

std::string sysroot_path(std::string_view logical)
{
    if (logical.empty() || logical.front() != '/' || is_proc(logical))
        return std::string(logical);
    std::string path(root_view());
    path += logical;
    return path;
}

} // namespace kvpath
