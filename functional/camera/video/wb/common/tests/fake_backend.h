// A back end for the white-balance core alone: every sensor measures the
// chromaticity the test sets, seen through an identity camera matrix, and
// every pipeline write is counted.
#pragma once

#include <gtest/gtest.h>

#include "wb/wb.h"

namespace wbtest {

struct FakeBackend {
    float x = 0.38050f;
    float y = 0.38325f;
    // Camera levels of the measured white.
    float level = 500.0f;
    int updates = 0;
    int last_written_index = -1;
    int bypasses = 0;
    bool black_changed = false;
    int selected_sensor[WB_NUM_IPPS] = {};

    // Measures the table point at `index`.
    void measure_index(int index);
};

// The fake the table below drives; reset by `reset_fake`.
FakeBackend& fake();
void reset_fake();
extern const wb_backend_ops fake_backend_ops;

// A white-balance record over a fresh fake.
class WbTest : public testing::Test {
protected:
    void SetUp() override
    {
        wbtest::reset_fake();
        wb_ = wb_init(&wbtest::fake_backend_ops);
        ASSERT_NE(wb_, nullptr);
    }
    void TearDown() override { wb_exit(wb_); }

    wb_state* wb_ = nullptr;
};

} // namespace wbtest
