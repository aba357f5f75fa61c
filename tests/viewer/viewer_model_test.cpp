#include "support/viewer_pc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>

namespace zt::test {
namespace {

// How the lines of a generated file look.
struct FileShape {
    const char* name;
    std::size_t size;           // about this many bytes, cut or padded to exactly this many
    std::size_t short_line_max; // most lines are up to this long
    std::size_t long_line;      // every so often a line this long (0: none)
    bool crlf;
    bool final_line_feed;
};

// Text of the given shape: printable text with tabs, form feeds, bare carriage returns,
// bytes 128-255 and the odd control byte, and some empty lines of both kinds.
std::string make_file(const FileShape& shape, std::mt19937& random) {
    std::string text;
    text.reserve(shape.size + 1024);
    std::uniform_int_distribution<int> percent(0, 99);
    while (text.size() < shape.size) {
        std::size_t length = std::uniform_int_distribution<std::size_t>(0, shape.short_line_max)(random);
        // Long lines are plain text, so that no form feed cuts them short on the screen.
        const bool long_line = shape.long_line != 0 && percent(random) < 2;
        if (long_line) length = shape.long_line;
        for (std::size_t i = 0; i < length; ++i) {
            const int p = long_line ? 99 : percent(random);
            char ch = static_cast<char>('a' + (text.size() + i) % 26);
            if (p < 4) ch = '\t';
            else if (p < 5) ch = '\f';
            else if (p < 6) ch = '\r';
            else if (p < 8) ch = static_cast<char>(128 + percent(random));
            else if (p < 9) ch = static_cast<char>(percent(random) % 32 == 10 ? 0 : percent(random) % 32);
            else if (p < 20) ch = ' ';
            if (ch == '\n') ch = 'n';
            text.push_back(ch);
        }
        if (shape.crlf && percent(random) < 90) text.push_back('\r');
        text.push_back('\n');
    }
    text.resize(shape.size);
    if (!text.empty()) {
        if (shape.final_line_feed) text.back() = '\n';
        else if (text.back() == '\n') text.back() = 'z';
    }
    return text;
}

// Keys with the weights a reader might give them, and some that the viewer must ignore.
std::vector<ScriptKey> make_keys(std::size_t count, std::mt19937& random) {
    struct Weighted {
        ScriptKey key;
        int weight;
    };
    const Weighted keys[] = {
        {{true, scan_down}, 25},        {{true, scan_page_down}, 14},  {{true, scan_up}, 16},
        {{true, scan_page_up}, 10},     {{true, scan_end}, 4},         {{true, scan_home}, 3},
        {{true, scan_right}, 6},        {{true, scan_left}, 3},        {{true, scan_keypad_minus}, 1},
        {{true, scan_keypad_5}, 1},     {{true, scan_keypad_plus}, 1}, {{true, scan_f1}, 2},
        {{true, scan_home - 1}, 1},     {{true, scan_insert}, 1},      {{false, 'q'}, 1},
        {{false, scan_home}, 1},        {{false, 0xE0}, 1},
    };
    std::vector<int> weights;
    for (const Weighted& w : keys) weights.push_back(w.weight);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<ScriptKey> script;
    for (std::size_t i = 0; i < count; ++i) script.push_back(keys[pick(random)].key);
    return script;
}

// Keys that search: the Find line with text taken from the file (its letters' cases
// changed now and then), text that is nowhere, Backspace, Esc, Enter on an empty line,
// more than the line takes; then n and N; mixed into keys of the kind above.
std::vector<ScriptKey> make_keys_with_finds(const std::string& file, std::size_t count,
                                            std::mt19937& random) {
    std::vector<ScriptKey> script;
    std::uniform_int_distribution<int> percent(0, 99);
    auto type = [&](uint8_t code) { script.push_back({false, code}); };
    while (script.size() < count) {
        const int p = percent(random);
        if (p < 55) {
            for (const ScriptKey& key : make_keys(1 + percent(random) % 4, random)) script.push_back(key);
            continue;
        }
        if (p < 75) {
            const int q = percent(random);
            type(q < 50 ? 'n' : 'N');
            continue;
        }
        type('/');
        const int kind = percent(random);
        std::string text;
        if (kind < 70 && !file.empty()) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, file.size() - 1)(random);
            text = file.substr(at, 1 + percent(random) % 12);
        } else if (kind < 85) {
            text = "qzxj" + std::to_string(percent(random));
        } else if (kind < 92) {
            text = std::string(70, 'a');
        }
        for (const char ch : text) {
            auto code = static_cast<uint8_t>(ch);
            // The Find line's own keys would end it or delete: a search for them is not typed.
            if (code == key_extended_prefix || code == key_backspace || code == key_enter ||
                code == key_escape) {
                code = '.';
            }
            if (std::isalpha(code) != 0 && percent(random) < 30) code ^= 0x20;
            type(code);
            if (percent(random) < 5) {
                type(key_backspace);
                type(code);
            }
        }
        if (percent(random) < 5) type(key_backspace);
        if (percent(random) < 5) script.push_back({true, scan_up});
        type(percent(random) < 88 ? key_enter : key_escape);
    }
    return script;
}

