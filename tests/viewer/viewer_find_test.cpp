#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_rows.h"
#include "support/viewer_pc.h"

namespace zt::test {
namespace {

void type(std::vector<ScriptKey>& keys, const std::string& text) {
    for (const char ch : text) keys.push_back({false, static_cast<uint8_t>(ch)});
}

// Lines of filler text up to size bytes, with the word planted so that its first byte lies
// at each of the offsets; the lines are kept short, but for one of 100000 bytes.
std::string planted_file(std::size_t size, const std::vector<std::size_t>& offsets, const std::string& word,
                         bool crlf) {
    std::string file;
    for (int line = 0; file.size() < size; ++line) {
        const std::size_t length = line == 40 ? 100000 : 20 + line * 7 % 60;
        for (std::size_t i = 0; i < length; ++i) file.push_back(i % 9 == 8 ? ' ' : static_cast<char>('c' + (line + i) % 20));
        if (crlf) file.push_back('\r');
        file.push_back('\n');
    }
    file.resize(size);
    for (const std::size_t at : offsets) file.replace(at, word.size(), word);
    return file;
}

TEST(ViewerFind, MatchesAcrossBlocksWindowEndsAndLongLines) {
    // The word across the window's 16384-byte blocks and its end, across the search's own
    // blocks, far right in the 100000-byte line, at the file's very end; then n, N and
    // the designed keys from wherever the searches left the page.
    const std::string word = "NeeDLe";
    const std::vector<std::size_t> offsets = {16381, 32766, 49151, 65540, 262141, 524287, 786430,
                                              search_block_bytes * 3 - 1};
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        ModelRunOptions options;
        // One reader with CR LF, four with LF.
        options.readers = crlf ? 1 : 4;
        std::string file = planted_file(1100000, offsets, word, crlf);
        // Far right in the long line (line 40 starts after 40 short lines).
        std::size_t line40 = 0;
        for (int line = 0; line < 40; ++line) line40 = file.find('\n', line40) + 1;
        file.replace(line40 + 90000, word.size(), word);
        file.replace(file.size() - word.size(), word.size(), word);
        std::vector<ScriptKey> keys;
        type(keys, "/needle\r");
        for (int i = 0; i < 12; ++i) type(keys, "n");
        keys.push_back(ext(scan_up));
        type(keys, "N");
        keys.push_back(ext(scan_page_up));
        for (int i = 0; i < 12; ++i) type(keys, "N");
        keys.push_back(ext(scan_end));
        type(keys, "nN");
        keys.push_back(ext(scan_right));
        type(keys, "/\r");  // Enter on an empty line: the last search again
        keys.push_back(ext(scan_down));
        keys.push_back(ext(scan_home));
        type(keys, "/eedl\r");
        EXPECT_EQ(run_against_model(file, keys, options), "");
    }
}

TEST(ViewerFind, TheFindLineAndNotFound) {
    struct Case {
        const char* name;
        std::string keys;
        int64_t top;
        std::string status;  // row 24 at the last key wait
        std::string row0;
    };
    const std::string file = "alpha\nbeta gamma\nGAMMA\ndelta\n";
    const Case cases[] = {
        {"typing and Backspace", "/gax\bm", 0, "Find: gam", "alpha"},
        {"Esc changes nothing", "/gam\x1b", 0, viewer_status_text, "alpha"},
        {"a search starts after the top line", "/gamma\r", 6, viewer_status_text, "beta gamma"},
        {"n finds the next after the top line", "/gamma\rn", 17, viewer_status_text, "GAMMA"},
        {"N finds the one before the top line", "/gamma\rnN", 6, viewer_status_text, "beta gamma"},
        {"not found says so", "/zeta\r", 0, "Not found: zeta", "alpha"},
        {"until the next key, which acts", "/zeta\rq", 0, viewer_status_text, "alpha"},
        {"N with nothing before", "/alpha\rN", 0, "Not found: alpha", "alpha"},
        {"n before any search is ignored", "nN", 0, viewer_status_text, "alpha"},
        {"Enter on an empty line, no last search", "/\r", 0, viewer_status_text, "alpha"},
        {"at most 60 characters", "/" + std::string(65, 'z') + "\r", 0, "Not found: " + std::string(60, 'z'), "alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerPc pc;
        Console console(pc);
        console.console_init();
        Viewer viewer(pc, console);
        pc.write_file("F.DOC", file);
        for (const char ch : c.keys) pc.press_at_wait(key(ch));
        std::string status, row0;
        int cursor = -1;
        int64_t top = -1;
        bool taken = false;
        pc.on_key_wait = [&] {
            if (pc.keys_left() != 0 || taken) return;
            taken = true;
            status = pc.row_text(24);
            row0 = pc.row_text(0);
            top = viewer.page_top_offset();
            cursor = pc.video().cursor().column;
        };
        ASSERT_EQ(viewer.view_file("F.DOC"), 0);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(status, padded(c.status));
        EXPECT_EQ(row0, padded(c.row0));
        for (int column = 0; column < 80; ++column) ASSERT_EQ(pc.attr_at(24, column), attr_status_line);
        const std::string shown = c.status;
        EXPECT_EQ(cursor, static_cast<int>(shown.size()));
    }
}

TEST(ViewerFind, MatchesShowReversedUntilTheNextCommand) {
    ViewerPc pc;
    Console console(pc);
    console.console_init();
    Viewer viewer(pc, console);
    pc.write_file("F.DOC", "top\nx Tab\tab TAB\nab\n");
    std::vector<ScriptKey> keys;
    type(keys, "/tab\r");
    keys.push_back(ext(scan_keypad_minus));  // a redraw
    press_at_waits(pc, keys);
    std::vector<std::string> attrs;
    pc.on_key_wait = [&] {
        std::string row;
        for (int column = 0; column < 16; ++column) {
            row.push_back(pc.attr_at(0, column) == attr_status_line ? 'R' : '.');
        }
        attrs.push_back(row);
    };
    ASSERT_EQ(viewer.view_file("F.DOC"), 0);
    ASSERT_EQ(attrs.size(), 7u);
    // "x Tab\tab TAB": a tab is no t, and its three cells are no part of a match.
    EXPECT_EQ(attrs[5], "..RRR......RRR..");
    EXPECT_EQ(attrs[6], "................");
}

TEST(ViewerFind, LongSearchesShowProgressAndEscCancels) {
    // The clock moves 100 ms at every reading: after half a second the search shows how far
    // it has come and looks at the keys. An Esc cancels it; other keys typed meanwhile are
    // run after it, in order.
    const std::string word = "needle";
    const std::string file = planted_file(5 << 20, {(5 << 20) - 100}, word, true);
    struct Case {
        const char* name;
        std::vector<ScriptKey> keys;
        std::map<std::size_t, int> typed_during_search;
    };
    std::vector<ScriptKey> find_keys;
    type(find_keys, "/needle\r");
    auto with = [&](std::vector<ScriptKey> more) {
        std::vector<ScriptKey> keys = find_keys;
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    const Case cases[] = {
        {"Esc cancels", with({{false, key_escape}, ext(scan_down)}), {{8, 8}}},
        {"keys typed before the Esc come after",
         with({ext(scan_down), {false, 'q'}, {false, key_escape}, ext(scan_down)}),
         {{8, 7}, {9, 8}, {10, 9}}},
        {"no Esc: the search ends and the keys follow", with({ext(scan_down), ext(scan_up), {false, 'N'}}),
         {{8, 7}, {9, 8}}},
        {"Esc after n", with({ext(scan_home), {false, 'n'}, {false, key_escape}, ext(scan_page_up)}),
         {{10, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRunOptions options;
        options.clock_step = 100;
        options.typed_during_search = c.typed_during_search;
        EXPECT_EQ(run_against_model(file, c.keys, options), "");
    }

    // What row 24 shows while the search runs.
    ViewerPc pc;
    pc.set_clock_step(100);
    Console console(pc);
    console.console_init();
    Viewer viewer(pc, console);
    pc.write_file("F.DOC", file);
    press_at_waits(pc, find_keys);
    std::vector<std::string> seen;
    pc.on_key_poll = [&] {
        const std::string row = pc.row_text(24);
        if (row.rfind("Find: ", 0) == 0) return;  // the search has shown nothing yet
        if (seen.empty() || seen.back() != row) seen.push_back(row);
    };
    ASSERT_EQ(viewer.view_file("F.DOC"), 0);
    ASSERT_GE(seen.size(), 3u);
    int last_percent = -1;
    for (const std::string& row : seen) {
        SCOPED_TRACE(row);
        ASSERT_EQ(row.substr(0, 13), "Searching... ");
        const int percent = std::stoi(row.substr(13));
        EXPECT_GT(percent, last_percent);
        EXPECT_LT(percent, 100);
        EXPECT_EQ(row.substr(13 + std::to_string(percent).size(), 1), "%");
        last_percent = percent;
    }
    EXPECT_GT(last_percent, 80);
    EXPECT_EQ(viewer.page_top_offset(), static_cast<int64_t>(file.rfind('\n', file.size() - 100) + 1));
}

TEST(ViewerFind, OverFourGiBBothWays) {
    ViewerPc pc;
    // Four readers share the 4 GiB that each search goes through.
    pc.readers = 4;
    const uint64_t size = (uint64_t{4} << 30) + 40000;
    if (!make_sparse_file(pc.path("BIG.DOC"), size, "first line\nsecond Needle line\n", "\nalpha\nthe last needle\ngamma")) {
        GTEST_SKIP() << "the file system here does not make sparse files";
    }
    Console console(pc);
    console.console_init();
    Viewer viewer(pc, console);
    std::vector<int64_t> tops;
    std::vector<std::string> rows, status;
    pc.on_key_wait = [&] {
        tops.push_back(viewer.page_top_offset());
        rows.push_back(pc.row_text(0));
        status.push_back(pc.row_text(24));
    };
    std::vector<ScriptKey> keys;
    type(keys, "/needle\rnNN");
    keys.push_back(ext(scan_up));
    press_at_waits(pc, keys);
    ASSERT_EQ(viewer.view_file("BIG.DOC"), 0);
    const auto last_line = static_cast<int64_t>(size - 21);
    ASSERT_EQ(tops.size(), 13u);
    EXPECT_EQ(tops[8], 11);
    EXPECT_EQ(rows[8], padded("second Needle line"));
    EXPECT_EQ(tops[9], last_line);
    EXPECT_EQ(rows[9], padded("the last needle"));
    EXPECT_EQ(tops[10], 11);
    EXPECT_EQ(tops[11], 11);
    EXPECT_EQ(status[11], padded("Not found: needle"));
    EXPECT_EQ(tops[12], 0);
    EXPECT_EQ(status[12], padded(viewer_status_text));
    EXPECT_TRUE(pc.bad_accesses.empty());
}

}  // namespace
}  // namespace zt::test
