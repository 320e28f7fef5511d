// The second board's sysfs GPIO: "/sys/class/gpio" with its export and
// unexport files and one directory per exported line. Seam: a device-
// operations backend for the GPIO module; writes to export and unexport
// take effect at once, as the kernel's do; the other files are plain files
// under the system root.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "board/model.h"
#include "devops/devops.h"

namespace tumbel_sim {

class SysfsGpio : public board::Model {
public:
    static constexpr const char* DIRECTORY = "/sys/class/gpio";

    SysfsGpio();
    void step(board::SimTime) override {}

    const kv_devops* ops() const { return &ops_; }
    // Exports a line as the kernel would on a write of its number.
    void export_line(int gpio, const std::string& value = "0");
    void unexport_line(int gpio);
    bool exported(int gpio) const;
    // The value file's content without its line end; "" when not exported.
    std::string value(int gpio) const;
    std::string direction(int gpio) const;

private:
    static int open(void* ctx, const char* path, int flags);
    static int close(void* ctx, int fd);
    static ssize_t write(void* ctx, int fd, const void* buffer, size_t length);

    kv_devops ops_;
    std::mutex lock_;
    std::map<int, std::string> paths_; // descriptor -> logical path
};

} // namespace tumbel_sim
