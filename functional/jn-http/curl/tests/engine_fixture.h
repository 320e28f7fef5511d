// A fresh engine, owner loop and system root for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine_harness.h"
#include "logging/log.h"
#include "testsupport/sysroot_fixture.h"

namespace httptest {

// The process-wide log instance; Log_globInitOnce sets it up anew on every call.
inline void init_log_once()
{
    static const bool done = (Log_globInitOnce(), true);
    (void)done;
}

class EngineTest : public testing::Test {
protected:
    static void SetUpTestSuite() { init_log_once(); }
    void SetUp() override
    {
        root.mkdir("/tmp");
        engine = std::make_unique<jn::http::Engine>(owner.poster());
    }
    void TearDown() override { engine.reset(); }

    std::shared_ptr<RecordingRequest> request(const std::string& url)
    {
        auto r = std::make_shared<RecordingRequest>();
        r->config.url = url;
        return r;
    }
    // Runs the request to its one notification.
    void run(const std::shared_ptr<RecordingRequest>& r)
    {
        r->runRequest();
        ASSERT_TRUE(owner.run_until([&] { return r->finished(); })) << r->config.url;
    }

    testsupport::TempSysroot root;
    OwnerLoop owner;
    std::unique_ptr<jn::http::Engine> engine;
};

} // namespace httptest
