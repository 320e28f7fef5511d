#include "director/CalibrationFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "kvpath/sysroot.h"

namespace director::detail {

namespace {

// The calibration files were always readable by everyone.
constexpr mode_t fileMode = 0644;

bool writeAll(int fd, std::string const& content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t const n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void syncDirectory(std::string const& file)
{
    std::string::size_type const slash = file.rfind('/');
    std::string const dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    int const fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The rename itself reaches the disk with the directory.
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool readCalibrationFile(std::string const& logicalPath, std::function<void(std::string const&, float)> const& onEntry,
                         std::function<void(std::string const&)> const& onOther)
{
    std::FILE* const file = std::fopen(kvpath::sysroot_path(logicalPath).c_str(), "re");
    if (file == nullptr) {
        return false;
    }
    char line[256];
    char key[256];
    float value = 0.0f;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::sscanf(line, "%255s %f", key, &value) == 2) {
            onEntry(key, value);
        } else {
            std::string text(line);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
                text.pop_back();
            }
            if (!text.empty()) {
                onOther(text);
            }
        }
    }
    std::fclose(file);
    return true;
}

bool writeFileAtomically(std::string const& logicalPath, std::string const& content)
{
    std::string const path = kvpath::sysroot_path(logicalPath);
    std::string temporary = path + ".XXXXXX";
    int const fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        jn::eventlog("Could not create a temporary file for {}: {}", logicalPath, std::strerror(errno));
        return false;
    }
    char const* step = nullptr;
    int error = 0;
    auto check = [&](bool ok, char const* what) {
        if (step == nullptr && !ok) {
            step = what;
            error = errno;
        }
    };
    check(::fchmod(fd, fileMode) == 0, "set the mode of");
    check(step != nullptr || writeAll(fd, content), "write");
    check(step != nullptr || ::fsync(fd) == 0, "flush");
    check(::close(fd) == 0, "close");
    check(step != nullptr || ::rename(temporary.c_str(), path.c_str()) == 0, "replace");
    if (step != nullptr) {
        jn::eventlog("Could not {} {}: {}", step, logicalPath, std::strerror(error));
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(path);
    return true;
}

} // namespace director::detail