bool big_run() {
    const char* value = std::getenv("ZT_VIEWER_MODEL_BIG");
    return value != nullptr && *value != '\0' && *value != '0';
}

TEST(ViewerModel, GeneratedFilesAndRandomKeys) {
    const FileShape shapes[] = {
        {"empty", 0, 40, 0, true, false},
        {"one byte", 1, 40, 0, false, false},
        {"100 bytes", 100, 40, 0, false, true},
        {"block less one", 16383, 60, 0, true, true},
        {"one block", 16384, 60, 0, false, true},
        {"block and one", 16385, 60, 0, true, false},
        {"two blocks less one", 32767, 80, 0, false, false},
        {"two blocks", 32768, 80, 0, true, true},
        {"two blocks no final lf", 32768, 80, 0, false, false},
        {"two blocks and one", 32769, 80, 0, false, true},
        {"three blocks", 49152, 70, 0, true, true},
        {"four blocks and one", 65537, 70, 0, false, false},
        {"bare lf, 300 KB", 300000, 90, 0, false, true},
        {"crlf, 1 MB", 1 << 20, 120, 0, true, true},
        {"long lines 40 KB", 400000, 100, 40000, false, false},
        {"long lines 200 KB", 900000, 50, 200000, true, true},
        {"many empty lines", 70000, 2, 0, false, true},
        {"3 MB", 3 << 20, 100, 0, true, false},
    };
    const std::size_t key_count = big_run() ? 3000 : 400;
    const int rounds = big_run() ? 6 : 1;
    for (int round = 0; round < rounds; ++round) {
        for (const FileShape& shape : shapes) {
            const unsigned seed = static_cast<unsigned>(shape.size * 31 + round);
            SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            const std::string file = make_file(shape, random);
            ASSERT_EQ(file.size(), shape.size);
            EXPECT_EQ(run_against_model(file, make_keys(key_count, random)), "");
            const std::vector<ScriptKey> finds = make_keys_with_finds(file, key_count, random);
            EXPECT_EQ(run_against_model(file, finds), "");
            // The same searches spread over three readers.
            ModelRunOptions three_readers;
            three_readers.readers = 3;
            EXPECT_EQ(run_against_model(file, finds, three_readers), "");
        }
    }
}

TEST(ViewerModel, PagesThatSpanExactlyOneBlock) {
    // 24 lines of 682 and 683 bytes take 16384 bytes: a page down across a slide comes back
    // to the same position, 16384 bytes further on, and End must not stop there.
    std::string file;
    for (int line = 0; file.size() < 400000; ++line) {
        file.append(line % 3 == 0 ? 681 : 682, static_cast<char>('A' + line % 26));
        file.push_back('\n');
    }
    file += "last line";
    const std::vector<ScriptKey> keys = {{true, scan_end},       {true, scan_up},
                                         {true, scan_page_up},   {true, scan_home},
                                         {true, scan_page_down}, {true, scan_page_down},
                                         {true, scan_page_down}, {true, scan_end}};
    for (const bool seek_end : {true, false}) {
        SCOPED_TRACE(seek_end ? "End from the file's length" : "End by paging");
        ModelRunOptions options;
        options.answer_seek_end = seek_end;
        EXPECT_EQ(run_against_model(file, keys, options), "");
    }
}

