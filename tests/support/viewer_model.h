// A plain reference of the viewer: the commands over the whole file in memory, with the
// page's top as a file offset. The viewer's tests, its fuzz target and the end-to-end tests
// share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc_services/keys.h"
#include "pc_services/screen.h"

namespace zt::test {

// One key of a script: a byte, or an extended key given by its scan code; or, where rows is
// not 0, no key but the screen resized to that many rows (which the viewer reads as the
// extended key scan_screen_resized).
struct ScriptKey {
    bool extended = false;
    uint8_t code = 0;
    int rows = 0;
};

// The extended key of a scan code, and a resize of the screen.
inline ScriptKey ext(uint8_t scan_code) { return {true, scan_code}; }
inline ScriptKey resize_to(int rows) { return {true, scan_screen_resized, rows}; }

// The reference: lines end with a line feed; the commands as the viewer's rules give them;
// Find over the whole file in memory, with the status line it shows on the row under the
// page, the screen's last.
class ViewerModel {
public:
    static constexpr const char* status_text =
        "Press \x18, \x19, \x1a, \x1b, PgDn, PgUp, Home or End to move. Press the ESC key to Exit: ";

    ViewerModel(std::string_view file, int page_lines, int page_columns)
        : file_(file), page_lines_(page_lines), page_columns_(page_columns) {}

    // One key as the key loop and the Find line take it; whether the page is redrawn.
    // cancelled: the key starts a search that Esc cancels while it runs.
    bool key(const ScriptKey& key, bool cancelled = false) {
        if (key.rows > 0) {
            // The page takes every row but the last; the status row keeps what it shows.
            page_lines_ = key.rows - 1;
            return true;
        }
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
    static bool in_table(uint8_t scan_code) {
        return scan_code >= scan_home && scan_code <= scan_page_down;
    }

    void command(uint8_t scan_code) {
        switch (scan_code) {
            case scan_home: top_ = 0; left_ = 0; break;
            case scan_up: top_ = line_up(top_); break;
            case scan_page_up: for (int i = 0; i < page_lines_; ++i) top_ = line_up(top_); break;
            case scan_left: left_ = 0; break;
            case scan_right: left_ += 8; break;
            case scan_end: top_ = go_to_end(top_); break;
            case scan_down: top_ = line_down(top_); break;
            case scan_page_down: top_ = page_down(top_); break;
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
        const std::string blank_row(page_columns_, ' ');
        const std::string normal_row(page_columns_, static_cast<char>(attr_normal));
        Page page{std::vector<std::string>(page_lines_, blank_row),
                  std::vector<std::string>(page_lines_, normal_row)};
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
                if (matched[c.byte - top_]) page.attrs[c.row][c.column] = static_cast<char>(attr_status_line);
            }
        }
        return page;
    }

    uint64_t top() const { return top_; }
    uint64_t left_column() const { return left_; }
    int page_lines() const { return page_lines_; }
    // The status row's text (80 cells) and the cursor's column on it.
    const std::string& status() const { return status_; }
    std::size_t cursor_column() const { return cursor_column_; }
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
    }
    // The status line of the viewing back; the page is not drawn again.
    bool restore_status() {
        message_ = false;
        show_status(status_text);
        return false;
    }

    bool prompt_key(const ScriptKey& key, bool cancelled) {
        if (key.extended) return false;
        const uint8_t code = key.code;
        if (code == key_escape) {
            prompt_ = false;
            return restore_status();
        }
        if (code == key_enter) {
            prompt_ = false;
            const std::string text = typed_.empty() ? last_ : typed_;
            if (text.empty()) return restore_status();
            search(text, true, cancelled);
            return true;
        }
        if (code == key_backspace) {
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
    // shown reversed, whether the status row holds a message until the next key.
    bool prompt_ = false;
    std::string typed_;
    std::string last_;
    std::string highlight_;
    bool message_ = false;
    std::string status_ = std::string(status_text) + "  ";
    std::size_t cursor_column_ = 78;
};

}  // namespace zt::test
