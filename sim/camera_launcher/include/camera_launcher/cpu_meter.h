// The camera application's own CPU, apart from the simulator's: the threads
// of this process as the kernel accounts them (/proc/self/task/*/stat, user
// plus system time), read once a second. Threads whose name starts with
// "sim-" are the simulator's (the board's clock, the timeline, the picture
// requests, this meter); every other thread is the application's. A thread
// that ends keeps the time it had at its last reading.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>

namespace camera_launcher {

// Names the calling thread (the kernel keeps 15 characters).
void name_this_thread(const char* name);

bool is_simulator_thread(std::string_view name);

// One task's name and CPU seconds (user plus system) from the text of its
// stat file; false when the text is not one.
bool parse_task_stat(std::string_view text, double ticks_per_second, std::string& name, double& seconds);

class CpuMeter {
public:
    // Writes to `out` once a second the CPU of the second before, in percent
    // of one core, and at stop() the mean since the first second `ready`
    // answered true, per thread name. `task_dir` is the process's task
    // directory.
    CpuMeter(std::FILE* out, std::function<bool()> ready, std::string task_dir = "/proc/self/task");
    ~CpuMeter();
    CpuMeter(const CpuMeter&) = delete;
    CpuMeter& operator=(const CpuMeter&) = delete;

    // Reads every task at `t` seconds since the start and writes the line
    // of the interval since the reading before.
    void sample(double t);
    // Samples on a thread of its own ("sim-cpu"), once a second.
    void start();
    // Stops the thread, takes a last reading and writes the summary.
    void stop();

    // The application's and the simulator's CPU seconds up to the last
    // reading.
    double application_seconds() const;
    double simulator_seconds() const;

private:
    struct Task {
        std::string name;
        double seconds = 0;
        double at_ready = 0;
    };
    void write_summary();

    std::FILE* out_;
    std::function<bool()> ready_;
    std::string task_dir_;
    double ticks_per_second_;
    std::map<int, Task> tasks_;
    double last_t_ = 0;
    double last_application_ = 0;
    double last_simulator_ = 0;
    double ready_t_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    bool summarised_ = false;
};

} // namespace camera_launcher
