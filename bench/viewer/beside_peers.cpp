// The viewer beside the fastest peers on the same files, in the same run:
//   Down across a 64 MiB line without a line end     against  wc -l on that file
//   Find through 1 GiB, the word on its last line      against  rg -c -F WORD and grep -c WORD,
//                                                      on the same text written in large and
//                                                      in small pieces (how the page cache holds
//                                                      a file decides what mapping it costs);
//                                                      with one reader against rg -c -F -j1
//   Find through an 8 GiB sparse file (a first line,   against  rg -c -F WORD, and with one
//   the word on its last, zeros between)                        reader rg -c -F -j1
// and, beside each Find, dd reading the file in the search's blocks: what one reader would
// cost at the least if it copied every block with a read (its own thread looks at the blocks
// where they lie, in a mapping of the file, where the machine allows).
// Every contestant is a process of its own, started from a small process that times it and
// takes its peak resident memory (wait4), one after the other, round after round, in an order
// that turns each round; the figures are medians, the ratios those of the medians. The viewer
// runs on the simulated PC of the tests, reading the file through the same file services as
// the program and with as many readers as the Linux PC gives (and once with one reader, to
// show what the threads bring); its process also reports the key's own time. The files are
// read from the page cache.
// Usage: viewer_beside_peers [ROUNDS]      (a Release build; bash scripts/dev bench runs it)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.h"
#include "pc_services/keys.h"

extern char** environ;

namespace zt::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t long_line_bytes = uint64_t{64} << 20;
constexpr uint64_t find_bytes = uint64_t{1} << 30;
constexpr uint64_t sparse_find_bytes = uint64_t{8} << 30;
constexpr const char* word = "zebraquokka";

// What one run of a process gave.
struct Run {
    bool ok = false;
    double wall_ms = 0;
    long peak_kib = 0;
    std::string output;
};

constexpr const char* measured_mark = "\n@measured ";

