// Find through a large file, from the viewer's Enter to the page redrawn at the match:
// usage: viewer_find_bench FILE WORD [benchmark flags]. WORD must occur once, at the end
// of FILE, and FILE must start with a line that holds the text "first line of the file"; run_find_bench.sh
// makes such a file and times grep on it in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_files.h"

namespace zt::bench {
namespace {


void must(bool found, benchmark::State& state) {
    if (!found) state.SkipWithError("the text was not found");
}

void register_all(const std::string& path, const std::string& word) {
    // Enter on the Find line at the file's first page: the whole file is read.
    benchmark::RegisterBenchmark("Find_word_at_end/from_start", [=](benchmark::State& state) {
        ViewerRig rig(path);
        for (auto _ : state) {
            state.PauseTiming();
            rig.key(scan_home);
            state.ResumeTiming();
            must(rig.viewer.viewer_find(word, FindDirection::forward), state);
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    // The same search with the window left at the file's end before Home: the window's
    // place before the search costs nothing.
    benchmark::RegisterBenchmark("Find_word_at_end/from_start_after_End", [=](benchmark::State& state) {
        ViewerRig rig(path);
        for (auto _ : state) {
            state.PauseTiming();
            rig.key(scan_end);
            rig.key(scan_home);
            state.ResumeTiming();
            must(rig.viewer.viewer_find(word, FindDirection::forward), state);
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    // N from the last page back to the first line: the whole file read backwards.
    benchmark::RegisterBenchmark("Find_previous_first_line/from_end", [=](benchmark::State& state) {
        ViewerRig rig(path);
        for (auto _ : state) {
            state.PauseTiming();
            rig.key(scan_end);
            state.ResumeTiming();
            must(rig.viewer.viewer_find("first line of the file", FindDirection::backward), state);
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    // A text that is nowhere: the whole file, and the page redrawn where it was.
    benchmark::RegisterBenchmark("Find_not_found/from_start", [=](benchmark::State& state) {
        ViewerRig rig(path);
        for (auto _ : state) {
            must(!rig.viewer.viewer_find("zqxjkvbw absent", FindDirection::forward), state);
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace
}  // namespace zt::bench

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE WORD [benchmark flags]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1], word = argv[2];
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
    zt::bench::register_all(path, word);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
