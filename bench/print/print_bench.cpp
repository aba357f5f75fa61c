// Printing beside the system's own tools, in the same run, turn about: the manual (decoded
// from ZT.CMP on the way) into a file beside cp copying its text, and into a raw CUPS queue
// beside lp handing the scheduler the same text; a 10 MB document (README.DOC) into the raw
// queue beside lp. The program runs on an emulated terminal, from its menu: its time is from
// the P that starts the printing to the menu drawn again, which it draws only once the
// printer has the whole document; cp's to its end, lp's to the finished output (the queue's
// backend has written the whole job). The queue is a private scheduler's (tests/support).
// ZT_BENCH_BEFORE may name another build of the program, measured beside the others.
// The figures are ratios and side-by-side times; times alone say little on a shared machine.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/emulated_terminal.h"
#include "support/private_cups.h"
#include "support/scratch_files.h"

extern char** environ;

namespace {

using zt::test::EmulatedTerminal;
using zt::test::ProgramOnTerminal;
using Clock = std::chrono::steady_clock;

constexpr std::size_t large_document_bytes = 10 * 1000 * 1000;

// The builds of the program measured: this one, and another where one is named.
std::vector<std::pair<std::string, std::string>> programs() {
    std::vector<std::pair<std::string, std::string>> all = {{"ztdocs", ZT_PROGRAM}};
    if (const char* before = std::getenv("ZT_BENCH_BEFORE"); before != nullptr && *before != '\0') {
        all.emplace_back("before", before);
    }
    return all;
}

// The documents: the packed manual and, as README.DOC, the manual's text repeated to 10 MB.
struct Documents {
    zt::test::ScratchFolder folder{"ztdocs-print-bench"};
    std::string manual_text = zt::test::file_bytes(ZT_MANUAL_TEXT);
    std::string large_path = folder / "README.DOC";
    std::string manual_path = folder / "manual.txt";

