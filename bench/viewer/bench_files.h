// What the viewer's benchmarks and its memory driver stand on: text files made in a
// scratch folder under TMPDIR or /tmp (removed again), and a viewer on a simulated PC.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "console/console.h"
#include "support/scratch_files.h"
#include "support/sim_pc.h"
#include "viewer/viewer.h"

namespace zt::bench {

// Lines of text, 20 to 100 bytes each with CR LF, the same for the same size.
std::string bench_text(std::size_t size);

// A scratch folder of files that goes when this does.
class BenchFiles {
public:

    // A file that holds `text` and nothing else.
    std::string make_file(const std::string& name, const std::string& text) const;
    // A file of `size` bytes that starts with `text` and ends with `ending` (`text` again when
    // it is empty), with a hole between: with `text` at both ends, the viewer sees the same
    // first and last lines as in a file of `text` alone.
    std::string make_sparse(const std::string& name, uint64_t size, const std::string& text,
                            const std::string& ending = "") const;
    // A file of `size` bytes: `piece` over and over, then `ending` as its last bytes, written
    // write_bytes at a time (how a file was written decides how the page cache holds it).
    std::string make_repeated(const std::string& name, uint64_t size, const std::string& piece,
                              const std::string& ending, std::size_t write_bytes = 4u << 20) const;

private:
    test::ScratchFolder folder_{"ztdocs-viewer-bench"};
};

// A simulated PC for long runs: it does not keep a record of every seek, and it can
// decline to give a file's length, as a machine without DOS 4202h would.
class BenchPc : public test::SimPc {
public:
    bool answer_seek_end = true;
    // Reads served at once as the Linux PC serves them: one per processor.
    BenchPc() { readers = std::max(1u, std::thread::hardware_concurrency()); }
    bool dos_seek(int handle, uint64_t offset) override {
        const bool done = SimPc::dos_seek(handle, offset);
        seeks.clear();
        return done;
    }
    std::optional<uint64_t> dos_seek_end(int handle) override {
        if (!answer_seek_end) return std::nullopt;
        return SimPc::dos_seek_end(handle);
    }
    // A read at an offset in one system call, as the Linux PC makes it.
    std::optional<std::size_t> dos_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) override {
        ++dos_reads;
        return file_services().read_at(handle, offset, dest);
    }
    // The same read shown in place, as the Linux PC shows it.
    std::optional<std::size_t> dos_view_at(int handle, uint64_t offset, std::size_t count,
                                           const BytesLook& look) override {
        ++dos_reads;
        return file_services().view_at(handle, offset, count, look);
    }
    void file_view_end(int handle) override { file_services().end_view(handle); }
};

// A viewer on a file, driven key by key without its key loop.
class ViewerRig {
public:
    explicit ViewerRig(const std::string& path, bool answer_seek_end = true);
    ~ViewerRig();
    ViewerRig(const ViewerRig&) = delete;
    ViewerRig& operator=(const ViewerRig&) = delete;

    // An extended key of the command table, and the redraw after it.
    void key(uint8_t scan_code) {
        viewer.viewer_command(scan_code);
        viewer.render_page();
    }
    int64_t top() const { return viewer.page_top_offset(); }

    BenchPc pc;
    Console console{pc};
    Viewer viewer{pc, console};
    bool opened = false;
};

}  // namespace zt::bench
