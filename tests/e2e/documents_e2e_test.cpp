// The document actions with the real program in tmux, on the demo folder: the packed
// manual unpacked, viewed, removed and unpacked again, printed into a file, a missing
// document, and unpacking that runs out of room.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/scratch_files.h"

namespace zt::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int page_lines = 24;
constexpr int page_columns = 80;

// The manual's text as it was packed into the demo folder's ZT.CMP.
fs::path manual_source() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "samples" / "manual" /
           "zt-manual.txt";
}

const std::vector<std::string> leave_or_remove_rows = {
    "The decompressed manual file \"ZT.DOC\" now resides in the current",
    "directory.  To avoid having to wait while decompressing the manual,",
    "you may leave the file there for future viewing.  If, however, you are",
    "short on disk space, you may also remove the file for now.",
    "",
    "Enter \"L\" to Leave it there or \"R\" to remove it:",
};

struct DocumentsE2eTest : E2eTest {
    std::string manual;

    void SetUp() override {
        E2eTest::SetUp();
        if (IsSkipped()) return;
        manual = test::file_bytes(manual_source());
        ASSERT_FALSE(manual.empty()) << manual_source();
        for (const auto& entry : fs::directory_iterator(ZTDOCS_SAMPLES)) {
            fs::copy_file(entry.path(), path(entry.path().filename().string()));
        }
        ASSERT_TRUE(fs::exists(path("ZT.CMP")));
        ASSERT_FALSE(fs::exists(path("ZT.DOC")));
    }

    std::string path(const std::string& name) const { return tmux->folder() + "/" + name; }

    void start(const PaneOptions& options = {}) {
        tmux->start_program({}, options);
        ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    }

    // The pane's rows from the top, in ASCII cells.
    std::vector<std::string> cells(std::size_t count) {
        std::vector<std::string> rows = tmux->screen();
        rows.resize(count);
        for (std::string& row : rows) row = ascii_cells(row);
        return rows;
    }

    // Waits until the pane shows these rows from the top; the test ends when they do not come.
    void expect_top_rows(const std::vector<std::string>& expected, const std::string& what) {
        SCOPED_TRACE(what);
        if (tmux->wait_until([&] { return cells(expected.size()) == expected; })) return;
        // The rows as they are now, to show what differs.
        ASSERT_EQ(cells(expected.size()), expected) << shown();
    }

    // Waits for the manual's page as the viewer model has it after these commands (scan
    // codes), and the status line.
    void expect_page(const std::vector<uint8_t>& commands, const std::string& what) {
        test::ViewerModel model(manual, page_lines, page_columns);
        for (const uint8_t command : commands) model.command(command);
        std::vector<std::string> expected = pane_page(model);
        expected.push_back(status_line);
        expect_top_rows(expected, what);
    }

    // From the start to the manual's first page in the viewer.
    void view_manual() {
        start();
        tmux->type("1");
        ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
        tmux->type("v");
        expect_page({}, "first page");
    }

    // Waits for the menu drawn afresh, with nothing below its prompt.
    void expect_menu(const std::string& what) {
        SCOPED_TRACE(what);
        const auto at_menu = [&] {
            const auto rows = tmux->screen();
            if (rows[13] != menu_prompt) return false;
            for (std::size_t row = 14; row < rows.size(); ++row) {
                if (!rows[row].empty()) return false;
            }
            return true;
        };
        ASSERT_TRUE(tmux->wait_until(at_menu)) << shown();
    }

    std::vector<std::string> temporary_files() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(tmux->folder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".ZT.DOC", 0) == 0) found.push_back(name);
        }
        return found;
    }
};

// Keys sent to the pane at once (tmux writes them together): the viewer runs them all and
// ends on the page that they give one by one, as the model has it.
TEST_F(DocumentsE2eTest, KeysSentAtOnceEndOnTheirPage) {
    view_manual();
    if (HasFatalFailure()) return;

    std::vector<uint8_t> commands(60, scan_page_down);
    tmux->send_keys(std::vector<std::string>(60, "NPage"));
    expect_page(commands, "after 60 PgDn at once");

    std::vector<std::string> keys(25, "Up");
    keys.insert(keys.end(), {"PPage", "PPage", "End", "PPage"});
    keys.insert(keys.end(), 40, "Down");
    commands.insert(commands.end(), 25, scan_up);
    commands.insert(commands.end(), {scan_page_up, scan_page_up, scan_end, scan_page_up});
    commands.insert(commands.end(), 40, scan_down);
    tmux->send_keys(keys);
    expect_page(commands, "after Up, PgUp, End and Down at once");
}

