// The program beside less (and most, where it is installed) on the same terminal, in the same
// run: a pty whose far end is a terminal emulator that answers as a terminal does (libvterm).
// Start-up: from the start of the process to the complete menu, against less to its first
// page, on the common 80x24; the bytes the first page and each viewer key send (Down, Up,
// PgDn, PgUp, End, Home) against less's for the same key on the same text, on 80x25 and on a
// 100x50 terminal, whose rows both fill; the bytes of keys sent all at once (100 PgDn, 300
// Down) against one PgDn's, and of each letter typed into the search line; a key held down
// on a 9600-baud link, and how long the screen takes to settle after it. ZT_BENCH_BEFORE
// may name another build of the program (one from before a change), measured in the same run
// beside the others.
// The figures are ratios and side-by-side counters; times alone say little on a shared machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <fstream>
#include <iterator>
#include <thread>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/emulated_terminal.h"
#include "support/scratch_files.h"

// Last: terminfo names every capability with a macro.
#include <term.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

// The peers of the key bursts and the search line: less, and most where it is installed.
std::vector<Contender> pager_contenders() {
    std::vector<Contender> all = contenders();
#ifdef ZT_MOST
    all.push_back({"most", {ZT_MOST, "README.DOC"}, false});
#endif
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

// Brings the program to the document's first page (its key, V, for this program; the start for
// a pager) with everything written taken: the bytes of that page.
std::optional<std::size_t> open_document(const Contender& who, EmulatedTerminal& terminal,
                                         const ProgramOnTerminal& program) {
    if (who.ours) {
        if (!zt::test::wait_until([&] { return menu_complete(terminal); })) return std::nullopt;
        terminal.type("2");
        const auto asks_to_view = [&] {
            for (const std::string& row : screen_text(terminal)) {
                if (row.find("\"V\" to view") != std::string::npos) return true;
            }
            return false;
        };
        if (!zt::test::wait_until(asks_to_view) || !program.wait_until_waiting()) return std::nullopt;
        const auto first_page = key_cost(terminal, program, "V");
        if (!first_page || !viewer_page_complete(terminal)) return std::nullopt;
        return first_page;
    }
    // less's prompt on the last row; most's status line above it.
    const auto complete = [&] {
        return who.label == "less" ? less_page_complete(terminal) : page_text_shown(terminal);
    };
    if (!zt::test::wait_until(complete) || !program.wait_until_waiting()) return std::nullopt;
    return terminal.take_written().size();
}

// Bytes of the first page, then per press of each key.
bool key_costs(const Contender& who, const KeyTerminal& on, std::vector<double>& per_key) {
    const std::string term = on.term;
    EmulatedTerminal terminal(on.width, on.height);
    ProgramOnTerminal program =
        start(terminal, who, term, on.long_document ? long_document_folder().path() : ZT_DOCUMENTS);
    per_key.clear();
    const auto first_page = open_document(who, terminal, program);
    if (!first_page) return false;
    per_key.push_back(static_cast<double>(*first_page));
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

// Bytes that keys typed all at once make the program write: until it has read every one, shows
// the screen they end on and waits for the next with everything written taken; nothing when
// that screen does not come.
std::optional<std::size_t> burst_cost(EmulatedTerminal& terminal, const ProgramOnTerminal& program,
                                      const std::string& bytes, const std::vector<std::string>& end) {
    terminal.take_written();
    terminal.type(bytes);
    const auto all_read = [&] {
        int unread = 0;
        return ioctl(terminal.terminal_fd(), FIONREAD, &unread) == 0 && unread == 0;
    };
    if (!zt::test::wait_until([&] { return all_read() && screen_text(terminal) == end; }) ||
        !program.wait_until_waiting()) {
        return std::nullopt;
    }
    return terminal.take_written().size();
}

std::string repeated(const std::string& bytes, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += bytes;
    return all;
}

// 100 PgDn and 300 Down from the first page of the manual's text, typed one at a time (each
// drawn before the next is typed) and all at once: the bytes of each way. The bursts are also
// given in pages' worth, a page being what one PgDn costs on average (goal: at most 10 and 3
// for this program), and in seconds at 9600 baud (ten bits a byte).
struct BurstFigures {
    double page_down = 0;
    double pages_down = 0;
    double lines_down_one_by_one = 0;
    double lines_down = 0;
};

struct BurstRun {
    std::string key;
    int presses;
    double* one_by_one;
    double* at_once;
};

// The screen after the keys typed one at a time, or nothing when one is not drawn.
std::optional<std::vector<std::string>> typed_one_by_one(const Contender& who, const KeyTerminal& on,
                                                         const BurstRun& run,
                                                         const std::string& folder = long_document_folder().path()) {
    EmulatedTerminal terminal(on.width, on.height);
    ProgramOnTerminal program = start(terminal, who, on.term, folder);
    if (!open_document(who, terminal, program)) return std::nullopt;
    std::size_t total = 0;
    for (int i = 0; i < run.presses; ++i) {
        const auto cost = key_cost(terminal, program, run.key);
        if (!cost) return std::nullopt;
        total += *cost;
    }
    *run.one_by_one = static_cast<double>(total);
    return screen_text(terminal);
}

// Whether the keys typed at once end on the screen given.
bool typed_at_once(const Contender& who, const KeyTerminal& on, const BurstRun& run,
                   const std::vector<std::string>& end) {
    EmulatedTerminal terminal(on.width, on.height);
    ProgramOnTerminal program = start(terminal, who, on.term, long_document_folder().path());
    if (!open_document(who, terminal, program)) return false;
    const auto cost = burst_cost(terminal, program, repeated(run.key, run.presses), end);
    if (!cost) return false;
    *run.at_once = static_cast<double>(*cost);
    return true;
}

bool burst_costs(const Contender& who, const KeyTerminal& on, BurstFigures& figures, std::string& fault) {
    double pages_one_by_one = 0;
    const BurstRun runs[] = {
        {key_bytes(on.term, "knp"), 100, &pages_one_by_one, &figures.pages_down},
        {key_bytes(on.term, "kcud1"), 300, &figures.lines_down_one_by_one, &figures.lines_down}};
    for (const BurstRun& run : runs) {
        const auto end = typed_one_by_one(who, on, run);
        if (!end) {
            fault = "keys typed one at a time not all drawn by " + who.label;
            return false;
        }
        if (!typed_at_once(who, on, run, *end)) {
            fault = "keys typed at once did not end as one at a time for " + who.label;
            return false;
        }
    }
    figures.page_down = pages_one_by_one / 100;
    return true;
}

void BM_KeyBurstBytes(benchmark::State& state, KeyTerminal on) {
    const std::vector<Contender> all = pager_contenders();
    std::vector<BurstFigures> figures(all.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            std::string fault;
            if (!burst_costs(all[i], on, figures[i], fault)) {
                state.SkipWithError(fault.c_str());
                return;
            }
        }
    }
    constexpr double seconds_per_byte_at_9600 = 10.0 / 9600;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& label = all[i].label;
        const BurstFigures& f = figures[i];
        state.counters["pgdn_" + label + "_B"] = f.page_down;
        state.counters["pgdn100_" + label + "_B"] = f.pages_down;
        state.counters["pgdn100_" + label + "_pages"] = f.pages_down / f.page_down;
        state.counters["pgdn100_" + label + "_9600_s"] = f.pages_down * seconds_per_byte_at_9600;
        state.counters["down300_one_by_one_" + label + "_B"] = f.lines_down_one_by_one;
        state.counters["down300_" + label + "_B"] = f.lines_down;
        state.counters["down300_" + label + "_pages"] = f.lines_down / f.page_down;
        state.counters["down300_" + label + "_9600_s"] = f.lines_down * seconds_per_byte_at_9600;
    }
}
BENCHMARK_CAPTURE(BM_KeyBurstBytes, tmux_256color, KeyTerminal{"tmux-256color", 80, 25})->Iterations(1);
BENCHMARK_CAPTURE(BM_KeyBurstBytes, xterm_256color, KeyTerminal{"xterm-256color", 80, 25})->Iterations(1);