    Documents() {
        zt::test::write_whole_file(folder / "ZT.CMP", zt::test::file_bytes(ZT_DOCUMENTS "/ZT.CMP"));
        zt::test::write_whole_file(manual_path, manual_text);
        std::string large;
        while (large.size() < large_document_bytes) large += manual_text;
        large.resize(large_document_bytes);
        zt::test::write_whole_file(large_path, large);
    }
};

const Documents& documents() {
    static const Documents made;
    return made;
}

// The private scheduler with its raw queue, started once, with room for the large document;
// stopped when the benchmark ends.
zt::test::PrivateScheduler* scheduler() {
    static zt::test::PrivateScheduler running;
    static const bool started =
        zt::test::have_scheduler() && running.start(true, 4 * large_document_bytes).empty();
    return started ? &running : nullptr;
}

bool shows(const EmulatedTerminal& t, const std::string& text) {
    for (int row = 0; row < t.rows(); ++row) {
        if (t.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

// The menu from a cleared screen: its prompt, and no document's question below it.
bool menu_again(const EmulatedTerminal& t) {
    return shows(t, "Enter an option (1-6):") && !shows(t, "to print");
}

// Until the file holds size bytes (a job's output is moved into place whole); false at the
// limit.
bool file_complete(const std::string& path, std::size_t size) {
    return zt::test::wait_until([&] {
        std::error_code error;
        return std::filesystem::file_size(path, error) == size && !error;
    });
}

// Seconds that a program takes to its end, or nothing when it failed.
std::optional<double> run_timed(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto began = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// What one printing from the menu took.
struct PrintTimes {
    // From the P to the menu drawn again.
    double to_menu = 0;
    // From the P to the whole document in the output.
    double to_output = 0;
};

// The program prints a document from its menu (menu_key: 1 the manual, 2 README.DOC) to the
// printer setting; output: where the whole document of size bytes shows when printed.
std::optional<PrintTimes> print_from_menu(const std::string& program, char menu_key,
                                          const std::string& setting, const std::string& output,
                                          std::size_t size) {
    std::filesystem::remove(output);
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8",
                                            "PATH=/usr/bin:/bin", "HOME=/tmp",
                                            "ZT_DOCS=" + documents().folder.path(),
                                            "ZT_PRINTER=" + setting};
    if (zt::test::PrivateScheduler* cups = scheduler()) environment.push_back("CUPS_SERVER=" + cups->socket());
    EmulatedTerminal terminal(80, 25);
    ProgramOnTerminal running(terminal, {program}, environment, documents().folder.path());
    if (!zt::test::wait_until([&] { return menu_again(terminal); }) || !running.wait_until_waiting()) {
        return std::nullopt;
    }
    terminal.type(std::string(1, menu_key));
    if (!zt::test::wait_until([&] { return shows(terminal, "to print"); }) ||
        !running.wait_until_waiting()) {
        return std::nullopt;
    }
    const auto began = Clock::now();
    terminal.type("P");
    PrintTimes times;
    if (!zt::test::wait_until([&] { return menu_again(terminal); })) return std::nullopt;
    times.to_menu = std::chrono::duration<double>(Clock::now() - began).count();
    if (!file_complete(output, size)) return std::nullopt;
    times.to_output = std::chrono::duration<double>(Clock::now() - began).count();
    running.wait_until_waiting();
    terminal.type("6");
    if (running.wait_for_end() != 0) return std::nullopt;
    return times;
}

// lp hands the file to the raw queue: seconds to the finished output.
std::optional<double> lp_to_output(const std::string& path, std::size_t size) {
    zt::test::PrivateScheduler* cups = scheduler();
    const std::string output = cups->output_path("raw");
    std::filesystem::remove(output);
    const auto began = Clock::now();
    if (!run_timed({"lp", "-d", "ztraw", path}) || !file_complete(output, size)) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// One printing of each build of the program and one of the peer per iteration, in turn.
// The peer is last in the counters' order; each build's ratio is its time to the menu over
// the peer's.
template <typename Ours, typename Peer>
void beside_peer(benchmark::State& state, const std::string& peer_name, Ours ours, Peer peer) {
    const auto builds = programs();
    std::vector<double> to_menu(builds.size());
    std::vector<double> to_output(builds.size());
    double peer_seconds = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < builds.size(); ++i) {
            const std::optional<PrintTimes> times = ours(builds[i].second);
            if (!times) {
                state.SkipWithError((builds[i].first + " did not print the document").c_str());
                return;
            }
            to_menu[i] += times->to_menu;
            to_output[i] += times->to_output;
        }
        const std::optional<double> seconds = peer();
        if (!seconds) {
            state.SkipWithError((peer_name + " did not print the document").c_str());
            return;
        }
        peer_seconds += *seconds;
    }
    const double n = static_cast<double>(state.iterations());
    for (std::size_t i = 0; i < builds.size(); ++i) {
        state.counters[builds[i].first + "_menu_ms"] = 1000 * to_menu[i] / n;
        state.counters[builds[i].first + "_output_ms"] = 1000 * to_output[i] / n;
        state.counters[builds[i].first + "_ratio"] = to_menu[i] / peer_seconds;
    }
    state.counters[peer_name + "_ms"] = 1000 * peer_seconds / n;
}

void BM_ManualToFileBesideCp(benchmark::State& state) {
    const Documents& docs = documents();
    const std::string target = docs.folder / "out.prn";
    beside_peer(
        state, "cp",
        [&](const std::string& program) {
            return print_from_menu(program, '1', target, target, docs.manual_text.size());
        },
        [&]() -> std::optional<double> {
            std::filesystem::remove(target);
            return run_timed({"cp", docs.manual_path, target});
        });
}
BENCHMARK(BM_ManualToFileBesideCp)->Iterations(20)->Unit(benchmark::kMillisecond);

// A document from the menu (menu_key) into the raw queue, beside lp handing it the text at
// path, of size bytes.
void to_raw_queue_beside_lp(benchmark::State& state, char menu_key, const std::string& path,
                            std::size_t size) {
    if (scheduler() == nullptr) {
        state.SkipWithError("no CUPS scheduler here");
        return;
    }
    beside_peer(
        state, "lp",
        [&](const std::string& program) {
            return print_from_menu(program, menu_key, "cups-raw:ztraw",
                                   scheduler()->output_path("raw"), size);
        },
        [&] { return lp_to_output(path, size); });
}

void BM_ManualToRawQueueBesideLp(benchmark::State& state) {
    to_raw_queue_beside_lp(state, '1', documents().manual_path, documents().manual_text.size());
}
BENCHMARK(BM_ManualToRawQueueBesideLp)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_LargeDocumentToRawQueueBesideLp(benchmark::State& state) {
    to_raw_queue_beside_lp(state, '2', documents().large_path, large_document_bytes);
}
BENCHMARK(BM_LargeDocumentToRawQueueBesideLp)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
