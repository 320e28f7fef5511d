#include "director/CalibrationFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "kvpath/regular_file.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"

namespace director::detail {

namespace {

// The calibration files were always readable by everyone.
constexpr mode_t fileMode = 0644;
// A few lines per camera; anything near this size is not a calibration file.
constexpr std::size_t maxFileSize = 64 * 1024;
constexpr std::size_t pieceSize = 255;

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
    std::optional<std::string> const content = kvpath::read_regular_file(logicalPath, maxFileSize);
    if (!content) {
        return false;
    }
    std::string_view rest(*content);
    char key[256];
    float value = 0.0f;
    while (!rest.empty()) {
        // Pieces as fgets gave them from a 256-byte buffer: up to and with
        // the newline, at most 255 characters.
        std::size_t const newline = rest.find('\n');
        std::size_t const length = std::min(newline == std::string_view::npos ? rest.size() : newline + 1, pieceSize);
        std::string const line(rest.substr(0, length));
        rest.remove_prefix(length);
        if (std::sscanf(line.c_str(), "%255s %f", key, &value) == 2) {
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
    return true;
}

bool writeFileAtomically(std::string const& logicalPath, std::string const& content)
{
    int const error = kvpath_replace_file(logicalPath.c_str(), content.data(), content.size(), fileMode);
    if (error != 0) {
        jn::eventlog("Could not write {}: {}", logicalPath, std::strerror(error));
        return false;
    }
    syncDirectory(kvpath::sysroot_path(logicalPath));
    return true;
}

} // namespace director::detail
