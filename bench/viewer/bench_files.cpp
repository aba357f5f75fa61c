/*
 * Makes repeatable text and writes it out as files that are plain, sparse or filled with a
 * repeated piece, then opens a viewer on such a file. The file makers share one positioned write
 * that carries on after short writes, and they return the path for the rig to open. Failures
 * throw, so a benchmark does not run on a half-made file.
 */
#include "bench_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zt::bench {

std::string bench_text(std::size_t size) {
    std::string text;
    // The last row may overshoot size by up to 101 bytes (100 and CR LF, less one), which the
    // spare 128 cover.
    text.reserve(size + 128);
    uint32_t state = 12345;
    for (int line = 0; text.size() < size; ++line) {
        state = state * 1103515245u + 12345u;
        // Gives 20 to 100 bytes before the CR LF; the fixed seed and wrapping unsigned arithmetic
        // repeat the same lengths on every run.
        const std::size_t length = 20 + (state >> 16) % 81;
        std::string row = "line " + std::to_string(line) + ":";
        while (row.size() < length) row.push_back(static_cast<char>('a' + (row.size() * 7 + line) % 26));
        text += row + "\r\n";
    }
    text.resize(size);
    return text;
}

namespace {

void write_at(int fd, const std::string& text, uint64_t offset) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::pwrite(fd, text.data() + done, text.size() - done,
                                     static_cast<off_t>(offset + done));
        // A write of zero bytes counts as failure too, since the loop would otherwise never
        // advance.
        if (put <= 0) throw std::runtime_error("cannot write a benchmark file");
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace

std::string BenchFiles::make_file(const std::string& name, const std::string& text) const {
    return make_sparse(name, text.size(), text);
}

std::string BenchFiles::make_sparse(const std::string& name, uint64_t size, const std::string& text,
                                    const std::string& ending) const {
    const std::string path = folder_ / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + path);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot size " + path);
    }
    write_at(fd, text, 0);
    const std::string& last = ending.empty() ? text : ending;
    // With 100 bytes of text, no ending and a size of 1000, the second copy goes to offset 900.
    if (size > text.size()) write_at(fd, last, size - last.size());
    ::close(fd);
    return path;
}

std::string BenchFiles::make_repeated(const std::string& name, uint64_t size, const std::string& piece,
                                      const std::string& ending, std::size_t write_bytes) const {
    // An empty piece would never fill the buffer below, and an ending longer than size would wrap
    // the unsigned body length.
    if (piece.empty() || ending.size() > size) throw std::runtime_error("no such file to make");
    const std::string path = folder_ / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + path);
    // The pieces one after another, write_bytes at a time; the last cut where the ending begins.
    std::string text;
    while (text.size() < write_bytes + piece.size()) text += piece;
    const uint64_t body = size - ending.size();
    for (uint64_t done = 0; done < body;) {
        // Resumes mid-piece: with a 10-byte piece and 4-byte writes, the third starts at 8 and
        // runs into the next copy, which the buffer's extra piece allows.
        const std::size_t from = static_cast<std::size_t>(done % piece.size());
        const auto count = static_cast<std::size_t>(std::min<uint64_t>(write_bytes, body - done));
        write_at(fd, text.substr(from, count), done);
        done += count;
    }
    write_at(fd, ending, body);
    ::close(fd);
    return path;
}

ViewerRig::ViewerRig(const std::string& path, bool answer_seek_end) {
    pc.answer_seek_end = answer_seek_end;
    console.console_init();
    opened = viewer.viewer_open(path);
    // The destructor does not run after this throw, so viewer_close is not called for a failed
    // open.
    if (!opened) throw std::runtime_error("cannot open " + path);
    viewer.render_page();
}

ViewerRig::~ViewerRig() {
    if (opened) viewer.viewer_close();
}

}  // namespace zt::bench
