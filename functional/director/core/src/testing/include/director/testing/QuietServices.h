// The director's services for tests that watch its framings, not its log,
// its name labels or its state changes.
#pragma once

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "director/Logger.h"
#include "director/NameLabelPainter.h"
#include "director/StateObserver.h"

namespace director::testing {

struct QuietLogger : Logger {
    void print_error(std::string_view, fmt::format_args&&) const override {}
    void print_info(std::string_view, fmt::format_args&&) const override {}
    void print_debug(std::string_view, fmt::format_args&&) const override {}
    void print_internal(std::string_view, fmt::format_args&&) const override {}
};

struct QuietPainter : NameLabelPainter {
    QuietPainter() : NameLabelPainter(NameLabelConfig(0.29f, 0.0155f, 0.042f, 0.041f, 0.01f, 0.005f)) {}
    void paint(std::vector<NameLabel> const&) override {}
};

struct QuietObserver : StateObserver {
    void switched_state(State) override {}
};

} // namespace director::testing
