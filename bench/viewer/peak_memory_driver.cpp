// Views a file through the simulated PC, moving all over it, and prints the process's
// peak resident memory: End from the file's length, pages and lines both ways, then a
// second viewing whose End pages through the whole file; in both, searches through the whole
// file both ways.
#include <sys/resource.h>

#include <cstdio>
#include <exception>

#include "bench_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    try {
        for (const bool answer_seek_end : {true, false}) {
            zt::bench::ViewerRig rig(argv[1], answer_seek_end);
            rig.key(zt::scan_end);
            for (int i = 0; i < 50; ++i) rig.key(zt::scan_page_up);
            for (int i = 0; i < 200; ++i) rig.key(zt::scan_up);
            rig.key(zt::scan_home);
            for (int i = 0; i < 500; ++i) rig.key(zt::scan_page_down);
            for (int i = 0; i < 500; ++i) rig.key(zt::scan_down);
            for (int i = 0; i < 4; ++i) rig.key(zt::scan_right);
            rig.key(zt::scan_left);
            rig.key(zt::scan_end);
            rig.key(zt::scan_home);
            // Searches through the whole file, forwards and back.
            rig.viewer.viewer_find("a text that is nowhere in the file", zt::FindDirection::forward);
            rig.key(zt::scan_end);
            rig.viewer.viewer_find("a text that is nowhere in the file", zt::FindDirection::backward);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}