// The manual's text, its first 100 KB, as keys from a file in the viewer: each "/" opens a
// Find, each Enter runs it, each n and N finds again (thousands of Finds and their answers),
// until the input ends. The wall time beside the CPU time (the process's and its threads'):
// the program takes the keys as fast as it can use them, so the two are about the same, and
// the ratio says how much of the wall time it spent asleep.
struct ProcessTimes {
    char state = 0;
    double cpu_seconds = 0;
};

ProcessTimes process_times(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProcessTimes times;
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return times;
    // After the name: the state (field 3), then utime and stime as fields 14 and 15.
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    std::vector<std::string> all;
    while (fields >> field) all.push_back(field);
    if (all.size() < 13) return times;
    times.state = all[0][0];
    times.cpu_seconds = (std::stod(all[11]) + std::stod(all[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return times;
}

void BM_QueuedFindsWallBesideCpu(benchmark::State& state) {
    std::vector<Contender> ours;
    for (const Contender& who : contenders()) {
        if (who.ours) ours.push_back(who);
    }
    const std::string keys_path = long_document_folder() / "keys";
    zt::test::write_whole_file(keys_path, "2V" + zt::test::file_bytes(ZT_MANUAL_TEXT).substr(0, 100000));
    std::vector<double> wall(ours.size());
    std::vector<double> cpu(ours.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const int keys = open(keys_path.c_str(), O_RDONLY | O_CLOEXEC);
            EmulatedTerminal terminal(80, 25);
            const auto began = Clock::now();
            ProgramOnTerminal program = ProgramOnTerminal(
                terminal, ours[i].command,
                {"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=/tmp", "PATH=/usr/bin:/bin"},
                long_document_folder().path(), keys);
            close(keys);
            // Its times are read once it has ended and before it is waited for.
            ProcessTimes times;
            if (!zt::test::wait_until([&] { return (times = process_times(program.pid())).state == 'Z'; }, 120000)) {
                state.SkipWithError(("the keys were not all taken by " + ours[i].label).c_str());
                return;
            }
            wall[i] += std::chrono::duration<double>(Clock::now() - began).count();
            cpu[i] += times.cpu_seconds;
            if (program.wait_for_end() != 255) {
                state.SkipWithError((ours[i].label + " did not end at the end of its input").c_str());
                return;
            }
        }
    }
    const double n = static_cast<double>(state.iterations());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        state.counters[ours[i].label + "_wall_s"] = wall[i] / n;
        state.counters[ours[i].label + "_cpu_s"] = cpu[i] / n;
        state.counters[ours[i].label + "_wall_to_cpu"] = wall[i] / cpu[i];
    }
}
BENCHMARK(BM_QueuedFindsWallBesideCpu)->Iterations(3)->Unit(benchmark::kSecond);

// The same text pasted into the viewer on the terminal: from the paste until the program has
// read all of it and waits, wall time beside CPU time, and the rate it was taken at.
void BM_PastedFindsWallBesideCpu(benchmark::State& state) {
    std::vector<Contender> ours;
    for (const Contender& who : contenders()) {
        if (who.ours) ours.push_back(who);
    }
    const std::string text = zt::test::file_bytes(ZT_MANUAL_TEXT).substr(0, 100000);
    std::vector<double> wall(ours.size());
    std::vector<double> cpu(ours.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EmulatedTerminal terminal(80, 25);
            ProgramOnTerminal program = start(terminal, ours[i], "xterm-256color", long_document_folder().path());
            if (!open_document(ours[i], terminal, program)) {
                state.SkipWithError(("no page from " + ours[i].label).c_str());
                return;
            }
            const uint64_t read_before = program.bytes_read();
            const double cpu_before = process_times(program.pid()).cpu_seconds;
            const auto began = Clock::now();
            terminal.type(text);
            const auto all_read = [&] {
                int unread = 0;
                return program.bytes_read() >= read_before + text.size() &&
                       ioctl(terminal.terminal_fd(), FIONREAD, &unread) == 0 && unread == 0;
            };
            if (!zt::test::wait_until(all_read, 120000) || !program.wait_until_waiting()) {
                state.SkipWithError(("the paste was not all taken by " + ours[i].label).c_str());
                return;
            }
            wall[i] += std::chrono::duration<double>(Clock::now() - began).count();
            cpu[i] += process_times(program.pid()).cpu_seconds - cpu_before;
        }
    }
    const double n = static_cast<double>(state.iterations());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        state.counters[ours[i].label + "_wall_s"] = wall[i] / n;
        state.counters[ours[i].label + "_cpu_s"] = cpu[i] / n;
        state.counters[ours[i].label + "_wall_to_cpu"] = wall[i] / cpu[i];
        state.counters[ours[i].label + "_KB_per_s"] = static_cast<double>(text.size()) / 1024 / (wall[i] / n);
    }
}
BENCHMARK(BM_PastedFindsWallBesideCpu)->Iterations(3)->Unit(benchmark::kSecond);

