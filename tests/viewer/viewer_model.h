// A plain reference of the viewer: the commands over the whole file in memory, with the
// page's top as a file offset, and a run of the real viewer on the simulated PC that
// compares its screen with the reference's before every key. The tests and the fuzz
// target share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "support/sim_pc.h"
#include "viewer/viewer.h"

namespace zt::test {

// The reference: lines end with a line feed; the commands as the viewer's rules give them.
class ViewerModel {
public:
    ViewerModel(std::string_view file, int page_lines, int page_columns)
        : file_(file), page_lines_(page_lines), page_columns_(page_columns) {}

    // Whether the key loop runs a command (and redraws) for this scan code.
    static bool in_table(uint8_t scan_code) { return scan_code >= 71 && scan_code <= 81; }

    void command(uint8_t scan_code) {
        switch (scan_code) {
            case 71: top_ = 0; left_ = 0; break;
            case 72: top_ = line_up(top_); break;
            case 73: for (int i = 0; i < page_lines_; ++i) top_ = line_up(top_); break;
            case 75: left_ = 0; break;
            case 77: left_ += 8; break;
            case 79: top_ = go_to_end(top_); break;
            case 80: top_ = line_down(top_); break;
            case 81: top_ = page_down(top_); break;
            default: break;
        }
    }

    // The page's rows as the viewer draws them from the top. A page never reads past the
    // end of the block after the top's block (where the viewer's window would have to let
    // the top go).
    std::vector<std::string> page() const {
        std::vector<std::string> rows(page_lines_, std::string(page_columns_, ' '));
        const uint64_t reach = std::min<uint64_t>(file_.size(), top_ / 16384 * 16384 + 32768);
        int row = 0;
        uint64_t column = 0;
        std::size_t cell = 0;
        const uint64_t right = left_ + page_columns_;
        auto put = [&](char ch) {
            if (column >= left_ && column < right) rows[row][cell++] = ch;
            ++column;
        };
        for (uint64_t at = top_; at < reach; ++at) {
            const char ch = file_[at];
            if (ch == '\r') continue;
            if (ch == '\n' || ch == '\f') {
                if (++row == page_lines_) break;
                column = 0;
                cell = 0;
                continue;
            }
            if (ch == '\t') {
                for (uint64_t n = 8 - column % 8; n > 0; --n) put(' ');
                continue;
            }
            put(ch);
        }
        return rows;
    }

    uint64_t top() const { return top_; }
    uint64_t left_column() const { return left_; }

private:
    // The line start at or before `at`: just after the line feed before it, or 0.
    uint64_t back_to_line_start(uint64_t at) const {
        if (at == 0) return 0;
        const std::size_t lf = file_.rfind('\n', at - 1);
        return lf == std::string_view::npos ? 0 : lf + 1;
    }
    uint64_t line_up(uint64_t top) const {
        if (top == 0) return 0;
        return back_to_line_start(top - 1);
    }
    uint64_t line_down(uint64_t top) const {
        if (top >= file_.size()) return top;
        // The top's first byte is passed over unseen, even when it is a line feed.
        const std::size_t lf = file_.find('\n', top + 1);
        if (lf != std::string_view::npos) return lf + 1;
        return back_to_line_start(file_.size());
    }
    uint64_t page_down(uint64_t top) const {
        for (int i = 0; i < page_lines_; ++i) top = line_down(top);
        return top;
    }
    uint64_t go_to_end(uint64_t top) const {
        for (;;) {
            const uint64_t noted = top;
            top = page_down(top);
            if (top == noted) return top;
        }
    }

    std::string_view file_;
    int page_lines_;
    int page_columns_;
    uint64_t top_ = 0;
    uint64_t left_ = 0;
};

// One key of a script: a byte, or an extended key given by its scan code.
struct ScriptKey {
    bool extended = false;
    uint8_t code = 0;
};

// A simulated PC that types a script of keys, calls a hook at every key wait, types Esc when
// the script is done, and watches how the file is read.
class ScriptedPc : public SimPc {
public:
    using SimPc::SimPc;

    std::vector<ScriptKey> script;
    std::size_t next_key = 0;
    std::function<void()> on_key_wait;
    bool answer_seek_end = true;
    // Reads and seeks that break the window's rules: reads of other sizes than one or two
    // blocks, seeks to offsets that are not multiples of 16384.
    std::vector<std::string> bad_accesses;

