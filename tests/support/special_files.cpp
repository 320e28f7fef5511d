#include "testsupport/special_files.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>

#include <sys/stat.h>

#include "testsupport/progrun.h"

namespace fs = std::filesystem;

namespace testsupport {

void make_fifo(const TempSysroot& root, std::string_view logical)
{
    const fs::path path = root.path(logical);
    fs::create_directories(path.parent_path());
    if (mkfifo(path.c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo failed: " + path.string());
}

void make_symlink(const TempSysroot& root, std::string_view logical, const std::string& target)
{
    const fs::path path = root.path(logical);
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
}

RealAttributeLink::RealAttributeLink(const TempSysroot& root, std::string_view logical) : path_(root.path(logical))
{
    fs::create_directories(fs::path(path_).parent_path());
    fs::remove(path_);
    fs::create_symlink(REAL_ATTRIBUTE, path_);
}

RealAttributeLink::~RealAttributeLink()
{
    std::error_code ignored;
    fs::remove(path_, ignored);
}

std::string RealAttributeLink::value() const
{
    std::ifstream in(path_);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<progrun::Result> result_unless_stuck(const std::function<int()>& body, std::chrono::seconds deadline)
{
    progrun::Child child(body, progrun::Options{});
    // Read before the waiting thread reaps the child and forgets its id.
    const pid_t pid = child.pid();
    std::future<progrun::Result> ended = std::async(std::launch::async, [&child] { return child.wait(); });
    const bool in_time = ended.wait_for(deadline) == std::future_status::ready;
    if (!in_time && pid > 0)
        kill(pid, SIGKILL);
    const progrun::Result result = ended.get();
    if (!in_time)
        return std::nullopt;
    return result;
}

} // namespace testsupport