// A key held down on a 9600-baud link: the terminal takes 960 bytes a second (ten bits a
// byte), its answers come after what it has taken, and the key comes 30 times a second for
// 5 s from the first page of the manual's text, whatever the link has taken meanwhile. The
// time from the last key until the screen is the one the keys lead to (the one that typing
// them one at a time on a fast terminal ends on), and the bytes the link took in that time.
// Goals for this program: PgDn within 3 s, Down within 2.5 s.
constexpr int bytes_per_second_at_9600 = 960;
constexpr int held_presses = 150;
constexpr auto held_key_gap = std::chrono::microseconds(1000000 / 30);
// Some pagers draw every key held, which the link takes minutes to carry.
constexpr int settle_limit_ms = 300000;

struct HeldFigures {
    double seconds = 0;
    double bytes = 0;
};

// A folder whose README.DOC is the manual's text twice: 150 PgDn do not reach its end.
const zt::test::ScratchFolder& twice_long_document_folder() {
    static const zt::test::ScratchFolder folder("ztdocs-bench-held");
    static const bool written = [] {
        const std::string text = zt::test::file_bytes(ZT_MANUAL_TEXT);
        zt::test::write_whole_file(folder / "README.DOC", text + text);
        return true;
    }();
    (void)written;
    return folder;
}