TEST(ViewerModel, EndByPagingAgreesOnGeneratedFiles) {
    // A machine that cannot give a file's length: End pages down, and lands where the model does.
    const FileShape shapes[] = {
        {"two blocks", 32768, 80, 0, true, true},
        {"two blocks and one", 32769, 80, 0, false, false},
        {"long lines", 200000, 60, 30000, false, true},
    };
    for (const FileShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::mt19937 random(static_cast<unsigned>(shape.size));
        const std::string file = make_file(shape, random);
        ModelRunOptions options;
        options.answer_seek_end = false;
        EXPECT_EQ(run_against_model(file, make_keys(150, random), options), "");
        // Searches, long ones too, on a machine that cannot tell how far they have come.
        options.clock_step = 300;
        EXPECT_EQ(run_against_model(file, make_keys_with_finds(file, 150, random), options), "");
    }
}

TEST(ViewerModel, OtherScreens) {
    // A 43-row EGA pages by 42 lines; an MDA draws into B000h; a CGA waits for retraces.
    struct Case {
        const char* name;
        AdapterKind adapter;
        int rows;
    };
    const Case cases[] = {
        {"EGA 43 rows", AdapterKind::ega, 43},
        {"MDA", AdapterKind::mda, 25},
        {"CGA", AdapterKind::cga, 25},
    };
    std::mt19937 random(7);
    const std::string file = make_file({"", 120000, 100, 0, true, true}, random);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRunOptions options;
        options.adapter = c.adapter;
        options.rows = c.rows;
        EXPECT_EQ(run_against_model(file, make_keys(60, random), options), "");
        // Find's line and messages on the last row, under the page however tall it is.
        EXPECT_EQ(run_against_model(file, make_keys_with_finds(file, 200, random), options), "");
    }
}

// Resizes of the screen mixed into a script, every dozen keys or so, to heights from the
// fewest to the most.
std::vector<ScriptKey> with_resizes(const std::vector<ScriptKey>& keys, std::mt19937& random) {
    static constexpr int heights[] = {screen_rows_min, 24, 25, 40, 60, screen_rows_max};
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<ScriptKey> script;
    for (const ScriptKey& key : keys) {
        if (percent(random) < 8) script.push_back(resize_to(heights[percent(random) % std::size(heights)]));
        script.push_back(key);
    }
    return script;
}

// A terminal of any height: the page has a line fewer than the screen, the status line and
// Find are on the last row, and a resize lays the screen out again at once, from the same top
// line and column, with the status row as it was (the Find line open, a message shown).
TEST(ViewerModel, ScreensOfEveryHeightAndResizesWhileViewing) {
    std::mt19937 random(16);
    const std::string file = make_file({"", 300000, 100, 0, true, true}, random);
    for (const int rows : {24, 25, 40, 60}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        ModelRunOptions options;
        options.rows = rows;
        EXPECT_EQ(run_against_model(file, make_keys(150, random), options), "");
        EXPECT_EQ(run_against_model(file, with_resizes(make_keys(300, random), random), options), "");
        EXPECT_EQ(run_against_model(file, with_resizes(make_keys_with_finds(file, 300, random), random), options),
                  "");
    }
}

// A resize while a long search runs: the progress goes on on the new last row, the page is
// drawn at its new length once the search is over; an Esc typed after the resize still
// cancels the search.
TEST(ViewerModel, ResizeDuringALongSearch) {
    std::string file(3 << 20, 'x');
    for (std::size_t at = 79; at < file.size(); at += 80) file[at] = '\n';
    file += "needle\n";
    const std::vector<ScriptKey> find = {{false, '/'}, {false, 'n'}, {false, 'e'}, {false, 'e'},
                                         {false, 'd'}, {false, key_enter}};
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "to the end");
        std::vector<ScriptKey> keys = find;
        ModelRunOptions options;
        options.rows = 40;
        options.clock_step = 300;
        keys.push_back(resize_to(20));
        options.typed_during_search[keys.size() - 1] = 3;
        if (cancelled) {
            keys.push_back({false, key_escape});
            options.typed_during_search[keys.size() - 1] = 6;
        }
        keys.push_back({true, scan_up});
        keys.push_back(resize_to(60));
        keys.push_back({true, scan_page_down});
        EXPECT_EQ(run_against_model(file, keys, options), "");
    }
}

}  // namespace
}  // namespace zt::test
