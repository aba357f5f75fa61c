// A plain reference of the viewer: the commands over the whole file in memory, with the
// page's top as a file offset, and a run of the real viewer on the simulated PC that
// compares its screen with the reference's before every key. The tests and the fuzz
// target share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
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

// One key of a script: a byte, or an extended key given by its scan code.
struct ScriptKey {
    bool extended = false;
    uint8_t code = 0;
};

// The reference: lines end with a line feed; the commands as the viewer's rules give them;
// Find over the whole file in memory, with the status line it shows.
class ViewerModel {
public:
    static constexpr const char* status_text =
        "Press \x18, \x19, \x1a, \x1b, PgDn, PgUp, Home or End to move. Press the ESC key to Exit: ";

    ViewerModel(std::string_view file, int page_lines, int page_columns)
        : file_(file), page_lines_(page_lines), page_columns_(page_columns) {}

    // One key as the key loop and the Find line take it; whether the page is redrawn.
    // cancelled: the key starts a search that Esc cancels while it runs.
    bool key(const ScriptKey& key, bool cancelled = false) {
        if (prompt_) return prompt_key(key, cancelled);
        bool redrawn = false;
        if (message_) redrawn = restore_status();
        if (key.extended) {
            if (!in_table(key.code)) return redrawn;
            command(key.code);
            highlight_.clear();
            return true;
        }
        if (key.code == '/') {
            prompt_ = true;
            typed_.clear();
            show_status("Find: ");
        } else if ((key.code == 'n' || key.code == 'N') && !last_.empty()) {
            search(last_, key.code == 'n', cancelled);
            return true;
        }
        return redrawn;
    }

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

