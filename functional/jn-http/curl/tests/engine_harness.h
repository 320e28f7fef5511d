// The owner side of the engine in tests: a posting function that queues the
// completions for the test thread, and a request that records everything
// the engine tells it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "jn-http/engine.h"
#include "kvos/kv_message_queue.h"

namespace httptest {

// Stands in for the owner's event loop. A transfer that never ends hangs
// the test until CTest's time limit ends it.
class OwnerLoop {
public:
    jn::http::Engine::PostFunction poster()
    {
        return [this](const std::function<void()>& job) { jobs_.push(job); };
    }
    // Runs posted completions until `done` holds.
    bool run_until(const std::function<bool()>& done)
    {
        while (!done())
            jobs_.pop()();
        return true;
    }
    bool idle() { return jobs_.empty(); }

private:
    kv::message_queue<std::function<void()>> jobs_{"OwnerLoop"};
};

class RecordingRequest : public jn::http::Request {
public:
    // Worker thread.
    int notifyDataReceived(std::string_view data) override
    {
        {
            std::lock_guard lock(mutex);
            ++pieces;
            changed.notify_all();
        }
        if (on_data && on_data(data) == 1)
            return 1;
        std::lock_guard lock(mutex);
        body.append(data);
        received += data.size();
        changed.notify_all();
        return 0;
    }
    void notifyHeader(std::string_view line) override
    {
        std::lock_guard lock(mutex);
        headers.emplace_back(line);
    }
    void notifyRemoteAddr(std::string_view ip, long port) override
    {
        std::lock_guard lock(mutex);
        remote = std::string(ip) + ":" + std::to_string(port);
    }
    void reportDownloadProgress(unsigned int total, unsigned int now) override
    {
        std::lock_guard lock(mutex);
        progress_total = total;
        progress_now = now;
    }
    // Owner's context.
    void notifyDataEnd() override { ++ends; }
    void notifyFailure(jn::http::Failure kind, std::string_view text) override
    {
        ++failures;
        failure = kind;
        message = text;
    }
    bool finished() const { return ends + failures > 0; }

    int piece_count()
    {
        std::lock_guard lock(mutex);
        return pieces;
    }
    size_t bytes()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    // Waits until the body has at least `n` bytes.
    bool wait_for_bytes(size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return received >= n; });
    }
    bool wait_for_pieces(int n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return pieces >= n; });
    }
    bool has_header(const std::string& line)
    {
        std::lock_guard lock(mutex);
        for (const auto& h : headers) {
            if (h == line)
                return true;
        }
        return false;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<int(std::string_view)> on_data; // worker thread, before the piece is stored
    std::string body;
    size_t received = 0;
    int pieces = 0;
    std::vector<std::string> headers;
    std::string remote;
    unsigned progress_total = 0, progress_now = 0;
    int ends = 0;
    int failures = 0;
    std::optional<jn::http::Failure> failure;
    std::string message;
};

} // namespace httptest
