#include "tumbel_sim/uio_window.h"

#include <cstdio>

#include "board/sysroot_file.h"

namespace tumbel_sim {

namespace {
std::string uio_path(int n, const char* rest)
{
    return "/sys/class/uio/uio" + std::to_string(n) + rest;
}
} // namespace

void describe_uio(int n, const std::string& name, uint32_t size)
{
    char hex[16];
    snprintf(hex, sizeof hex, "0x%x\n", size);
    board::write_sysroot_file(uio_path(n, "/name"), name + "\n");
    board::write_sysroot_file(uio_path(n, "/version"), "0.1\n");
    board::write_sysroot_file(uio_path(n, "/maps/map0/size"), hex);
    board::write_sysroot_file(uio_path(n, "/maps/map0/offset"), "0x0\n");
}

UioWindow::UioWindow(int number) : file_("/dev/uio" + std::to_string(number), SIZE)
{
    describe_uio(number, NAME, SIZE);
    clear();
    region_ = file_.map(0, SIZE);
}

void UioWindow::clear()
{
    file_.zero(0, SIZE);
}

} // namespace tumbel_sim
