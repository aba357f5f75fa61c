// The program beside less on the same terminal, in the same run: a pty whose far end is a
// terminal emulator that answers as a terminal does (libvterm). Start-up: from the start of
// the process to the complete menu, against less to its first page, on the common 80x24; and
// the bytes the first page and each viewer key send (Down, Up, PgDn, PgUp, End, Home)
// against less's for the same key on the same text, on 80x25 and on a 100x50 terminal, whose
// rows both fill. ZT_BENCH_BEFORE may name another build of the program (one from
// before a change), measured in the same run beside the two.
// The figures are ratios and side-by-side counters; times alone say little on a shared machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/emulated_terminal.h"
#include "support/scratch_files.h"

// Last: terminfo names every capability with a macro.
#include <term.h>

namespace {

using zt::test::EmulatedTerminal;
using zt::test::ProgramOnTerminal;
using Clock = std::chrono::steady_clock;

// One of the programs measured: a build of this one, or less.
struct Contender {
    std::string label;
    std::vector<std::string> command;
    bool ours;
};

std::vector<Contender> contenders() {
    std::vector<Contender> all = {{"ztdocs", {ZT_PROGRAM}, true}};
    if (const char* before = std::getenv("ZT_BENCH_BEFORE"); before != nullptr && *before != '\0') {
        all.push_back({"before", {before}, true});
    }
    all.push_back({"less", {ZT_LESS, "README.DOC"}, false});
    return all;
}

// The program on the terminal, in a folder of documents (the samples by default).
ProgramOnTerminal start(EmulatedTerminal& terminal, const Contender& who, const std::string& term,
                        const std::string& folder = ZT_DOCUMENTS) {
    return ProgramOnTerminal(terminal, who.command,
                             {"TERM=" + term, "LANG=C.UTF-8", "LESSHISTFILE=-", "HOME=/tmp",
                              "PATH=/usr/bin:/bin"},
                             folder);
}

// A folder whose README.DOC is the manual's text, long enough for pages of 49 lines.
const zt::test::ScratchFolder& long_document_folder() {
    static const zt::test::ScratchFolder folder("ztdocs-bench");
    static const bool written = [] {
        zt::test::write_whole_file(folder / "README.DOC", zt::test::file_bytes(ZT_MANUAL_TEXT));
        return true;
    }();
    (void)written;
    return folder;
}

bool menu_complete(const EmulatedTerminal& t) { return t.row_text(13) == "Enter an option (1-6):"; }
// Some text of the page (whose first lines are blank) above the last row.
bool page_text_shown(const EmulatedTerminal& t) {
    for (int row = 0; row < t.rows() - 1; ++row) {
        if (!t.row_text(row).empty()) return true;
    }
    return false;
}
// The page of the document and the prompt below it, on the last row.
bool less_page_complete(const EmulatedTerminal& t) {
    return !t.row_text(t.rows() - 1).empty() && page_text_shown(t);
}
bool viewer_page_complete(const EmulatedTerminal& t) {
    return t.row_text(t.rows() - 1).find("PgDn, PgUp") != std::string::npos && page_text_shown(t);
}

std::vector<std::string> screen_text(const EmulatedTerminal& t) {
    std::vector<std::string> rows;
    for (int row = 0; row < t.rows(); ++row) rows.push_back(t.row_text(row));
    return rows;
}

// Start-up to a complete screen, one of each per iteration.
void BM_StartUpBesideLess(benchmark::State& state) {
    const std::vector<Contender> all = contenders();
    std::vector<double> seconds(all.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            EmulatedTerminal terminal(80, 24);
            const auto began = Clock::now();
            ProgramOnTerminal program = start(terminal, all[i], "xterm-256color");
            const bool shown = zt::test::wait_until([&] {
                return all[i].ours ? menu_complete(terminal) : less_page_complete(terminal);
            });
            seconds[i] += std::chrono::duration<double>(Clock::now() - began).count();
            if (!shown) {
                state.SkipWithError(("no first screen from " + all[i].label).c_str());
                return;
            }
        }
    }
    const double n = static_cast<double>(state.iterations());
    for (std::size_t i = 0; i < all.size(); ++i) {
        state.counters[all[i].label + "_ms"] = 1000 * seconds[i] / n;
        if (all[i].ours) state.counters[all[i].label + "_ratio"] = seconds[i] / seconds.back();
    }
}
BENCHMARK(BM_StartUpBesideLess)->Iterations(40)->Unit(benchmark::kMillisecond);

