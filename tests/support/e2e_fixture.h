// The fixture of the end-to-end tests: a fresh tmux driver per test, or a skip with the
// reason when tmux cannot run here.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/tmux_driver.h"

namespace zt::e2e {

struct E2eTest : ::testing::Test {
    std::unique_ptr<TmuxDriver> tmux;

    void SetUp() override {
        if (const auto reason = TmuxDriver::unavailable()) GTEST_SKIP() << *reason;
        tmux = std::make_unique<TmuxDriver>();
    }

    // The pane as it is now, for a failure's message.
    std::string shown() { return "the pane shows:\n" + tmux->screen_text(); }
};

}  // namespace zt::e2e