// Runs argv (looked up on PATH) to its end; its standard output is kept.
Run spawn(const std::vector<std::string>& argv) {
    Run run;
    int out[2];
    if (::pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Runs argv through this program's --measure, which starts it from a small process of its
// own: the peak memory that the system gives for a process counts the memory of the one it
// was started from, and this one is large.
Run run_measured(const char* self, const std::vector<std::string>& argv) {
    std::vector<std::string> measured = {self, "--measure"};
    measured.insert(measured.end(), argv.begin(), argv.end());
    Run run = spawn(measured);
    const std::size_t mark = run.output.rfind(measured_mark);
    if (!run.ok || mark == std::string::npos) {
        run.ok = false;
        return run;
    }
    const std::string figures = run.output.substr(mark + std::strlen(measured_mark));
    run.output.resize(mark);
    run.ok = std::sscanf(figures.c_str(), "%lf %ld", &run.wall_ms, &run.peak_kib) == 2 && run.wall_ms >= 0;
    return run;
}

// The --measure side: runs argv to its end and prints its wall time and peak memory.
int measure(char** argv) {
    const auto began = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    // grep -c and wc end with 1 when they count nothing, which some runs expect.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return 1;
    std::printf("%s%.3f %ld\n", measured_mark, ms, usage.ru_maxrss);
    return 0;
}

// One contestant: a command, and what its output must hold for the run to count.
struct Contestant {
    std::string name;
    std::vector<std::string> argv;
    std::string expected_output;
    // The viewer's processes print the key's own time in milliseconds after the expected text.
    bool reports_key_time = false;
};

struct Figures {
    std::vector<double> wall_ms, key_ms;
    std::vector<long> peak_kib;
};

template <typename T>
T median(std::vector<T> values) {
    if (values.empty()) return T{};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs every contestant once per round, the order turned by one each round, after one round
// that is not counted (it brings the files into the page cache).
std::map<std::string, Figures> race(const char* self, const std::vector<Contestant>& contestants, int rounds) {
    std::map<std::string, Figures> figures;
    for (int round = -1; round < rounds; ++round) {
        for (std::size_t i = 0; i < contestants.size(); ++i) {
            const Contestant& c = contestants[(i + static_cast<std::size_t>(std::max(round, 0))) % contestants.size()];
            const Run run = run_measured(self, c.argv);
            if (!run.ok || run.output.rfind(c.expected_output, 0) != 0) {
                std::fprintf(stderr, "%s: failed or gave \"%s\"\n", c.name.c_str(), run.output.c_str());
                std::exit(1);
            }
            if (round < 0) continue;
            Figures& f = figures[c.name];
            f.wall_ms.push_back(run.wall_ms);
            f.peak_kib.push_back(run.peak_kib);
            if (c.reports_key_time) f.key_ms.push_back(std::atof(run.output.c_str() + c.expected_output.size()));
        }
    }
    return figures;
}

void report(const std::vector<Contestant>& contestants, const std::map<std::string, Figures>& figures) {
    for (const Contestant& c : contestants) {
        const Figures& f = figures.at(c.name);
        std::printf("  %-34s %9.1f ms  peak %8.1f MiB", c.name.c_str(), median(f.wall_ms),
                    static_cast<double>(median(f.peak_kib)) / 1024);
        if (c.reports_key_time) std::printf("   the key alone %8.1f ms", median(f.key_ms));
        std::printf("\n");
    }
}

double ratio(const std::map<std::string, Figures>& figures, const std::string& a, const std::string& b) {
    return median(figures.at(a).wall_ms) / median(figures.at(b).wall_ms);
}

bool have_program(const char* name) {
    return spawn({"sh", "-c", std::string("command -v ") + name + " > /dev/null && echo yes"}).output == "yes\n";
}

// The child's side: one key on a viewer of the file, its time printed after `result`;
// readers, when given, in place of the machine's own answer.
int child(const std::string& what, const std::string& path, const char* readers) {
    ViewerRig rig(path);
    if (readers != nullptr) rig.pc.readers = static_cast<unsigned>(std::atoi(readers));
    const auto began = Clock::now();
    std::string result;
    if (what == "--down") {
        rig.key(scan_down);
        result = "top " + std::to_string(rig.top());
    } else {
        result = rig.viewer.viewer_find(word, FindDirection::forward) ? "found" : "not found";
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    std::printf("%s %.3f\n", result.c_str(), ms);
    return 0;
}

int main_bench(const char* self, int rounds) {
    std::printf("== The viewer beside its peers: %d rounds, %ld CPUs online, medians\n", rounds,
                ::sysconf(_SC_NPROCESSORS_ONLN));
    const bool have_rg = have_program("rg");
    if (!have_rg) std::printf("   (no rg here: bash scripts/dev bench installs ripgrep)\n");
    BenchFiles folder;
    const std::string long_line =
        folder.make_repeated("long-line.txt", long_line_bytes, "a line that never ends, ", "the end");
    std::ifstream manual_in(ZT_MANUAL_TEXT, std::ios::binary);
    const std::string manual{std::istreambuf_iterator<char>(manual_in), {}};
    if (manual.empty()) throw std::runtime_error("cannot read " ZT_MANUAL_TEXT);
    const std::string ending = std::string("\nthe end: ") + word + "\n";
    const std::string small = folder.make_file("one-kib.txt", manual.substr(0, 1024 - ending.size()) + ending);

    const std::vector<Contestant> down = {
        {"ztdocs Down (the viewer's process)", {self, "--down", long_line}, "top 0 ", true},
        {"wc -l", {"wc", "-l", long_line}, "0 "},
    };
    std::printf("\nDown across a 64 MiB line without a line end (and back to its start, where it stays)\n");
    const auto down_figures = race(self, down, rounds);
    report(down, down_figures);
    std::printf("  ztdocs / wc -l: %.2f (goal: at most 1.3)\n", ratio(down_figures, down[0].name, down[1].name));

    // The same text written in large pieces (as a copy writes it) and in small ones (as a
    // pipe does): the page cache holds the one in large pages and the other in small ones,
    // which changes what mapping the file costs.
    struct BigFile {
        const char* label;
        std::size_t write_bytes;
    };
    const unsigned threads = std::min(std::max(1u, std::thread::hardware_concurrency()), search_readers_max);
    // The viewer with all its readers and with one, beside rg on all its threads and on one;
    // grep where it is not too slow to wait for.
    const auto find_race = [&](const std::string& title, const std::string& big, bool with_grep) {
        std::vector<Contestant> find = {
            {"ztdocs Find (the viewer's process)", {self, "--find", big}, "found ", true},
            {"ztdocs Find, 1 KiB file", {self, "--find", small}, "found ", true},
            {"ztdocs Find, one reader", {self, "--find", big, "1"}, "found ", true},
        };
        if (with_grep) find.push_back({"grep -c", {"grep", "-c", word, big}, "1\n"});
        // What one reader could not go below if it read its blocks: the file read in them, and
        // nothing looked at.
        find.push_back({"dd bs=64K (the reads alone)", {"dd", "if=" + big, "of=/dev/null", "bs=64K", "status=none"}, ""});
        if (have_rg) {
            find.push_back({"rg -c -F", {"rg", "-c", "-F", word, big}, "1\n"});
            find.push_back({"rg -c -F -j1", {"rg", "-c", "-F", "-j1", word, big}, "1\n"});
        }
        std::printf("\n%s, the word on the last line; %u threads read\n", title.c_str(), threads);
        const auto find_figures = race(self, find, rounds);
        report(find, find_figures);
        if (have_rg) {
            std::printf("  ztdocs / rg -c -F: %.2f (goal: at most 1)\n", ratio(find_figures, find[0].name, "rg -c -F"));
            std::printf("  ztdocs, one reader / rg -c -F -j1: %.2f (goal: at most 1); the reads alone / rg -c -F -j1: %.2f\n",
                        ratio(find_figures, "ztdocs Find, one reader", "rg -c -F -j1"),
                        ratio(find_figures, "dd bs=64K (the reads alone)", "rg -c -F -j1"));
        }
        if (with_grep) std::printf("  ztdocs / grep -c: %.2f\n", ratio(find_figures, find[0].name, "grep -c"));
        std::printf("  ztdocs's peak memory, this file against 1 KiB: %.2f (goal: flat)\n",
                    static_cast<double>(median(find_figures.at(find[0].name).peak_kib)) /
                        static_cast<double>(median(find_figures.at(find[1].name).peak_kib)));
    };
    for (const BigFile& kind : {BigFile{"written 4 MiB at a time", 4u << 20}, BigFile{"written 4 KiB at a time", 4096}}) {
        const std::string big = folder.make_repeated("one-gib.txt", find_bytes, manual, ending, kind.write_bytes);
        find_race(std::string("Find through 1 GiB (") + kind.label + ")", big, true);
    }
    {
        // Reading a hole fills the page cache with zeros, 8 GiB of it, which the first
        // (uncounted) round does.
        const std::string sparse =
            folder.make_sparse("eight-gib.txt", sparse_find_bytes, "first line of the file\n", ending);
        find_race("Find through 8 GiB (sparse: zeros between the first line and the last)", sparse, false);
        std::filesystem::remove(sparse);
    }
    return 0;
}

}  // namespace
}  // namespace zt::bench

int main(int argc, char** argv) {
    try {
        if (argc > 2 && std::strcmp(argv[1], "--measure") == 0) return zt::bench::measure(argv + 2);
        if ((argc == 3 || argc == 4) && (std::strcmp(argv[1], "--down") == 0 || std::strcmp(argv[1], "--find") == 0)) {
            return zt::bench::child(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
        }
        const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
        if (rounds < 1) {
            std::fprintf(stderr, "usage: %s [ROUNDS]\n", argv[0]);
            return 2;
        }
        char self[4096];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) throw std::runtime_error("cannot find this program's own file");
        self[length] = '\0';
        return zt::bench::main_bench(self, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
