// How long bringing the terminal up to date takes: after the viewer has redrawn a whole page
// (2000 cells), after one row changed, and at a wait where nothing changed.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <memory>

#include "machine/video_hardware.h"
#include "text/glyphs.h"
#include "screen/screen_shadow.h"
#include "screen/terminal.h"
#include "session/terminal_session.h"

namespace zt {
namespace {

// Fills the page with text that differs from one call to the next.
void fill_page(VideoHardware& video, int page) {
    auto cells = video.memory(video.active_segment());
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < 80; ++column) {
            const std::size_t at = row * row_bytes + column * 2;
            // Codes run from 0x21 to 0xFE (0x21 + 221), so no cell is a space. The next page moves
            // every code on by 13, modulo 222, so every cell changes: the top left one is 0x2E on
            // page 1 and 0x3B on page 2.
            cells[at] = static_cast<uint8_t>(0x21 + (row * 7 + column + page * 13) % 0xDE);
            cells[at + 1] = attr_normal;
        }
    }
}

void BM_ShadowDiffWholePage(benchmark::State& state) {
    VideoHardware video;
    ScreenShadow shadow;
    int page = 0;
    for (auto _ : state) {
        // The fill is inside the timed loop, so its cost is part of the figure.
        fill_page(video, ++page);
        const auto& runs = shadow.update(video.memory(video.active_segment()), 0, 24);
        benchmark::DoNotOptimize(runs.data());
    }
}
BENCHMARK(BM_ShadowDiffWholePage);

void BM_ShadowDiffNothingChanged(benchmark::State& state) {
    VideoHardware video;
    ScreenShadow shadow;
    fill_page(video, 1);
    // Takes the page into the shadow before timing starts, so the loop compares equal contents.
    shadow.update(video.memory(video.active_segment()), 0, 24);
    for (auto _ : state) {
        const auto& runs = shadow.update(video.memory(video.active_segment()), 0, 24);
        benchmark::DoNotOptimize(runs.data());
    }
}
BENCHMARK(BM_ShadowDiffNothingChanged);

// The whole way to a real terminal, on the full screen.
struct OnTerminal {
    // Members are built in this order and destroyed in reverse: the session and glyphs exist
    // before the terminal made from them, and outlast it.
    TerminalSession session;
    GlyphTable glyphs = GlyphTable::for_current_locale();
    Terminal terminal{session, glyphs};
    VideoHardware video;

    OnTerminal() {
        video.set_mode(3);
        terminal.enter_full_screen();
    }
};

std::unique_ptr<OnTerminal> open_terminal(benchmark::State& state) {
    auto on = std::make_unique<OnTerminal>();
    if (!on->terminal.present() || !on->terminal.full_screen()) {
        // The error is recorded here, so on null a caller only has to return before using the
        // pointer.
        state.SkipWithError("needs a terminal of 80x25 or more");
        return nullptr;
    }
    return on;
}

void BM_TerminalWholePage(benchmark::State& state) {
    auto on = open_terminal(state);
    if (!on) return;
    int page = 0;
    for (auto _ : state) {
        fill_page(on->video, ++page);
        on->terminal.update(on->video);
    }
}
BENCHMARK(BM_TerminalWholePage)->Unit(benchmark::kMicrosecond);

void BM_TerminalOneRow(benchmark::State& state) {
    auto on = open_terminal(state);
    if (!on) return;
    int n = 0;
    for (auto _ : state) {
        ++n;
        // Row 24 lies below what fill_page writes. Both column and letter follow n, so one cell
        // changes per pass: n = 1 puts B in column 1, and n = 81 returns there with D.
        on->video.memory(on->video.active_segment())[24 * row_bytes + (n % 80) * 2] =
            static_cast<uint8_t>('A' + n % 26);
        on->terminal.update(on->video);
    }
}
BENCHMARK(BM_TerminalOneRow)->Unit(benchmark::kMicrosecond);

void BM_TerminalNothingChanged(benchmark::State& state) {
    auto on = open_terminal(state);
    if (!on) return;
    fill_page(on->video, 1);
    on->terminal.update(on->video);
    for (auto _ : state) on->terminal.update(on->video);
}
BENCHMARK(BM_TerminalNothingChanged);

}  // namespace
}  // namespace zt

int main(int argc, char** argv) {
    // A program starts in the "C" locale; the user's must be set before OnTerminal picks its
    // glyphs for the current one.
    std::setlocale(LC_ALL, "");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
