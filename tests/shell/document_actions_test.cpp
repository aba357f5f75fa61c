// The document actions run from the menu on the simulated PC.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "support/bounded_waits.h"
#include "support/failing_file_calls.h"
#include "support/packed_text.h"
#include "support/program_run.h"
#include "support/screen_rows.h"

namespace zt::test {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// The question below the menu, with the key echoed at column 48.
std::string offer_row(char echoed) {
    return "Press \"V\" to view, \"P\" to print or \"X\" to exit: " + std::string(1, echoed);
}

constexpr const char* any_key = "Press any key to continue...";

// A manual of a few hundred CR LF lines with form feeds between its pages.
std::string manual_text() {
    std::string text;
    for (int line = 1; text.size() < 20000; ++line) {
        text += "Line " + std::to_string(line) + " of the manual: reminders, calendars, printing.\r\n";
        if (line % 55 == 0) text += "\f";
    }
    return text;
}

// Checks the given rows of the screen; a row given as text is compared padded to 80 columns.
void expect_rows(const SimPc& pc, const std::vector<std::pair<int, std::string>>& rows) {
    for (const auto& [row, text] : rows) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(pc.row_text(row), padded(text));
    }
}

// The screen of the leave-or-remove question: four lines, a blank row, the question. The
// first two name the folder that holds the file, when that is not the current directory; a
// folder too long for the second line has it alone.
void expect_leave_or_remove_screen(SimPc& pc, const std::string& folder = "") {
    std::vector<std::string> lines;
    if (folder.empty()) {
        lines = {"The decompressed manual file \"ZT.DOC\" now resides in the current",
                 "directory.  To avoid having to wait while decompressing the manual,"};
    } else {
        const std::string rest = "To avoid having to wait while decompressing the manual,";
        lines = {"The decompressed manual file \"ZT.DOC\" now resides in the folder"};
        if (folder.size() + 3 + rest.size() <= 80) {
            lines.push_back(folder + ".  " + rest);
        } else {
            lines.push_back(folder + ".");
            lines.push_back(rest);
        }
    }
    lines.push_back("you may leave the file there for future viewing.  If, however, you are");
    lines.push_back("short on disk space, you may also remove the file for now.");
    lines.push_back("");
    lines.push_back("Enter \"L\" to Leave it there or \"R\" to remove it: ");
    const int question_row = static_cast<int>(lines.size()) - 1;
    std::vector<std::pair<int, std::string>> rows;
    for (int row = 0; row < 25; ++row) rows.emplace_back(row, row <= question_row ? lines[row] : "");
    expect_rows(pc, rows);
    EXPECT_EQ(pc.bios_read_cursor().row, question_row);
    EXPECT_EQ(pc.bios_read_cursor().column, 49);
}

struct DocumentsTest : ::testing::Test {
    SimPc pc;
    Program program{pc};
    const std::string manual = manual_text();

    // Runs the program from the menu with these keys; without a final "6" the run stops
    // at the key wait where the keys ran out, and the screen shows that moment.
    RunResult run(const std::string& keys) {
        pc.type(keys);
        return run_program(program, {});
    }
    void expect_back_at_menu_after(const std::string& keys) {
        const RunResult result = run(keys + "6");
        EXPECT_EQ(result.end, RunResult::End::exit) << "keys " << keys;
        EXPECT_EQ(pc.keys_left(), 0u);
    }
    // Printing reads and drops keys typed ahead, so the menu's own key cannot be typed
    // with the rest: the run stops at the freshly drawn menu instead.
    void expect_menu_right_after_printing(const std::string& keys) {
        EXPECT_EQ(run(keys).end, RunResult::End::out_of_keys) << "keys " << keys;
        EXPECT_EQ(pc.row_text(13), padded("Enter an option (1-6): "));
        for (int row = 14; row < 25; ++row) EXPECT_EQ(pc.row_text(row), padded("")) << row;
    }
    void put_packed_manual() { pc.write_file("ZT.CMP", pack_literals(manual)); }
};