// The terminfo string of a key for a terminal type.
std::string key_bytes(const std::string& term, const char* capability) {
    int error = 0;
    if (setupterm(term.c_str(), -1, &error) != 0) return {};
    const char* value = tigetstr(capability);
    std::string bytes = value == nullptr || value == reinterpret_cast<char*>(-1) ? "" : value;
    del_curterm(cur_term);
    return bytes;
}

struct KeyRun {
    const char* name;
    const char* capability;
    int presses;
};
// From the top: down and back up line by line, then down and back up page by page, then to
// the end and back to the top.
constexpr KeyRun key_runs[] = {{"down", "kcud1", 4}, {"up", "kcuu1", 4}, {"pgdn", "knp", 3},
                               {"pgup", "kpp", 3},   {"end", "kend", 1}, {"home", "khome", 1}};

// Bytes that one key makes the program write: until the screen has changed and the
// program waits for the next key with everything written taken.
std::optional<std::size_t> key_cost(EmulatedTerminal& terminal, const ProgramOnTerminal& program,
                                    const std::string& bytes) {
    const std::vector<std::string> before = screen_text(terminal);
    terminal.take_written();
    terminal.type(bytes);
    const bool drawn = zt::test::wait_until([&] { return screen_text(terminal) != before; }) &&
                       program.wait_until_waiting();
    if (!drawn) return std::nullopt;
    return terminal.take_written().size();
}

// The terminal a key run takes place on.
struct KeyTerminal {
    const char* term;
    // (columns and lines are terminfo's macros)
    int width;
    int height;
    // The manual's text as the document rather than the sample read-me (for a tall page).
    bool long_document = false;
};

// Bytes of the first page (its key, V, for this program; the start for less), then per press
// of each key.
bool key_costs(const Contender& who, const KeyTerminal& on, std::vector<double>& per_key) {
    const std::string term = on.term;
    EmulatedTerminal terminal(on.width, on.height);
    ProgramOnTerminal program =
        start(terminal, who, term, on.long_document ? long_document_folder().path() : ZT_DOCUMENTS);
    per_key.clear();
    if (who.ours) {
        if (!zt::test::wait_until([&] { return menu_complete(terminal); })) return false;
        terminal.type("2");
        const auto asks_to_view = [&] {
            for (const std::string& row : screen_text(terminal)) {
                if (row.find("\"V\" to view") != std::string::npos) return true;
            }
            return false;
        };
        if (!zt::test::wait_until(asks_to_view) || !program.wait_until_waiting()) return false;
        const auto first_page = key_cost(terminal, program, "V");
        if (!first_page || !viewer_page_complete(terminal)) return false;
        per_key.push_back(static_cast<double>(*first_page));
    } else {
        if (!zt::test::wait_until([&] { return less_page_complete(terminal); }) ||
            !program.wait_until_waiting()) {
            return false;
        }
        per_key.push_back(static_cast<double>(terminal.take_written().size()));
    }
    for (const KeyRun& run : key_runs) {
        const std::string bytes = key_bytes(term, run.capability);
        std::size_t total = 0;
        for (int i = 0; i < run.presses; ++i) {
            const auto cost = key_cost(terminal, program, bytes);
            if (!cost) return false;
            total += *cost;
        }
        per_key.push_back(static_cast<double>(total) / run.presses);
    }
    return true;
}

void BM_KeyBytesBesideLess(benchmark::State& state, KeyTerminal on) {
    const std::vector<Contender> all = contenders();
    std::vector<std::vector<double>> costs(all.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (!key_costs(all[i], on, costs[i])) {
                state.SkipWithError(("no page or key drawn by " + all[i].label).c_str());
                return;
            }
        }
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        state.counters["first_page_" + all[i].label + "_B"] = costs[i][0];
        for (std::size_t k = 0; k < std::size(key_runs); ++k) {
            state.counters[std::string(key_runs[k].name) + "_" + all[i].label + "_B"] = costs[i][k + 1];
        }
    }
}
BENCHMARK_CAPTURE(BM_KeyBytesBesideLess, tmux_256color, KeyTerminal{"tmux-256color", 80, 25})->Iterations(1);
BENCHMARK_CAPTURE(BM_KeyBytesBesideLess, xterm_256color, KeyTerminal{"xterm-256color", 80, 25})->Iterations(1);
BENCHMARK_CAPTURE(BM_KeyBytesBesideLess, tmux_256color_100x50, KeyTerminal{"tmux-256color", 100, 50, true})
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_KeyBytesBesideLess, xterm_256color_100x50, KeyTerminal{"xterm-256color", 100, 50, true})
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