bool held_key_settles(const Contender& who, const KeyTerminal& on, const std::string& key, HeldFigures& figures,
                      std::string& fault) {
    double unused = 0;
    const std::string folder = twice_long_document_folder().path();
    const auto end = typed_one_by_one(who, on, BurstRun{key, held_presses, &unused, nullptr}, folder);
    if (!end) {
        fault = "keys typed one at a time not all drawn by " + who.label;
        return false;
    }
    EmulatedTerminal terminal(on.width, on.height);
    terminal.set_link_rate(bytes_per_second_at_9600);
    ProgramOnTerminal program = start(terminal, who, on.term, folder);
    if (!open_document(who, terminal, program)) {
        fault = "no first page from " + who.label + " on the slow link";
        return false;
    }
    const auto began = Clock::now();
    for (int i = 0; i < held_presses; ++i) {
        std::this_thread::sleep_until(began + i * held_key_gap);
        terminal.type(key);
    }
    const auto last_key = Clock::now();
    const std::size_t written_at_last_key = terminal.written_count();
    if (!zt::test::wait_until([&] { return screen_text(terminal) == *end; }, settle_limit_ms)) {
        fault = "the held keys' screen never came from " + who.label;
        return false;
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - last_key).count();
    if (!program.wait_until_waiting() || screen_text(terminal) != *end) {
        fault = who.label + " went on past the held keys' screen";
        return false;
    }
    figures.bytes = static_cast<double>(terminal.written_count() - written_at_last_key);
    return true;
}

