// The viewer on the simulated PC: a PC that watches how the file is read, the keys of a
// script held for its key waits, and a run of the real viewer that compares its screen with
// the viewer model's before every key. The tests and the fuzz target share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "support/sim_pc.h"
#include "support/viewer_model.h"
#include "viewer/viewer.h"

namespace zt::test {

// The simulated PC keyboard's key for a key of a script.
inline SimKey sim_key(const ScriptKey& k) {
    return k.extended ? extended(k.code) : key(static_cast<char>(k.code));
}

// Holds the keys for the program's key waits, one at each; a key marked in typed_during_search
// is typed while the search before it runs: a key check finds it once the search has read so
// many blocks since the key before was taken.
inline void press_at_waits(SimPc& pc, const std::vector<ScriptKey>& keys,
                           const std::map<std::size_t, int>& typed_during_search = {}) {
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const ScriptKey& k = keys[index];
        const auto marked = typed_during_search.find(index);
        if (marked == typed_during_search.end()) {
            if (k.rows > 0) {
                pc.resize_at_wait(k.rows);
            } else {
                pc.press_at_wait(sim_key(k));
            }
        } else if (k.rows > 0) {
            pc.resize_during_work(k.rows, marked->second);
        } else {
            pc.press_during_work(sim_key(k), marked->second);
        }
    }
}

// A simulated PC for the viewer: Esc at every key wait once the keys run out (twice from the
// Find line), and a watch on how the file is read.
class ViewerPc : public SimPc {
public:
    explicit ViewerPc(AdapterKind adapter = AdapterKind::vga, int text_rows = 25)
        : SimPc(adapter, text_rows) {
        key_when_out = key('\x1b');
    }

    bool answer_seek_end = true;
    // Reads and seeks that break the rules: reads of other sizes than the window's one or
    // two blocks or a search's read, seeks to offsets that are not multiples of 16384, reads
    // at an offset of other sizes than a search's read or at offsets that are not multiples
    // of a search's block.
    std::vector<std::string> bad_accesses;

    std::optional<std::size_t> dos_read(int handle, std::span<uint8_t> dest) override {
        if (dest.size() != 16384 && dest.size() != 32768 && dest.size() != search_read_bytes) {
            bad_access("read of " + std::to_string(dest.size()));
        }
        return SimPc::dos_read(handle, dest);
    }
    // Called from a search's threads, while the thread that runs it reads through DOS.
    std::optional<std::size_t> file_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) override {
        if (dest.size() != search_read_bytes || offset % search_block_bytes != 0) {
            bad_access("read of " + std::to_string(dest.size()) + " at " + std::to_string(offset));
        }
        return SimPc::file_read_at(handle, offset, dest);
    }
    bool dos_seek(int handle, uint64_t offset) override {
        if (offset % 16384 != 0) bad_access("seek to " + std::to_string(offset));
        return SimPc::dos_seek(handle, offset);
    }
    std::optional<uint64_t> dos_seek_end(int handle) override {
        if (!answer_seek_end) return std::nullopt;
        return SimPc::dos_seek_end(handle);
    }

private:
    void bad_access(std::string what) {
        const std::lock_guard<std::mutex> lock(bad_accesses_mutex_);
        bad_accesses.push_back(std::move(what));
    }

    std::mutex bad_accesses_mutex_;
};

// How a run against the model should be made.
struct ModelRunOptions {
    AdapterKind adapter = AdapterKind::vga;
    int rows = 25;
    bool answer_seek_end = true;
    // Milliseconds the clock moves at every reading (long searches: 100 and more).
    int32_t clock_step = 1;
    // Keys of the script typed while the search before them runs (see press_at_waits).
    std::map<std::size_t, int> typed_during_search;
    // How many reads of the file the PC serves at once: a search's threads. Keys typed
    // during a search come after so many of its reads, so that they take one reader.
    unsigned readers = 1;
};

inline std::string describe_key(const ScriptKey& key) {
    if (key.rows > 0) return "resize to " + std::to_string(key.rows) + " rows";
    return key.extended ? "extended " + std::to_string(key.code) : "byte " + std::to_string(key.code);
}

