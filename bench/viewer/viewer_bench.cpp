// The viewer's commands on a 1 MiB file and on a 1 GiB file with the same first and last
// lines (a hole between them): each command's cost must not depend on the file's size.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_files.h"

namespace zt::bench {
namespace {


constexpr uint64_t text_bytes = uint64_t{1} << 20;
constexpr uint64_t big_bytes = uint64_t{1} << 30;
// How far the forward and backward commands may wander from their starting end before the
// run puts them back (inside the text that both files share).
constexpr int64_t wander_bytes = 512 * 1024;

struct BenchFile {
    const char* label;
    std::string path;
    uint64_t size;
};

// Runs `timed` once per iteration; `reset`, untimed, whenever `needs_reset` says so.
void run_keys(benchmark::State& state, const BenchFile& file, uint8_t timed,
              const std::function<bool(const ViewerRig&)>& needs_reset,
              const std::vector<uint8_t>& reset, bool answer_seek_end = true) {
    ViewerRig rig(file.path, answer_seek_end);
    for (const uint8_t scan_code : reset) rig.key(scan_code);
    for (auto _ : state) {
        rig.key(timed);
        if (needs_reset(rig)) {
            state.PauseTiming();
            for (const uint8_t scan_code : reset) rig.key(scan_code);
            state.ResumeTiming();
        }
    }
    state.SetLabel(file.label);
}

void register_all(const std::vector<BenchFile>& files) {
    const auto always = [](const ViewerRig&) { return true; };
    for (const BenchFile& file : files) {
        const std::string suffix = std::string("/") + file.label;
        const auto from_start = [](const ViewerRig& rig) { return rig.top() > wander_bytes; };
        const int64_t size = static_cast<int64_t>(file.size);
        const auto from_end = [size](const ViewerRig& rig) { return rig.top() < size - wander_bytes; };
        benchmark::RegisterBenchmark(("Home_from_end" + suffix).c_str(), [=](benchmark::State& s) {
            run_keys(s, file, scan_home, always, {scan_end});
        });
        benchmark::RegisterBenchmark(("End_from_start" + suffix).c_str(), [=](benchmark::State& s) {
            run_keys(s, file, scan_end, always, {scan_home});
        });
        benchmark::RegisterBenchmark(("PgDn" + suffix).c_str(), [=](benchmark::State& s) {
            run_keys(s, file, scan_page_down, from_start, {scan_home});
        });
        benchmark::RegisterBenchmark(("PgUp_near_end" + suffix).c_str(), [=](benchmark::State& s) {
            run_keys(s, file, scan_page_up, from_end, {scan_end});
        });
        benchmark::RegisterBenchmark(("Down" + suffix).c_str(), [=](benchmark::State& s) {
            run_keys(s, file, scan_down, from_start, {scan_home});
        });
        benchmark::RegisterBenchmark(("Up_near_end" + suffix).c_str(), [=](benchmark::State& s) {
            run_keys(s, file, scan_up, from_end, {scan_end, scan_page_up});
        });
        benchmark::RegisterBenchmark(("Right" + suffix).c_str(), [=](benchmark::State& s) {
            run_keys(s, file, scan_right, [](const ViewerRig& rig) { return rig.viewer.left_column() >= 64; },
                     {scan_left});
        });
        benchmark::RegisterBenchmark(("Redraw" + suffix).c_str(), [=](benchmark::State& s) {
            run_keys(s, file, scan_keypad_5, [](const ViewerRig&) { return false; }, {});
        });
    }
    // For comparison: End by paging down through the whole file, where a machine cannot
    // give a file's length (the 1 MiB file only; on 1 GiB it takes seconds).
    const BenchFile& small = files.front();
    benchmark::RegisterBenchmark("End_by_paging/1MiB", [=](benchmark::State& s) {
        run_keys(s, small, scan_end, always, {scan_home}, false);
    })->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace zt::bench

int main(int argc, char** argv) {
    using namespace zt::bench;
    BenchFiles folder;
    const std::string text = bench_text(text_bytes);
    const std::vector<BenchFile> files = {
        {"1MiB", folder.make_file("one-mib.txt", text), text_bytes},
        {"1GiB", folder.make_sparse("one-gib.txt", big_bytes, text), big_bytes},
    };
    register_all(files);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