void BM_HeldKeyOnSlowLink(benchmark::State& state, KeyTerminal on) {
    const std::vector<Contender> all = pager_contenders();
    struct Held {
        const char* name;
        const char* capability;
    };
    const Held keys[] = {{"pgdn", "knp"}, {"down", "kcud1"}};
    std::vector<std::vector<HeldFigures>> figures(all.size(), std::vector<HeldFigures>(std::size(keys)));
    for (auto _ : state) {
        // Interleaved: each key held on each program in turn.
        for (std::size_t k = 0; k < std::size(keys); ++k) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                std::string fault;
                if (!held_key_settles(all[i], on, key_bytes(on.term, keys[k].capability), figures[i][k], fault)) {
                    state.SkipWithError(fault.c_str());
                    return;
                }
            }
        }
    }
    for (std::size_t k = 0; k < std::size(keys); ++k) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string name = std::string(keys[k].name) + "_held_" + all[i].label;
            state.counters[name + "_s"] = figures[i][k].seconds;
            state.counters[name + "_after_B"] = figures[i][k].bytes;
            if (!all[i].ours) {
                state.counters[std::string(keys[k].name) + "_held_ratio_to_" + all[i].label] =
                    figures[0][k].seconds / figures[i][k].seconds;
            }
        }
    }
}
BENCHMARK_CAPTURE(BM_HeldKeyOnSlowLink, xterm_256color, KeyTerminal{"xterm-256color", 80, 25})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The bytes of each letter typed into the search line (this program's Find line, opened by /
// as the pagers' is) and of each Backspace there, one key at a time (goal: at most 12 a
// letter for this program).
bool search_line_costs(const Contender& who, const KeyTerminal& on, double& per_letter,
                       double& per_backspace) {
    EmulatedTerminal terminal(on.width, on.height);
    ProgramOnTerminal program = start(terminal, who, on.term, long_document_folder().path());
    if (!open_document(who, terminal, program) || !key_cost(terminal, program, "/")) return false;
    const std::string letters = "reminders";
    std::size_t total = 0;
    for (const char letter : letters) {
        const auto cost = key_cost(terminal, program, std::string(1, letter));
        if (!cost) return false;
        total += *cost;
    }
    per_letter = static_cast<double>(total) / static_cast<double>(letters.size());
    constexpr int backspaces = 4;
    total = 0;
    for (int i = 0; i < backspaces; ++i) {
        const auto cost = key_cost(terminal, program, key_bytes(on.term, "kbs"));
        if (!cost) return false;
        total += *cost;
    }
    per_backspace = static_cast<double>(total) / backspaces;
    return true;
}

void BM_SearchLineBytes(benchmark::State& state, KeyTerminal on) {
    const std::vector<Contender> all = pager_contenders();
    std::vector<double> letter(all.size());
    std::vector<double> backspace(all.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (!search_line_costs(all[i], on, letter[i], backspace[i])) {
                state.SkipWithError(("no search line typed into by " + all[i].label).c_str());
                return;
            }
        }
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        state.counters["letter_" + all[i].label + "_B"] = letter[i];
        state.counters["backspace_" + all[i].label + "_B"] = backspace[i];
    }
}
BENCHMARK_CAPTURE(BM_SearchLineBytes, tmux_256color, KeyTerminal{"tmux-256color", 80, 25})->Iterations(1);
BENCHMARK_CAPTURE(BM_SearchLineBytes, xterm_256color, KeyTerminal{"xterm-256color", 80, 25})->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