TEST_F(DocumentsE2eTest, ViewingThePackedManualUnpacksItAndRemovingItMeansUnpackingAgain) {
    view_manual();
    if (HasFatalFailure()) return;
    EXPECT_EQ(tmux->read_file(path("ZT.DOC")), manual);

    tmux->send_keys({"NPage"});
    expect_page({scan_page_down}, "after PgDn");
    tmux->send_keys({"End"});
    expect_page({scan_page_down, scan_end}, "after End");
    tmux->send_keys({"Home"});
    expect_page({scan_page_down, scan_end, scan_home}, "after Home");

    tmux->send_keys({"Escape"});
    std::vector<std::string> question = leave_or_remove_rows;
    question.resize(25);
    expect_top_rows(question, "leave or remove");
    tmux->type("R");
    expect_menu("after R");
    EXPECT_FALSE(fs::exists(path("ZT.DOC")));

    // The next viewing unpacks again and asks again; "L" then keeps the file.
    tmux->type("1");
    ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
    tmux->type("V");
    expect_page({}, "first page, unpacked again");
    tmux->send_keys({"Escape"});
    expect_top_rows(question, "asked again");
    tmux->type("l");
    expect_menu("after L");
    EXPECT_EQ(tmux->read_file(path("ZT.DOC")), manual);
    EXPECT_TRUE(temporary_files().empty());

    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

TEST_F(DocumentsE2eTest, PrintingSendsTheDocumentsBytesToThePrinterFile) {
    ASSERT_EQ(manual.find('\x1a'), std::string::npos) << "a Ctrl-Z would end the printout";
    const std::string readme = test::file_bytes(path("README.DOC"));
    start();
    tmux->type("1");
    ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
    // The packed manual is decoded straight to the printer; no ZT.DOC is made.
    tmux->type("p");
    const std::string printer_file = path("printer-output");
    ASSERT_TRUE(tmux->wait_for_file(printer_file, [&](const std::string& printed) {
        return printed.size() >= manual.size();
    })) << shown();
    expect_menu("after printing the manual");
    EXPECT_EQ(tmux->read_file(printer_file), manual);
    EXPECT_FALSE(fs::exists(path("ZT.DOC")));

    // A plain document follows it in the same file.
    tmux->type("2");
    ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
    tmux->type("P");
    ASSERT_TRUE(tmux->wait_for_file(printer_file, [&](const std::string& printed) {
        return printed.size() >= manual.size() + readme.size();
    })) << shown();
    expect_menu("after printing README.DOC");
    EXPECT_EQ(tmux->read_file(printer_file), manual + readme);

    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

TEST_F(DocumentsE2eTest, MissingDocumentsAreReportedAndAcknowledged) {
    fs::remove(path("GO.DOC"));
    fs::remove(path("ZT.CMP"));
    start();
    tmux->type("5");
    ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
    tmux->type("v");
    ASSERT_TRUE(tmux->wait_for_text("Press any key to continue...")) << shown();
    std::vector<std::string> rows = tmux->screen();
    EXPECT_EQ(rows[15], offer_prompt + " V");
    EXPECT_EQ(rows[17], "Error - file GO.DOC does not exist.");
    EXPECT_EQ(rows[18], "Press any key to continue...");
    tmux->type("z");
    expect_menu("after the acknowledgement");

    // The manual with neither of its files: two messages, one key.
    tmux->type("1");
    ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
    tmux->type("p");
    ASSERT_TRUE(tmux->wait_for_text("Press any key to continue...")) << shown();
    rows = tmux->screen();
    EXPECT_EQ(rows[17], "Error - file ZT.DOC does not exist.");
    EXPECT_EQ(rows[20], "Error - file ZT.CMP does not exist.");
    EXPECT_EQ(rows[21], "Press any key to continue...");
    tmux->type("z");
    expect_menu("after the second acknowledgement");
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

TEST_F(DocumentsE2eTest, TheUnpackingMessageStandsOnTheScreenWhileTheDecodeRuns) {
    // ZT.CMP as a pipe whose writer holds the packed data back until the message is seen,
    // so the decode is still waiting for its input while the screen is looked at.
    const std::string packed = test::file_bytes(path("ZT.CMP"));
    fs::remove(path("ZT.CMP"));
    ASSERT_EQ(mkfifo(path("ZT.CMP").c_str(), 0644), 0);
    const std::string message = "Decompressing documentation file to ZT.DOC.  Please Wait...";
    start();
    tmux->type("1");
    ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
    // Opened for reading and writing, the pipe has a writer before the program opens it and
    // never blocks this open, so the program's reads wait for the data.
    const int fd = ::open(path("ZT.CMP").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    bool seen = false;
    std::thread writer([&] {
        seen = tmux->wait_for_text(message);
        for (std::size_t done = 0; done < packed.size();) {
            const ssize_t put = ::write(fd, packed.data() + done, packed.size() - done);
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        ::close(fd);
    });
    tmux->type("v");
    writer.join();
    ASSERT_TRUE(seen) << shown();
    expect_page({}, "first page once the data came");
    EXPECT_EQ(tmux->read_file(path("ZT.DOC")), manual);
}

TEST_F(DocumentsE2eTest, UnpackingThatRunsOutOfRoomLeavesNoManual) {
    PaneOptions options;
    // A file-size limit well below the manual's size. The signal it raises reaches the
    // program with its default action, ending the process; the program ignores it, so the
    // writes past the limit fail as they would on a full disk.
    options.before = "ulimit -f 16";
    start(options);
    tmux->type("1");
    ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
    tmux->type("v");
    ASSERT_TRUE(tmux->wait_for_text("Press any key to continue...")) << shown();
    const std::vector<std::string> rows = tmux->screen();
    EXPECT_EQ(rows[17], "Decompressing documentation file to ZT.DOC.  Please Wait...");
    EXPECT_EQ(rows[19], "Error writing file ZT.DOC.  The disk may be full.");
    EXPECT_EQ(rows[20], "Press any key to continue...");
    EXPECT_FALSE(fs::exists(path("ZT.DOC")));
    EXPECT_TRUE(temporary_files().empty());
    tmux->type("z");
    expect_menu("after the acknowledgement");
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

}  // namespace
}  // namespace zt::e2e
