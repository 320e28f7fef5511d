/*
 * Measures the processor time of a process's threads, split into application and simulator by
 * thread name. A thread of its own calls sample about once a second, which reads the running
 * totals from the stat files under task_dir_, prints the shares since the last sample and notes
 * the totals when the camera first becomes ready. stop joins that thread before write_summary
 * reports the use since then; the join matters, as tasks_ has no lock.
 */
#include "camera_launcher/cpu_meter.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace camera_launcher {

namespace {

// The whole of a small file; empty when it cannot be read (a task that has
// just ended).
std::string read_small_file(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    std::string text;
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

} // namespace

void name_this_thread(const char* name)
{
    // Linux allows 15 characters and a terminator, and pthread_setname_np refuses longer names, so
    // the name is cut here. strncpy adds no terminator when it fills its count, hence the explicit
    // one.
    char kernel_name[16];
    std::strncpy(kernel_name, name, sizeof kernel_name - 1);
    kernel_name[sizeof kernel_name - 1] = '\0';
    pthread_setname_np(pthread_self(), kernel_name);
}

// The prefix is the sole mark of a simulator thread; one named otherwise is counted as
// application.
bool is_simulator_thread(std::string_view name)
{
    return name.starts_with("sim-");
}

// Leaves name and seconds untouched on failure. From "7 (a (b) c) S ..." the name is "a (b) c";
// with 250 and 50 ticks at 100 per second, seconds is 3.0.
bool parse_task_stat(std::string_view text, double ticks_per_second, std::string& name, double& seconds)
{
    // "tid (name) state ppid ...": the name may hold spaces and parentheses,
    // so it ends at the last ')'. utime and stime are the 14th and 15th
    // fields, the 12th and 13th after the name.
    const size_t open_paren = text.find('(');
    const size_t close_paren = text.rfind(')');
    if (open_paren == std::string_view::npos || close_paren == std::string_view::npos || close_paren < open_paren)
        return false;
    // Copied because strtoull needs terminated text, which a string_view does not promise.
    std::string rest(text.substr(close_paren + 1));
    const char* p = rest.c_str();
    unsigned long long ticks[2] = {0, 0};
    for (int field = 3; field <= 15; ++field) {
        while (*p == ' ')
            ++p;
        if (*p == '\0' || *p == '\n')
            return false;
        if (field >= 14) {
            char* end = nullptr;
            errno = 0;
            ticks[field - 14] = std::strtoull(p, &end, 10);
            if (end == p || errno != 0 || (*end != ' ' && *end != '\n' && *end != '\0'))
                return false;
            p = end;
        } else {
            while (*p != ' ' && *p != '\0' && *p != '\n')
                ++p;
        }
    }
    name.assign(text.substr(open_paren + 1, close_paren - open_paren - 1));
    seconds = static_cast<double>(ticks[0] + ticks[1]) / ticks_per_second;
    return true;
}

CpuMeter::CpuMeter(std::FILE* out, std::function<bool()> ready, std::string task_dir)
    : out_(out), ready_(std::move(ready)), task_dir_(std::move(task_dir)),
      ticks_per_second_(static_cast<double>(sysconf(_SC_CLK_TCK)))
{
}

CpuMeter::~CpuMeter()
{
    stop();
}

double CpuMeter::application_seconds() const
{
    double sum = 0;
    for (const auto& [tid, task] : tasks_)
        if (!is_simulator_thread(task.name))
            sum += task.seconds;
    return sum;
}

double CpuMeter::simulator_seconds() const
{
    double sum = 0;
    for (const auto& [tid, task] : tasks_)
        if (is_simulator_thread(task.name))
            sum += task.seconds;
    return sum;
}

void CpuMeter::sample(double t)
{
    if (DIR* dir = opendir(task_dir_.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            // Skips "." and "..", and other names that are not plain numbers.
            if (end == entry->d_name || *end != '\0')
                continue;
            std::string name;
            double seconds = 0;
            if (!parse_task_stat(read_small_file(task_dir_ + "/" + entry->d_name + "/stat"), ticks_per_second_, name,
                                 seconds))
                continue;
            // A thread that has ended is not removed: it keeps its last total, so the sums do not
            // drop when it goes and its work still counts in the summary.
            Task& task = tasks_[static_cast<int>(tid)];
            task.name = std::move(name);
            task.seconds = seconds;
        }
        closedir(dir);
    }
    const double application = application_seconds();
    const double simulator = simulator_seconds();
    // Taken once, at the first sample that finds the camera ready; later samples leave the
    // baseline alone.
    if (ready_t_ < 0 && ready_ && ready_()) {
        ready_t_ = t;
        for (auto& [tid, task] : tasks_)
            task.at_ready = task.seconds;
    }
    // Totals are cumulative, so the share is a difference over time: 3.00 s growing to 3.25 s
    // within one second prints 25 %. Several busy threads can pass 100 %.
    const double interval = t - last_t_;
    if (out_ && interval > 0) {
        std::fprintf(out_, "%7.1f s  application %6.2f %%  simulator %6.2f %%%s\n", t,
                     100.0 * (application - last_application_) / interval,
                     100.0 * (simulator - last_simulator_) / interval, ready_t_ < 0 ? "  (starting)" : "");
        std::fflush(out_);
    }
    last_t_ = t;
    last_application_ = application;
    last_simulator_ = simulator;
}

void CpuMeter::start()
{
    stopping_ = false;
    thread_ = std::thread([this] {
        // The prefix books the meter's own cost to the simulator.
        name_this_thread("sim-cpu");
        const auto origin = std::chrono::steady_clock::now();
        auto next = origin;
        while (!stopping_) {
            // Counted from the previous deadline and not from the present time, so late wake-ups
            // do not add up.
            next += std::chrono::seconds(1);
            // Short sleeps, so that stop() does not wait for a whole second.
            while (!stopping_ && std::chrono::steady_clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (stopping_)
                break;
            sample(std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count());
        }
        // A last sample on the way out brings in the time since the last full second, so the
        // summary reaches up to the stop.
        sample(std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count());
    });
}

// May be called again, as the destructor does: the thread is joined if there is one, and
// summarised_ keeps the summary from being printed twice.
void CpuMeter::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (!summarised_) {
        summarised_ = true;
        write_summary();
    }
}

void CpuMeter::write_summary()
{
    if (!out_)
        return;
    // Also guards the divisions below, since span is above zero past this point.
    if (ready_t_ < 0 || last_t_ <= ready_t_) {
        std::fprintf(out_, "cpu: the camera was not ready for a whole second; no figure\n");
        std::fflush(out_);
        return;
    }
    const double span = last_t_ - ready_t_;
    // Threads sharing a name are added into one line. The map is sorted by name, and the stable
    // sort below keeps that order among equal figures.
    std::map<std::string, double> by_name;
    double application = 0;
    double simulator = 0;
    for (const auto& [tid, task] : tasks_) {
        const double used = task.seconds - task.at_ready;
        (is_simulator_thread(task.name) ? simulator : application) += used;
        if (!is_simulator_thread(task.name))
            by_name[task.name] += used;
    }
    std::fprintf(out_, "cpu: application %.2f %% of a core over %.0f s from ready (simulator %.2f %%)\n",
                 100.0 * application / span, span, 100.0 * simulator / span);
    std::vector<std::pair<std::string, double>> threads(by_name.begin(), by_name.end());
    std::stable_sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [name, used] : threads)
        if (used > 0)
            std::fprintf(out_, "cpu:   %-15s %6.2f %%\n", name.c_str(), 100.0 * used / span);
    std::fflush(out_);
}

} // namespace camera_launcher
