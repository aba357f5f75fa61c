// The fixture of the end-to-end tests: a fresh tmux driver per test, or a skip with the
// reason when tmux cannot run here.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/tmux_driver.h"
#include "support/viewer_model.h"

namespace zt::e2e {

// Rows of the screens as the pane shows them in ASCII cells (see ascii_cells), trailing
// blanks trimmed: the viewer's status line, the menu's prompt, a document's question.
inline const std::string status_line =
    "Press ?, ?, ?, ?, PgDn, PgUp, Home or End to move. Press the ESC key to Exit:";
inline const std::string menu_prompt = "Enter an option (1-6):";
inline const std::string offer_prompt = "Press \"V\" to view, \"P\" to print or \"X\" to exit:";

struct E2eTest : ::testing::Test {
    std::unique_ptr<TmuxDriver> tmux;

    void SetUp() override {
        if (const auto reason = TmuxDriver::unavailable()) GTEST_SKIP() << *reason;
        tmux = std::make_unique<TmuxDriver>();
    }

    // The pane as it is now, for a failure's message.
    std::string shown() { return "the pane shows:\n" + tmux->screen_text(); }
};

// The viewer model's page as the pane shows it, in ASCII cells (see ascii_cells): a byte
// outside printable ASCII as "?", a zero byte as a blank, trailing blanks trimmed.
inline std::vector<std::string> pane_page(const test::ViewerModel& model) {
    std::vector<std::string> rows;
    for (const std::string& bytes : model.page().rows) {
        std::string row;
        for (const char ch : bytes) {
            const auto byte = static_cast<unsigned char>(ch);
            row.push_back(byte == 0 ? ' ' : byte >= 0x20 && byte < 0x7F ? ch : '?');
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace zt::e2e