// Views the file with the keys and compares, before every key and after the last, the
// page (characters and attributes), the status row under it, the cursor, the top's file
// offset and the left column with the model's. A key that does not redraw must leave the page untouched: a mark
// is put on the screen before every key, and only a redraw may take it away. Keys typed
// during a search are not waits: the model takes an Esc among them as cancelling the search
// and the others as keys typed after it. Gives "" when all agreed, otherwise what differed
// first.
inline std::string run_against_model(const std::string& file, const std::vector<ScriptKey>& keys,
                                     const ModelRunOptions& options = {}) {
    ViewerPc pc(options.adapter, options.rows);
    pc.answer_seek_end = options.answer_seek_end;
    pc.set_clock_step(options.clock_step);
    pc.readers = options.readers;
    pc.write_file("VIEW.TXT", file);
    press_at_waits(pc, keys, options.typed_during_search);
    Console console(pc);
    console.console_init();
    Viewer viewer(pc, console);

    std::optional<ViewerModel> model;
    std::string failure;
    bool marked = false;
    std::size_t model_done = 0;
    constexpr uint8_t mark_attr = 0x4F;
    const auto during_search = [&](std::size_t index) {
        return options.typed_during_search.count(index) != 0;
    };
    pc.on_key_wait = [&] {
        if (!failure.empty()) return;
        if (!model) model.emplace(file, viewer.page_lines(), viewer.page_columns());
        const std::size_t done = pc.keys_taken();
        if (during_search(done)) return;
        // The keys read since the last wait (if any) have been run: the model runs them too.
        bool redrawn = done == 0;
        while (model_done < done) {
            const ScriptKey& key = keys[model_done++];
            // An Esc typed during the search that this key starts cancels it; the keys
            // typed before that Esc come after the search.
            std::size_t cancel_at = model_done;
            while (cancel_at < keys.size() && during_search(cancel_at) &&
                   !(!keys[cancel_at].extended && keys[cancel_at].code == key_escape)) {
                ++cancel_at;
            }
            const bool cancelled = cancel_at < keys.size() && during_search(cancel_at);
            if (model->key(key, cancelled)) redrawn = true;
            if (cancelled) {
                for (std::size_t i = model_done; i < cancel_at; ++i) {
                    if (model->key(keys[i])) redrawn = true;
                }
                model_done = cancel_at + 1;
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
        if (viewer.page_lines() != model->page_lines()) {
            failure = where() + "viewer page of " + std::to_string(viewer.page_lines()) +
                      " lines, model " + std::to_string(model->page_lines());
            return;
        }
        const ViewerModel::Page page = model->page();
        const VideoHardware& video = pc.video();
        const std::span<const uint8_t> memory = video.memory(video.active_segment());
        const auto row_bytes = static_cast<std::size_t>(video.text_columns()) * 2;
        std::vector<uint8_t> wanted(static_cast<std::size_t>(viewer.page_columns()) * 2);
        const auto compare = [&](int row, const std::string& chars, const std::string& attrs,
                                 bool may_be_marked) {
            // The row as cells (character, attribute), compared whole with the video memory;
            // cell by cell only to say where it differs.
            for (int column = 0; column < viewer.page_columns(); ++column) {
                wanted[column * 2] = static_cast<uint8_t>(chars[column]);
                wanted[column * 2 + 1] = static_cast<uint8_t>(attrs[column]);
            }
            if (row == 0 && marked && !redrawn && may_be_marked) wanted[1] = mark_attr;
            const std::size_t start = static_cast<std::size_t>(row) * row_bytes;
            if (start + wanted.size() <= memory.size() &&
                std::equal(wanted.begin(), wanted.end(),
                           memory.begin() + static_cast<std::ptrdiff_t>(start))) {
                return true;
            }
            for (int column = 0; column < viewer.page_columns(); ++column) {
                const uint8_t want = wanted[column * 2];
                const uint8_t want_attr = wanted[column * 2 + 1];
                const uint8_t got = video.char_at(row, column);
                if (got != want || video.attr_at(row, column) != want_attr) {
                    std::ostringstream out;
                    out << where() << "row " << row << " column " << column << ": screen "
                        << int(got) << "/" << int(video.attr_at(row, column)) << ", model "
                        << int(want) << "/" << int(want_attr) << "\n model row: " << chars;
                    failure = out.str();
                    return false;
                }
            }
            return true;
        };
        const std::string status_attrs(text_columns, static_cast<char>(attr_status_line));
        const int status_row = model->page_lines();
        if (video.text_rows() != status_row + 1) {
            failure = where() + "the screen has " + std::to_string(video.text_rows()) + " rows";
            return;
        }
        for (int row = 0; row < model->page_lines(); ++row) {
            if (!compare(row, page.rows[row], page.attrs[row], true)) return;
        }
        if (!compare(status_row, model->status(), status_attrs, false)) return;
        if (video.cursor().row != status_row || video.cursor().column != model->cursor_column()) {
            failure = where() + "cursor at " + std::to_string(video.cursor().row) + "," +
                      std::to_string(video.cursor().column) + ", model column " +
                      std::to_string(model->cursor_column());
            return;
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