    // The page's rows as the viewer draws them from the top, and their attributes: the
    // cells of every match of the highlighted text among the bytes the page reads are
    // reversed. A page never reads past the end of the block after the top's block (where
    // the viewer's window would have to let the top go).
    struct Page {
        std::vector<std::string> rows;
        std::vector<std::string> attrs;
    };
    Page page() const {
        Page page{std::vector<std::string>(page_lines_, std::string(page_columns_, ' ')),
                  std::vector<std::string>(page_lines_, std::string(page_columns_, '\x07'))};
        const uint64_t reach = std::min<uint64_t>(file_.size(), top_ / 16384 * 16384 + 32768);
        struct Cell {
            int row;
            std::size_t column;
            uint64_t byte;
        };
        std::vector<Cell> cells;
        int row = 0;
        uint64_t column = 0;
        std::size_t cell = 0;
        const uint64_t right = left_ + page_columns_;
        uint64_t at = top_;
        auto put = [&](char ch) {
            if (column >= left_ && column < right) {
                cells.push_back({row, cell, at});
                page.rows[row][cell++] = ch;
            }
            ++column;
        };
        for (; at < reach; ++at) {
            const char ch = file_[at];
            if (ch == '\r') continue;
            if (ch == '\n' || ch == '\f') {
                if (++row == page_lines_) {
                    ++at;
                    break;
                }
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
        if (!highlight_.empty()) {
            std::vector<bool> matched(at - top_, false);
            for (uint64_t start = top_; start + highlight_.size() <= at; ++start) {
                if (!matches_at(start, highlight_)) continue;
                for (std::size_t i = 0; i < highlight_.size(); ++i) matched[start - top_ + i] = true;
            }
            for (const Cell& c : cells) {
                if (matched[c.byte - top_]) page.attrs[c.row][c.column] = '\x70';
            }
        }
        return page;
    }

    uint64_t top() const { return top_; }
    uint64_t left_column() const { return left_; }
    // Row 24's text (80 cells) and the cursor's column on it; whether it was written after
    // the page was last drawn (on a screen whose page covers row 24, what shows there).
    const std::string& status() const { return status_; }
    std::size_t cursor_column() const { return cursor_column_; }
    bool status_over_page() const { return status_over_page_; }
    const std::string& last_search() const { return last_; }

private:
    static uint8_t fold(char ch) {
        const auto b = static_cast<uint8_t>(ch);
        return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b;
    }
    bool matches_at(uint64_t start, const std::string& text) const {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (fold(file_[start + i]) != fold(text[i])) return false;
        }
        return true;
    }

    void show_status(const std::string& text) {
        status_ = text;
        cursor_column_ = text.size();
        status_.resize(80, ' ');
        status_over_page_ = true;
    }
    // The status line of the viewing back; a page that covers row 24 is drawn again over it.
    bool restore_status() {
        message_ = false;
        show_status(status_text);
        if (page_lines_ <= 24) return false;
        status_over_page_ = false;
        return true;
    }

    bool prompt_key(const ScriptKey& key, bool cancelled) {
        if (key.extended) return false;
        const uint8_t code = key.code;
        if (code == 27) {
            prompt_ = false;
            return restore_status();
        }
        if (code == 13) {
            prompt_ = false;
            const std::string text = typed_.empty() ? last_ : typed_;
            if (text.empty()) return restore_status();
            search(text, true, cancelled);
            return true;
        }
        if (code == 8) {
            if (!typed_.empty()) typed_.pop_back();
        } else if (code >= 32 && typed_.size() < 60) {
            typed_.push_back(static_cast<char>(code));
        }
        show_status("Find: " + typed_);
        return false;
    }

    // A search and the redraw after it, as Enter, n and N run it.
    void search(const std::string& text, bool forward, bool cancelled) {
        last_ = text;
        highlight_.clear();
        std::optional<uint64_t> match;
        if (forward) {
            const std::size_t lf = file_.find('\n', top_);
            const uint64_t from = lf == std::string_view::npos ? file_.size() : lf + 1;
            for (uint64_t at = from; at + text.size() <= file_.size() && !match; ++at) {
                if (matches_at(at, text)) match = at;
            }
        } else {
            for (uint64_t end = top_; end >= text.size() && !match; --end) {
                if (matches_at(end - text.size(), text)) match = end - text.size();
            }
        }
        show_status(status_text);
        status_over_page_ = page_lines_ <= 24;
        if (cancelled) return;
        if (match) {
            top_ = back_to_line_start(*match);
            highlight_ = text;
        } else {
            show_status("Not found: " + text);
            message_ = true;
        }
    }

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
    // Find: the Find line and what is typed on it, the last text searched for, the text
    // shown reversed, whether row 24 holds a message until the next key.
    bool prompt_ = false;
    std::string typed_;
    std::string last_;
    std::string highlight_;
    bool message_ = false;
    std::string status_ = std::string(status_text) + "  ";
    std::size_t cursor_column_ = 78;
    bool status_over_page_ = page_lines_ <= 24;
};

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
        const auto marked = typed_during_search.find(index);
        if (marked == typed_during_search.end()) {
            pc.press_at_wait(sim_key(keys[index]));
        } else {
            pc.press_during_work(sim_key(keys[index]), marked->second);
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
    // two blocks or a search's block, seeks to offsets that are not multiples of 16384.
    std::vector<std::string> bad_accesses;

    std::optional<std::size_t> dos_read(int handle, std::span<uint8_t> dest) override {
        if (dest.size() != 16384 && dest.size() != 32768 && dest.size() != search_block_bytes) {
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
};

inline std::string describe_key(const ScriptKey& key) {
    return key.extended ? "extended " + std::to_string(key.code) : "byte " + std::to_string(key.code);
}

// Views the file with the keys and compares, before every key and after the last, the
// page (characters and attributes), row 24, the cursor, the top's file offset and the left
// column with the model's. A key that does not redraw must leave the page untouched: a mark
// is put on the screen before every key, and only a redraw may take it away. Keys typed
// during a search are not waits: the model takes an Esc among them as cancelling the search
// and the others as keys typed after it. Gives "" when all agreed, otherwise what differed
// first.
inline std::string run_against_model(const std::string& file, const std::vector<ScriptKey>& keys,
                                     const ModelRunOptions& options = {}) {
    ViewerPc pc(options.adapter, options.rows);
    pc.answer_seek_end = options.answer_seek_end;
    pc.set_clock_step(options.clock_step);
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
                   !(!keys[cancel_at].extended && keys[cancel_at].code == 27)) {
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
        const std::string status_attrs(80, '\x70');
        for (int row = 0; row < viewer.page_lines(); ++row) {
            const bool status_here = row == 24 && model->status_over_page();
            if (!compare(row, status_here ? model->status() : page.rows[row],
                         status_here ? status_attrs : page.attrs[row], true)) {
                return;
            }
        }
        if (viewer.page_lines() <= 24 && !compare(24, model->status(), status_attrs, false)) return;
        if (video.cursor().row != 24 || video.cursor().column != model->cursor_column()) {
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