TEST_F(DocumentsTest, ExitAndKeysOutsideTheSet) {
    // Keys outside V, P and X are ignored without echo.
    EXPECT_EQ(run("1qz7").end, RunResult::End::out_of_keys);
    expect_rows(pc, {{13, "Enter an option (1-6): 1"}, {14, ""}, {15, offer_row(' ')}, {16, ""}});
    EXPECT_EQ(pc.bios_read_cursor().column, 48);

    for (const char* keys : {"1x", "1X", "2x", "5X"}) {
        SCOPED_TRACE(keys);
        expect_back_at_menu_after(keys);
    }
    EXPECT_TRUE(pc.files().empty());
    EXPECT_EQ(pc.dos_opens, 0);
}

TEST_F(DocumentsTest, MissingDocumentsAreReported) {
    struct Case {
        std::string keys;
        std::vector<std::pair<int, std::string>> rows;
    };
    const Case cases[] = {
        {"1v",
         {{15, offer_row('V')},
          {17, "Error - file ZT.DOC does not exist."},
          {18, ""},
          {19, ""},
          {20, "Error - file ZT.CMP does not exist."},
          {21, any_key}}},
        {"1P",
         {{15, offer_row('P')},
          {17, "Error - file ZT.DOC does not exist."},
          {20, "Error - file ZT.CMP does not exist."},
          {21, any_key}}},
        {"2V",
         {{15, offer_row('V')}, {17, "Error - file README.DOC does not exist."}, {18, any_key},
          {19, ""}}},
        {"4p",
         {{15, offer_row('P')}, {17, "Error - file ORDER.DOC does not exist."}, {18, any_key},
          {19, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SimPc sim;
        Program prog(sim);
        sim.type(c.keys);
        EXPECT_EQ(run_program(prog, {}).end, RunResult::End::out_of_keys);
        expect_rows(sim, c.rows);
        // One key acknowledges both messages; then the menu is back.
        sim.type(c.keys + "z6");
        EXPECT_EQ(run_program(prog, {}).end, RunResult::End::exit);
        EXPECT_EQ(sim.keys_left(), 0u);
        EXPECT_TRUE(sim.files().empty());
    }
}

TEST_F(DocumentsTest, ViewingOnlyThePackedManualUnpacksItAndAsks) {
    put_packed_manual();
    EXPECT_EQ(run("1v\x1b").end, RunResult::End::out_of_keys);
    expect_leave_or_remove_screen(pc);
    EXPECT_EQ(pc.read_file("ZT.DOC"), manual);
    EXPECT_EQ(pc.files(), (Names{"ZT.CMP", "ZT.DOC"}));
    EXPECT_EQ(pc.open_handles(), 0);
}

TEST_F(DocumentsTest, LeaveKeepsTheManualAndRemoveDeletesIt) {
    struct Case {
        std::string answer;
        bool kept;
    };
    const Case cases[] = {{"L", true}, {"l", true}, {"R", false}, {"r", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SimPc sim;
        Program prog(sim);
        sim.write_file("ZT.CMP", pack_literals(manual));
        // Other keys at the question are ignored.
        sim.type("1v\x1bxq6" + c.answer + "6");
        EXPECT_EQ(run_program(prog, {}).end, RunResult::End::exit);
        EXPECT_EQ(sim.keys_left(), 0u);
        EXPECT_EQ(sim.files(), (c.kept ? Names{"ZT.CMP", "ZT.DOC"} : Names{"ZT.CMP"}));
    }
}

TEST_F(DocumentsTest, RemovedManualIsUnpackedAgainAndAKeptOneIsShownAtOnce) {
    put_packed_manual();
    // After "R" the next viewing unpacks again and asks again.
    EXPECT_EQ(run("1v\x1br1v\x1b").end, RunResult::End::out_of_keys);
    expect_leave_or_remove_screen(pc);
    EXPECT_EQ(pc.read_file("ZT.DOC"), manual);

    // After "L" the kept file is viewed directly: no question, the "6" reaches the menu.
    const std::string other = "A different text.\r\n";
    std::filesystem::remove(pc.path("ZT.DOC"));
    pc.write_file("ZT.CMP", pack_literals(other));
    expect_back_at_menu_after("1v\x1bL1v\x1b");
    EXPECT_EQ(pc.read_file("ZT.DOC"), other);
}

TEST_F(DocumentsTest, PresentPlainManualIsUsedAndThePackedOneIgnored) {
    const std::string kept = "The manual as it was left.\r\n";
    pc.write_file("ZT.DOC", kept);
    put_packed_manual();
    expect_back_at_menu_after("1v\x1b");
    expect_menu_right_after_printing("1p");
    EXPECT_EQ(pc.printed, kept);
    EXPECT_EQ(pc.read_file("ZT.DOC"), kept);
    EXPECT_EQ(pc.files(), (Names{"ZT.CMP", "ZT.DOC"}));
}

TEST_F(DocumentsTest, PrintingThePackedManualDecodesToThePrinter) {
    put_packed_manual();
    std::vector<std::string> rows_at_first_byte;
    pc.on_print = [&](SimPc& sim, uint8_t) {
        if (rows_at_first_byte.empty()) rows_at_first_byte = sim.screen_rows();
    };
    // The menu comes back at once, without an acknowledgement.
    expect_menu_right_after_printing("1p");
    ASSERT_FALSE(rows_at_first_byte.empty());
    EXPECT_EQ(rows_at_first_byte[15], padded(offer_row('P')));
    EXPECT_EQ(rows_at_first_byte[17], padded("Printing documentation file. Press <Esc> to Abort..."));
    EXPECT_EQ(pc.printed, manual);
    EXPECT_EQ(pc.documents_ended, 1);
    EXPECT_EQ(pc.files(), Names{"ZT.CMP"});
}

TEST_F(DocumentsTest, ReadFaultWhilePrintingThePackedManualIsReported) {
    put_packed_manual();
    pc.read_fault_after = 900;
    EXPECT_EQ(run("1p").end, RunResult::End::out_of_keys);
    expect_rows(pc, {{17, "Printing documentation file. Press <Esc> to Abort..."},
                     {19, "Error reading file ZT.CMP."},
                     {20, any_key}});
    EXPECT_EQ(pc.documents_ended, 1);
    EXPECT_LT(pc.printed.size(), manual.size());
}

TEST_F(DocumentsTest, DirectoriesCountAsPresent) {
    struct Case {
        std::string directory;
        std::string keys;
        std::vector<std::pair<int, std::string>> rows;
    };
    const Case cases[] = {
        // The viewer's status line stood on row 24; the message scrolled it up to row 21.
        {"ZT.DOC", "1v", {{22, ""}, {23, "Error Viewing file ZT.DOC."}, {24, any_key}}},
        {"ZT.DOC", "1p", {{17, "Open Error on file ZT.DOC."}, {18, any_key}}},
        {"ZT.CMP", "1p", {{17, "Open Error on file ZT.CMP."}, {18, any_key}}},
        {"ZT.CMP", "1v", {{17, "Error - file ZT.CMP does not exist."}, {18, any_key}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + " " + c.keys);
        SimPc sim;
        Program prog(sim);
        sim.make_directory(c.directory);
        if (c.directory != "ZT.CMP") sim.write_file("ZT.CMP", pack_literals(manual));
        const Names before = sim.files();
        sim.type(c.keys);
        EXPECT_EQ(run_program(prog, {}).end, RunResult::End::out_of_keys);
        expect_rows(sim, c.rows);
        EXPECT_TRUE(sim.printed.empty());
        EXPECT_EQ(sim.files(), before);
        EXPECT_TRUE(fs::is_directory(sim.path(c.directory)));
    }
}

TEST_F(DocumentsTest, FreeSpaceDecidesWhetherTheManualIsUnpacked) {
    struct Case {
        const char* what;
        std::optional<DiskFree> free_space;
        bool short_of_space;
    };
    const Case cases[] = {
        {"exactly enough", DiskFree{120656, 1, 1}, false},
        {"one byte short", DiskFree{120655, 1, 1}, true},
        {"29 clusters of 4 KB", DiskFree{29, 8, 512}, true},
        {"2 GB: past a signed 32-bit product", DiskFree{0x10000, 64, 512}, false},
        {"16 TB: a 32-bit product would be 0", DiskFree{uint64_t{1} << 32, 8, 512}, false},
        {"no figures", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimPc sim;
        Program prog(sim);
        sim.write_file("ZT.CMP", pack_literals(manual));
        sim.free_space = c.free_space;
        sim.type("1V");
        EXPECT_EQ(run_program(prog, {}).end, RunResult::End::out_of_keys);
        if (c.short_of_space) {
            expect_rows(sim, {
                {17, "Sorry, need at least 120656 bytes disk space to decompress the"},
                {18, "manual for viewing.  You may still print the manual to your printer"},
                {19, "or you may make room on your disk for the decompressed manual."},
                {20, ""},
                {21, "Press any key to return to the main menu..."},
            });
            EXPECT_EQ(sim.files(), Names{"ZT.CMP"});
            sim.type("1Vz6");
            EXPECT_EQ(run_program(prog, {}).end, RunResult::End::exit);
            EXPECT_EQ(sim.keys_left(), 0u);
        } else {
            EXPECT_EQ(sim.read_file("ZT.DOC"), manual);
        }
    }
}

TEST_F(DocumentsTest, DiskSpaceShortAtTheLimitsOfItsFigures) {
    constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
    constexpr uint32_t most32 = std::numeric_limits<uint32_t>::max();
    struct Case {
        DiskFree free_space;
        int32_t space_needed;
        int expected;
    };
    const Case cases[] = {
        {{most, most32, most32}, std::numeric_limits<int32_t>::max(), 0},
        {{most / 2 + 1, 2, 1}, std::numeric_limits<int32_t>::max(), 0},
        {{0, 8, 512}, 1, 1},
        {{0, 8, 512}, 0, 0},
        {{0, 8, 512}, -5, 0},
        {{1, 0, 512}, 1, 1},
        {{0x7FFFFFFF, 1, 1}, std::numeric_limits<int32_t>::max(), 0},
        {{0x7FFFFFFE, 1, 1}, std::numeric_limits<int32_t>::max(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.free_space.available_clusters) + " clusters, need " +
                     std::to_string(c.space_needed));
        pc.free_space = c.free_space;
        EXPECT_EQ(program.document_actions().disk_space_short(c.space_needed), c.expected);
    }
}

TEST_F(DocumentsTest, FailedUnpackingLeavesNoManualBehind) {
    using Call = FailingFileCalls::Call;
    struct Case {
        const char* what;
        std::function<void(SimPc&)> fault;
        std::vector<std::pair<int, std::string>> rows;
        // A system call of the file services that fails.
        Call failing_call = Call::none;
    };
    const auto none = [](SimPc&) {};
    const std::string unpacking = "Decompressing documentation file to ZT.DOC.  Please Wait...";
    const std::string disk_full = "Error writing file ZT.DOC.  The disk may be full.";
    const Case cases[] = {
        {"first write fails", [](SimPc& s) { s.write_limit = 0; },
         {{17, unpacking}, {19, disk_full}, {20, any_key}}},
        {"write fails midway", [](SimPc& s) { s.write_limit = 5000; },
         {{17, unpacking}, {19, disk_full}, {20, any_key}}},
        {"last byte fails", [&](SimPc& s) { s.write_limit = manual.size() - 1; },
         {{17, unpacking}, {19, disk_full}, {20, any_key}}},
        {"first read fails", [](SimPc& s) { s.read_fault_after = 0; },
         {{17, unpacking}, {19, "Error reading file ZT.CMP."}, {20, any_key}}},
        {"read fails midway", [](SimPc& s) { s.read_fault_after = 7001; },
         {{17, unpacking}, {19, "Error reading file ZT.CMP."}, {20, any_key}}},
        {"packed file does not open", [](SimPc& s) { s.failing_opens.insert("ZT.CMP"); },
         {{17, "Error - file ZT.CMP does not exist."}, {18, any_key}, {19, ""}}},
        {"plain file cannot be made", [](SimPc& s) { s.failing_opens.insert("ZT.DOC"); },
         {{17, "Error - file ZT.DOC does not exist."}, {18, any_key}, {19, ""}}},
        {"the disk refuses a write", none, {{17, unpacking}, {19, disk_full}, {20, any_key}},
         Call::write},
        {"the data does not reach the disk", none,
         {{17, unpacking}, {19, disk_full}, {20, any_key}}, Call::fsync},
        {"the close reports lost data", none, {{17, unpacking}, {19, disk_full}, {20, any_key}},
         Call::close},
        {"the file cannot take its name", none,
         {{17, unpacking}, {19, disk_full}, {20, any_key}}, Call::linkat},
        {"the rename is refused", none, {{17, unpacking}, {19, disk_full}, {20, any_key}},
         Call::rename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailingFileCalls calls;
        calls.failing = c.failing_call;
        SimPc sim;
        sim.use_file_system_calls(calls);
        Program prog(sim);
        sim.write_file("ZT.CMP", pack_literals(manual));
        c.fault(sim);
        sim.type("1v");
        EXPECT_EQ(run_program(prog, {}).end, RunResult::End::out_of_keys);
        expect_rows(sim, c.rows);
        EXPECT_EQ(sim.files(), Names{"ZT.CMP"});
        if (c.failing_call != Call::none) {
            EXPECT_GT(calls.failures, 0) << "the failing call was never made";
        }
        // One key, and the menu is back.
        sim.type("1vz6");
        EXPECT_EQ(run_program(prog, {}).end, RunResult::End::exit);
        EXPECT_EQ(sim.keys_left(), 0u);
        EXPECT_EQ(sim.files(), Names{"ZT.CMP"});
    }
}

TEST_F(DocumentsTest, ViewerFailingOnTheUnpackedManualKeepsItWithoutAsking) {
    put_packed_manual();
    pc.failing_handle_opens.insert("ZT.DOC");
    EXPECT_EQ(run("1v").end, RunResult::End::out_of_keys);
    // The progress message and the status line scrolled up three rows for the error.
    expect_rows(pc, {{12, offer_row('V')},
                     {14, "Decompressing documentation file to ZT.DOC.  Please Wait..."},
                     {22, ""},
                     {23, "Error Viewing file ZT.DOC."},
                     {24, any_key}});
    EXPECT_EQ(pc.row_text(21).substr(0, 6), "Press ");
    EXPECT_EQ(pc.read_file("ZT.DOC"), manual);
    expect_back_at_menu_after("1vz");
    EXPECT_EQ(pc.files(), (Names{"ZT.CMP", "ZT.DOC"}));
}

// A documents folder the user cannot write: the unpacked manual lives in a folder of its own,
// made below one that is there, and the question after viewing names that folder.
struct KeptManualTest : DocumentsTest {
    const fs::path above = fs::path(pc.folder() + "-cache");
    const std::string cache = (above / "ztdocs").string();

    void SetUp() override {
        fs::create_directory(above);
        put_packed_manual();
        keep_in(cache, "~/.cache/ztdocs");
    }
    void TearDown() override { fs::remove_all(above); }
    void keep_in(const std::string& folder, const std::string& shown) {
        pc.file_services().keep_made_files_in({folder, above.string(), shown},
                                              {{"ZT.DOC", "ZT.CMP"}});
    }
    Names cached_names() const { return names_in(cache); }
};

TEST_F(KeptManualTest, UnpackedViewedAndRemovedThere) {
    EXPECT_EQ(run("1v\x1b").end, RunResult::End::out_of_keys);
    expect_leave_or_remove_screen(pc, "~/.cache/ztdocs");
    // With the record of the packed file it came from.
    EXPECT_EQ(cached_names(), (Names{"ZT.DOC", "ZT.DOC.source"}));

    pc.type("L6");
    EXPECT_EQ(run_program(program, {}).end, RunResult::End::exit);
    EXPECT_EQ(pc.files(), Names{"ZT.CMP"});
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(file_bytes(cache + "/ZT.DOC"), manual);

    // Kept there, it is shown at once, without the question; "R" at the next question
    // removes it, and its record, from there.
    expect_back_at_menu_after("1v\x1b");
    fs::remove(cache + "/ZT.DOC");
    expect_back_at_menu_after("1v\x1bR");
    EXPECT_TRUE(cached_names().empty());
    EXPECT_EQ(pc.files(), Names{"ZT.CMP"});
}

TEST_F(KeptManualTest, FolderTooLongForTheLineHasALineOfItsOwn) {
    const std::string shown = "/var/cache/a-long-folder-name-for-the-unpacked-manual/ztdocs";
    keep_in(cache, shown);
    EXPECT_EQ(run("1v\x1b").end, RunResult::End::out_of_keys);
    expect_leave_or_remove_screen(pc, shown);
}

// A kept manual belongs to the packed file it came from: once that has changed (an upgrade
// replaced it, whatever its time), the first look at the manual removes the kept one, which
// is then unpacked again behind the same screens.
TEST_F(KeptManualTest, OutOfDateManualIsUnpackedAgain) {
    const std::string other = manual_text() + "An added page.\r\n";
    const std::string same_length(manual.size(), 'x');
    using Clock = fs::file_time_type::clock;
    struct Case {
        const char* change;
        std::string text;
        // When the packed file is dated, from the kept file's time; none: left as written.
        std::optional<Clock::duration> dated;
        bool unpacked_again;
    };
    const Case cases[] = {
        {"nothing", "", std::nullopt, false},
        {"touched: newer, same bytes", manual, std::chrono::hours(1), true},
        {"larger, dated before the kept file", other, -std::chrono::hours(24 * 365), true},
        {"same size, newer", same_length, std::chrono::hours(1), true},
        {"same size, dated before the kept file", same_length, -std::chrono::hours(1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        fs::remove_all(cache);
        put_packed_manual();
        expect_back_at_menu_after("1v\x1bL");
        ASSERT_EQ(file_bytes(cache + "/ZT.DOC"), manual);
        if (!c.text.empty()) {
            pc.write_file("ZT.CMP", pack_literals(c.text));
            const auto kept_time = fs::last_write_time(cache + "/ZT.DOC");
            if (c.dated) {
                fs::last_write_time(pc.path("ZT.CMP"), kept_time + *c.dated);
            }
        }
        if (c.unpacked_again) {
            expect_back_at_menu_after("1v\x1bL");
            EXPECT_EQ(file_bytes(cache + "/ZT.DOC"), c.text);
            EXPECT_EQ(cached_names(), (Names{"ZT.DOC", "ZT.DOC.source"}));
        } else {
            expect_back_at_menu_after("1v\x1b");
            EXPECT_EQ(file_bytes(cache + "/ZT.DOC"), manual);
        }
    }
}

// The kept manual's record describes the packed file that was read: one put in its place
// while the manual was unpacked (an upgrade meanwhile), even with the same size and time,
// makes the next view unpack again, and then the record holds.
TEST_F(KeptManualTest, PackedFileReplacedWhileUnpackingIsUnpackedAgain) {
    const std::string same_length(manual.size(), 'y');
    const std::string longer = manual_text() + "An added page.\r\n";
    struct Case {
        const char* change;
        std::string text;
        // Dated as the packed file that was read.
        bool same_time;
    };
    const Case cases[] = {
        {"the same size and time", same_length, true},
        {"another size, newer", longer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        fs::remove_all(cache);
        put_packed_manual();
        pc.on_rename = [&](SimPc& sim) {
            const auto read_time = fs::last_write_time(sim.path("ZT.CMP"));
            const std::string replacement = sim.path("ZT.CMP.new");
            std::ofstream(replacement, std::ios::binary) << pack_literals(c.text);
            if (c.same_time) fs::last_write_time(replacement, read_time);
            fs::rename(replacement, sim.path("ZT.CMP"));
            sim.on_rename = nullptr;
        };
        expect_back_at_menu_after("1v\x1bL");
        EXPECT_EQ(file_bytes(cache + "/ZT.DOC"), manual);
        expect_back_at_menu_after("1v\x1bL");
        EXPECT_EQ(file_bytes(cache + "/ZT.DOC"), c.text);
        expect_back_at_menu_after("1v\x1b");
        EXPECT_EQ(file_bytes(cache + "/ZT.DOC"), c.text);
    }
}

// What is kept elsewhere stands for the documents folder's own manual: without its packed
// file, or with no record of it, it is not that manual.
TEST_F(KeptManualTest, KeptManualOfNoKnownSourceIsNotShown) {
    expect_back_at_menu_after("1v\x1bL");
    fs::remove(cache + "/ZT.DOC.source");
    expect_back_at_menu_after("1v\x1bL");
    EXPECT_EQ(cached_names(), (Names{"ZT.DOC", "ZT.DOC.source"})) << "unpacked again";

    fs::remove(pc.path("ZT.CMP"));
    EXPECT_EQ(run("1v").end, RunResult::End::out_of_keys);
    expect_rows(pc, {{17, "Error - file ZT.DOC does not exist."},
                     {20, "Error - file ZT.CMP does not exist."}});
    EXPECT_TRUE(cached_names().empty());
}

TEST_F(DocumentsTest, DocumentsAreFoundUnderNamesInAnyCase) {
    const std::string readme = "The read-me file.\r\n";
    pc.write_file("readme.doc", readme);
    pc.write_file("zt.cmp", pack_literals(manual));
    expect_menu_right_after_printing("2p");
    EXPECT_EQ(pc.printed, readme);
    // The manual unpacked from zt.cmp is ZT.DOC, found again by its own name.
    expect_back_at_menu_after("1v\x1bL");
    EXPECT_EQ(pc.files(), (Names{"ZT.DOC", "readme.doc", "zt.cmp"}));
    EXPECT_EQ(pc.read_file("ZT.DOC"), manual);
    expect_back_at_menu_after("1v\x1b");
}

// unpack_for_viewing called on its own, on a cleared screen.
struct UnpackTest : DocumentsTest {
    void SetUp() override {
        program.console().console_init();
        program.console().clear_screen();
        put_packed_manual();
    }
    int unpack() { return program.document_actions().unpack_for_viewing("ZT.DOC", "ZT.CMP", 120656); }
};

TEST_F(UnpackTest, SymbolicLinkNamedLikeThePlainFileIsReplacedNotWrittenThrough) {
    for (const bool target_exists : {true, false}) {
        SCOPED_TRACE(target_exists ? "link to a file" : "dangling link");
        fs::remove(pc.path("ZT.DOC"));
        fs::remove(pc.path("target.txt"));
        if (target_exists) pc.write_file("target.txt", "keep me");
        fs::create_symlink("target.txt", pc.path("ZT.DOC"));
        EXPECT_EQ(unpack(), 0);
        EXPECT_FALSE(fs::is_symlink(pc.path("ZT.DOC")));
        EXPECT_EQ(pc.read_file("ZT.DOC"), manual);
        EXPECT_EQ(pc.read_file("target.txt"),
                  target_exists ? std::optional<std::string>("keep me") : std::nullopt);
    }
}

TEST_F(UnpackTest, PlainNameTakenByADirectoryFailsTheRename) {
    pc.make_directory("ZT.DOC");
    pc.type("z");
    EXPECT_EQ(unpack(), 1);
    expect_rows(pc, {{2, "Decompressing documentation file to ZT.DOC.  Please Wait..."},
                     {4, "Error writing file ZT.DOC.  The disk may be full."},
                     {5, any_key}});
    EXPECT_EQ(pc.files(), (Names{"ZT.CMP", "ZT.DOC"}));
    EXPECT_TRUE(fs::is_empty(pc.path("ZT.DOC")));
}

// A child process with a file-size limit: the real stream's writes fail with EFBIG.
TEST_F(UnpackTest, FileSizeLimitOnTheRealFileSystem) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 8192;
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        pc.type("z");
        int status = unpack() == 1 ? 0 : 11;
        if (status == 0 && pc.row_text(4) != padded("Error writing file ZT.DOC.  The disk may be full.")) {
            status = 12;
        }
        // Leaves without destructors, so the parent's scratch folder stays.
        ::_exit(status);
    }
    const std::optional<int> ended = wait_for_child(child);
    ASSERT_TRUE(ended) << "the unpacking did not end";
    const int status = *ended;
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: not reported as failed, 12: message";
    EXPECT_EQ(pc.files(), Names{"ZT.CMP"});
}

}  // namespace
}  // namespace zt::test