    uint8_t dos_read_char() override {
        if (scan_pending_) {
            scan_pending_ = false;
            return scan_code_;
        }
        if (on_key_wait) on_key_wait();
        if (next_key >= script.size()) return 27;
        const ScriptKey key = script[next_key++];
        if (!key.extended) return key.code;
        scan_pending_ = true;
        scan_code_ = key.code;
        return 0;
    }
    std::optional<std::size_t> dos_read(int handle, std::span<uint8_t> dest) override {
        if (dest.size() != 16384 && dest.size() != 32768) {
            bad_accesses.push_back("read of " + std::to_string(dest.size()));
        }
        return SimPc::dos_read(handle, dest);
    }
    bool dos_seek(int handle, uint64_t offset) override {
        if (offset % 16384 != 0) bad_accesses.push_back("seek to " + std::to_string(offset));
        return SimPc::dos_seek(handle, offset);
    }
    std::optional<uint64_t> dos_seek_end(int handle) override {
        if (!answer_seek_end) return std::nullopt;
        return SimPc::dos_seek_end(handle);
    }

private:
    bool scan_pending_ = false;
    uint8_t scan_code_ = 0;
};

// How a run against the model should be made.
struct ModelRunOptions {
    AdapterKind adapter = AdapterKind::vga;
    int rows = 25;
    bool answer_seek_end = true;
};

inline std::string describe_key(const ScriptKey& key) {
    return key.extended ? "extended " + std::to_string(key.code) : "byte " + std::to_string(key.code);
}

// Views the file with the keys and compares, before every key and after the last, the
// page (characters and attributes), the top's file offset and the left column with the
// model's. A key outside the table must leave the screen untouched: a mark is put on the
// screen before every key, and only a redraw may take it away. Gives "" when all agreed,
// otherwise what differed first.
inline std::string run_against_model(const std::string& file, const std::vector<ScriptKey>& keys,
                                     const ModelRunOptions& options = {}) {
    ScriptedPc pc(options.adapter, options.rows);
    pc.answer_seek_end = options.answer_seek_end;
    pc.write_file("VIEW.TXT", file);
    pc.script = keys;
    Console console(pc);
    console.console_init();
    Viewer viewer(pc, console);

    std::optional<ViewerModel> model;
    std::string failure;
    bool marked = false;
    constexpr uint8_t mark_attr = 0x4F;
    pc.on_key_wait = [&] {
        if (!failure.empty()) return;
        if (!model) model.emplace(file, viewer.page_lines(), viewer.page_columns());
        // The key just read (if any) has been run: the model runs it too.
        const std::size_t done = pc.next_key;
        bool redrawn = done == 0;
        if (done > 0) {
            const ScriptKey& key = keys[done - 1];
            if (key.extended && ViewerModel::in_table(key.code)) {
                model->command(key.code);
                redrawn = true;
            }
        }
        // Described only when something differs: the checks run before every key.
        const auto where = [&] {
            std::ostringstream out;
            out << "after " << done << " keys";
            if (done > 0) out << " (last " << describe_key(keys[done - 1]) << ")";
            out << ", model top " << model->top() << " left " << model->left_column() << ": ";
            return out.str();
        };
        if (viewer.page_top_offset() != static_cast<int64_t>(model->top())) {
            failure = where() + "viewer top " + std::to_string(viewer.page_top_offset());
            return;
        }
        if (viewer.left_column() != model->left_column()) {
            failure = where() + "viewer left " + std::to_string(viewer.left_column());
            return;
        }
        const std::vector<std::string> rows = model->page();
        const VideoHardware& video = pc.video();
        const std::span<const uint8_t> memory = video.memory(video.active_segment());
        const auto row_bytes = static_cast<std::size_t>(video.text_columns()) * 2;
        std::vector<uint8_t> wanted(static_cast<std::size_t>(viewer.page_columns()) * 2);
        for (int row = 0; row < viewer.page_lines(); ++row) {
            // The row as cells (character, attribute), compared whole with the video memory.
            for (int column = 0; column < viewer.page_columns(); ++column) {
                wanted[column * 2] = static_cast<uint8_t>(rows[row][column]);
                wanted[column * 2 + 1] = attr_normal;
            }
            if (row == 0 && marked && !redrawn) wanted[1] = mark_attr;
            const std::size_t start = row * row_bytes;
            if (start + wanted.size() <= memory.size() &&
                std::equal(wanted.begin(), wanted.end(),
                           memory.begin() + static_cast<std::ptrdiff_t>(start))) {
                continue;
            }
            for (int column = 0; column < viewer.page_columns(); ++column) {
                const uint8_t want = wanted[column * 2];
                const uint8_t want_attr = wanted[column * 2 + 1];
                const uint8_t got = video.char_at(row, column);
                if (got != want || video.attr_at(row, column) != want_attr) {
                    std::ostringstream out;
                    out << where() << "row " << row << " column " << column << ": screen "
                        << int(got) << "/" << int(video.attr_at(row, column)) << ", model "
                        << int(want) << "/" << int(want_attr) << "\n model row: " << rows[row];
                    failure = out.str();
                    return;
                }
            }
        }
        if (!pc.bad_accesses.empty()) {
            failure = where() + pc.bad_accesses.front();
            return;
        }
        pc.video().memory(pc.video().active_segment())[1] = mark_attr;
        marked = true;
    };
    const int result = viewer.view_file("VIEW.TXT");
    if (!failure.empty()) return failure;
    if (result != 0) return "view_file gave " + std::to_string(result);
    if (pc.open_handles() != 0) return "the file was left open";
    return "";
}

}  // namespace zt::test
