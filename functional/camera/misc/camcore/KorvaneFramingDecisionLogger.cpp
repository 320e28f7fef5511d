#include "camcore/KorvaneFramingDecisionLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace {

bool is_enabled()
{
    const int fd = kvpath_open_regular(KorvaneFramingDecisionLogger::MARKER, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Local time, whole seconds; UTC when the local zone cannot be had.
std::string timestamp_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (!localtime_r(&now, &parts))
        gmtime_r(&now, &parts);
    char text[32];
    if (std::strftime(text, sizeof text, "%F %T", &parts) == 0)
        return "";
    return text;
}

bool write_all(int fd, std::string const& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string entry_name(int n, const char* suffix)
{
    return fmt::format("{:04}.{}", n, suffix);
}

} // namespace

KorvaneFramingDecisionLogger::KorvaneFramingDecisionLogger(director::Director& director,
                                                           KorvaneDetectorParameters& detector)
    : director_(director), detector_(detector)
{
    if (!is_enabled())
        return;
    mkdir(kvpath::sysroot_path(DIRECTORY).c_str(), 0775);
    director_.set_framing_decision_listener(this);
}

KorvaneFramingDecisionLogger::~KorvaneFramingDecisionLogger()
{
    director_.set_framing_decision_listener(nullptr);
}

std::string KorvaneFramingDecisionLogger::decisionRecord(director::Framing const& framing, std::string const& timestamp)
{
    std::string record = "{\n";
    record += "\"type\": \"" + framing.getFramingTypeAsString() + "\",\n";
    record += "\"timestamp\": \"" + timestamp + "\",\n";
    bool first = true;
    for (auto const& [key, value] : framing.getDecisionData()) {
        if (!first)
            record += ",\n";
        first = false;
        record += "\"" + key + "\": " + value;
    }
    record += "\n}\n";
    return record;
}

void KorvaneFramingDecisionLogger::onFramingDecision(director::Framing const& framing)
{
    const int n = counter_;
    detector_.sendParameter("snapshot", fmt::format("{}/{}", DIRECTORY, entry_name(n, "jpg")));

    // Everyone may write to /tmp: a link planted under the directory's name
    // or an entry's name must not redirect what the camera writes or
    // removes.
    int dir = open(kvpath::sysroot_path(DIRECTORY).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat owner {};
    if (dir >= 0 && (fstat(dir, &owner) != 0 || owner.st_uid != geteuid())) {
        close(dir);
        dir = -1;
    }
    if (dir >= 0) {
        const int fd =
            openat(dir, entry_name(n, "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // An entry of an earlier run keeps its mode otherwise.
            fchmod(fd, 0600);
            write_all(fd, decisionRecord(framing, timestamp_now()));
            close(fd);
        }
        if (n >= KEPT) {
            unlinkat(dir, entry_name(n - KEPT, "jpg").c_str(), 0);
            unlinkat(dir, entry_name(n - KEPT, "log").c_str(), 0);
        }
        close(dir);
    }
    counter_ = n + 1;
}
