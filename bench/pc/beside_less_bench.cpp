// The program beside less on the same terminal, in the same run: a pty whose far end is a
// terminal emulator that answers as a terminal does (libvterm). Start-up: from the start of
// the process to the complete menu, against less to its first page; and the bytes each
// viewer key sends (Down, Up, PgDn, PgUp) against less's for the same key on the same text.
// The figures are ratios and side-by-side counters; times alone say little on a shared machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "support/emulated_terminal.h"

// Last: terminfo names every capability with a macro.
#include <curses.h>
#include <term.h>

namespace {

using zt::test::EmulatedTerminal;
using Clock = std::chrono::steady_clock;

// The program under test or less, on the terminal, in the folder of the sample documents.
class Started {
public:
    Started(EmulatedTerminal& terminal, std::vector<std::string> argv, const std::string& term)
        : program_(terminal, std::move(argv),
                   {"TERM=" + term, "LANG=C.UTF-8", "LESSHISTFILE=-", "HOME=/tmp",
                    "PATH=/usr/bin:/bin"},
                   ZT_DOCUMENTS) {}

private:
    zt::test::ProgramOnTerminal program_;
};

bool wait_for(const std::function<bool()>& condition) { return zt::test::wait_until(condition); }

std::vector<std::string> ztdocs_command() { return {ZT_PROGRAM}; }
std::vector<std::string> less_command() { return {ZT_LESS, "README.DOC"}; }

bool menu_complete(const EmulatedTerminal& t) { return t.row_text(13) == "Enter an option (1-6):"; }
// The page of README.DOC (whose first line is blank) and the prompt below it.
bool less_page_complete(const EmulatedTerminal& t) { return !t.row_text(24).empty() && !t.row_text(1).empty(); }

// Start-up to a complete screen, one of each per iteration.
void BM_StartUpBesideLess(benchmark::State& state) {
    double ztdocs_seconds = 0;
    double less_seconds = 0;
    for (auto _ : state) {
        for (const bool ours : {true, false}) {
            EmulatedTerminal terminal(80, 25);
            const auto began = Clock::now();
            Started program(terminal, ours ? ztdocs_command() : less_command(), "xterm-256color");
            const bool shown = wait_for([&] {
                return ours ? menu_complete(terminal) : less_page_complete(terminal);
            });
            const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
            if (!shown) {
                state.SkipWithError(ours ? "the menu did not show" : "less did not show its page");
                return;
            }
            (ours ? ztdocs_seconds : less_seconds) += seconds;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ztdocs_ms"] = 1000 * ztdocs_seconds / n;
    state.counters["less_ms"] = 1000 * less_seconds / n;
    state.counters["ratio"] = ztdocs_seconds / less_seconds;
}
BENCHMARK(BM_StartUpBesideLess)->Iterations(40)->Unit(benchmark::kMillisecond);

// The terminfo string of a key for a terminal type.
std::string key_bytes(const std::string& term, const char* capability) {
    int error = 0;
    if (setupterm(term.c_str(), -1, &error) != OK) return {};
    const char* value = tigetstr(capability);
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? std::string() : value;
}

struct KeyRun {
    const char* name;
    const char* capability;
    int presses;
};
// From the top: down and back up line by line, then down and back up page by page.
constexpr KeyRun key_runs[] = {
    {"down", "kcud1", 4}, {"up", "kcuu1", 4}, {"pgdn", "knp", 3}, {"pgup", "kpp", 3}};

// Bytes per press of each key, for one program.
bool key_costs(bool ours, const std::string& term, std::vector<double>& per_key) {
    EmulatedTerminal terminal(80, 25);
    Started program(terminal, ours ? ztdocs_command() : less_command(), term);
    if (ours) {
        if (!wait_for([&] { return menu_complete(terminal); })) return false;
        terminal.type("2");
        terminal.settle(60);
        terminal.type("V");
        // The viewer's status line, under the page.
        if (!wait_for([&] {
                return terminal.row_text(24).find("PgDn, PgUp") != std::string::npos &&
                       !terminal.row_text(1).empty();
            })) {
            return false;
        }
    } else if (!wait_for([&] { return less_page_complete(terminal); })) {
        return false;
    }
    terminal.settle(60);
    per_key.clear();
    for (const KeyRun& run : key_runs) {
        const std::string bytes = key_bytes(term, run.capability);
        std::size_t total = 0;
        for (int i = 0; i < run.presses; ++i) {
            terminal.take_written();
            terminal.type(bytes);
            terminal.settle(40);
            total += terminal.take_written().size();
        }
        per_key.push_back(static_cast<double>(total) / run.presses);
    }
    return true;
}

void BM_KeyBytesBesideLess(benchmark::State& state, const char* term) {
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        if (!key_costs(true, term, ours) || !key_costs(false, term, theirs)) {
            state.SkipWithError("a viewer did not show its page");
            return;
        }
    }
    for (std::size_t k = 0; k < std::size(key_runs); ++k) {
        state.counters[std::string(key_runs[k].name) + "_ztdocs_B"] = ours[k];
        state.counters[std::string(key_runs[k].name) + "_less_B"] = theirs[k];
    }
}
BENCHMARK_CAPTURE(BM_KeyBytesBesideLess, tmux_256color, "tmux-256color")->Iterations(1);
BENCHMARK_CAPTURE(BM_KeyBytesBesideLess, xterm_256color, "xterm-256color")->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
