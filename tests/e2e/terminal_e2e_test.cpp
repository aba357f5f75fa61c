// The program in a real terminal: the menu as the user sees it, the prompt modes in a
// shell, and the terminal left as it was on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/e2e_fixture.h"

namespace zt::e2e {
namespace {

const std::vector<std::string> menu_rows = {
    "\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584"
    "\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584"
    "\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584",
    "\u258CZandertoft Home/Business Reminder Program \u2590",
    "\u258C" "DOCUMENTATION Viewer and Printer          \u2590",
    "\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580"
    "\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580"
    "\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580",
    "",
    "    1. View or Print the 50 page Zandertoft Manual",
    "    2. View or Print the README file, \"README.DOC\"",
    "    3. View or Print the CHANGES file, \"CHANGES.DOC\"",
    "    4. View or Print the Registration Order form, \"ORDER.DOC\"",
    "    5. View or Print the Quick Startup screen, \"GO.DOC\"",
    "",
    "    6. Exit",
    "",
    // capture-pane trims the blank behind the prompt.
    "Enter an option (1-6):",
};

constexpr const char* pd_prompt = "Press \"C\" to continue or \"X\" to exit: ";

using Terminal = E2eTest;

void expect_menu(TmuxDriver& tmux) {
    const auto rows = tmux.screen();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(rows[row], row < menu_rows.size() ? menu_rows[row] : "");
    }
    const PaneCursor at = tmux.cursor();
    EXPECT_EQ(at.row, 13);
    EXPECT_EQ(at.column, 23);
}

TEST_F(Terminal, MenuAsTheUserSeesIt) {
    tmux->start_program({});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    expect_menu(*tmux);
    // The normal attribute in the terminal's own colours: no colour is set on the menu.
    const std::vector<PaneRow> cells = tmux->cells();
    for (std::size_t row = 0; row < cells.size(); ++row) {
        for (std::size_t column = 0; column < cells[row].size(); ++column) {
            const CellAttributes& attributes = cells[row][column].attributes;
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
            EXPECT_EQ(attributes.foreground, -1);
            EXPECT_EQ(attributes.background, -1);
            EXPECT_FALSE(attributes.italic);
            EXPECT_FALSE(attributes.underline);
        }
    }
    // A key outside 1-6 changes nothing.
    tmux->type("9q");
    tmux->send_keys({"Up"});
    EXPECT_FALSE(tmux->wait_until([&] { return tmux->screen()[13] != menu_rows[13]; },
                                  milliseconds(300)));
    expect_menu(*tmux);
}

TEST_F(Terminal, ExitKeyGivesZeroAndTheShellsScreenBack) {
    PaneOptions options;
    options.before = "printf 'shell line before\\n'";
    tmux->start_program({}, options);
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    EXPECT_EQ(tmux->screen()[0], menu_rows[0]) << "the menu stands on a screen of its own";
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
    const auto rows = tmux->screen();
    EXPECT_EQ(rows[0], "shell line before");
    EXPECT_EQ(tmux->screen_text().find("Zandertoft"), std::string::npos) << shown();
}

// Started in a session of its own, as su -c and setsid start a command, the program has no
// controlling terminal: the terminal of its standard streams shows the screen all the same.
TEST_F(Terminal, WithoutAControllingTerminalTheStreamsTerminalShowsTheScreen) {
    PaneOptions options;
    options.program = "setsid";
    options.before = "printf 'shell line before\\n'";
    std::ofstream(tmux->folder() + "/README.DOC") << "The read-me's first line\r\n";
    tmux->start_program({"-w", program_path()}, options);
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    expect_menu(*tmux);
    tmux->type("2v");
    ASSERT_TRUE(tmux->wait_until([&] {
        const auto rows = tmux->screen();
        return rows[0] == "The read-me's first line" && rows[24].rfind("Press ", 0) == 0;
    })) << shown();
    tmux->send_keys({"Escape"});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
    EXPECT_EQ(tmux->screen()[0], "shell line before") << shown();
}

TEST_F(Terminal, PdPromptStaysOnTheLineWithItsKey) {
    tmux->start_program({"/PD"});
    // capture-pane trims the prompt's last blank.
    ASSERT_TRUE(tmux->wait_for_text("to exit:")) << shown();
    EXPECT_EQ(tmux->cursor().column, 38);
    tmux->type("q5");  // not in the key set: nothing is echoed
    tmux->type("c");
    ASSERT_EQ(tmux->exit_status(), 67);
    EXPECT_EQ(tmux->screen()[0], std::string(pd_prompt) + "C") << shown();
}

TEST_F(Terminal, PPromptStartsAtTheShellsColumnInTheLocalesLetters) {
    PaneOptions options;
    options.before = "printf 'Go? '";
    tmux->start_program({"/p", "W\u00e4hlen Sie (J/N) ", "JN"}, options);
    ASSERT_TRUE(tmux->wait_for_text("(J/N)")) << shown();
    EXPECT_EQ(tmux->screen()[0], "Go? W\u00e4hlen Sie (J/N)");
    tmux->type("n");
    ASSERT_EQ(tmux->exit_status(), 78);
    EXPECT_EQ(tmux->screen()[0], "Go? W\u00e4hlen Sie (J/N) N");
}

// Two prompts in a row, both answered before the first one started: each takes the key meant
// for it, and the other stays on the terminal for the next program. With keys already typed,
// the prompt starts at the line's first column, over their echo, without asking the terminal
// where its cursor stands (its answer would come behind them).
TEST_F(Terminal, KeysTypedAheadAreLeftForTheNextPrompt) {
    PaneOptions options;
    options.before = "printf 'go> '; read -r line";
    options.after = shell_quote(program_path()) + " /P 'b? ' YN; echo \" b=$?\"";
    tmux->start_program({"/P", "a? ", "YN"}, options);
    ASSERT_TRUE(tmux->wait_for_text("go>")) << shown();
    tmux->send_keys({"x", "Enter", "Y", "N"});
    EXPECT_EQ(tmux->exit_status(), 89);
    ASSERT_TRUE(tmux->wait_for_text(" b=")) << shown();
    const auto rows = tmux->screen();
    EXPECT_EQ(rows[0], "go> x");
    EXPECT_EQ(rows[1], "a? Y");
    EXPECT_EQ(rows[2], "b? N");
    EXPECT_EQ(rows[3], " b=78");
}

TEST_F(Terminal, TypedLettersOutsideAsciiArriveInCodePage437) {
    // The key set holds a-umlaut, 84h in code page 437; the euro sign has no byte there.
    tmux->start_program({"/P", "Taste: ", "\u00e4"});
    ASSERT_TRUE(tmux->wait_for_text("Taste:")) << shown();
    tmux->type("\u20ac");
    tmux->type("\u00e4");
    ASSERT_EQ(tmux->exit_status(), 0x84);
    EXPECT_EQ(tmux->screen()[0], "Taste: \u00e4");
}

// Output from outside (a wall message, a background job) spoils the screen; Ctrl-L draws
// it again, and is no key of the menu's.
TEST_F(Terminal, CtrlLRedrawsTheScreenAfterOutsideOutput) {
    tmux->start_program({});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    const std::vector<std::string> before = tmux->screen(true);
    const std::string pane_tty = tmux->pane_tty();
    {
        std::ofstream tty(pane_tty);
        ASSERT_TRUE(tty) << pane_tty;
        tty << "\x1b[3;10H\x1b[1;7mBroadcast message from root\r\n\x1b[mbye\r\n\r\n";
    }
    ASSERT_TRUE(tmux->wait_for_text("Broadcast message")) << shown();
    tmux->send_keys({"C-l"});
    ASSERT_TRUE(tmux->wait_until([&] { return tmux->screen(true) == before; })) << shown();
    EXPECT_EQ(tmux->cursor().row, 13);
    EXPECT_EQ(tmux->cursor().column, 23);
    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

// The terminal narrowed and widened again under an inline prompt (tmux rewraps its lines):
// the prompt's line ends as clean as if nothing had happened, with what the shell wrote
// before the prompt still in front of it.
TEST_F(Terminal, ResizeUnderTheInlinePromptLeavesACleanLine) {
    struct Case {
        const char* name;
        const char* before;
        std::vector<std::string> arguments;
        const char* shown;
        const char* key;
        int exit_code;
        std::string line;
    };
    const Case cases[] = {
        {"/PD", "", {"/PD"}, "to exit:", "c", 67, std::string(pd_prompt) + "C"},
        {"/P after the shell's text", "printf 'Go? '", {"/P", "Sure (J/N) ", "JN"}, "(J/N)",
         "n", 78, "Go? Sure (J/N) N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmuxDriver driver;
        PaneOptions options;
        options.before = c.before;
        driver.start_program(c.arguments, options);
        ASSERT_TRUE(driver.wait_for_text(c.shown)) << driver.screen_text();
        driver.resize(30, 25);
        ASSERT_TRUE(driver.wait_until([&] { return driver.screen()[0].size() <= 30; }));
        std::this_thread::sleep_for(milliseconds(150));
        driver.resize(80, 25);
        std::this_thread::sleep_for(milliseconds(150));
        driver.type(c.key);
        ASSERT_EQ(driver.exit_status(), c.exit_code);
        const auto rows = driver.screen();
        EXPECT_EQ(rows[0], c.line) << driver.screen_text();
        EXPECT_EQ(rows[1], "") << driver.screen_text();
    }
}

// The keypad's digits pick documents at the menu, whatever the terminal type names the
// sequences of its keypad in application mode (tmux sends them once the menu asks for it).
// In a folder without documents, viewing names the document that was picked.
TEST_F(Terminal, KeypadDigitsPickDocumentsOnEveryTerminalType) {
    struct Pick {
        const char* keypad_key;
        const char* document;
    };
    const Pick picks[] = {{"KP1", "ZT.CMP"}, {"KP3", "CHANGES.DOC"}, {"KP5", "GO.DOC"}};
    for (const char* term : {"xterm-256color", "putty", "screen-256color"}) {
        SCOPED_TRACE(term);
        TmuxDriver driver;
        PaneOptions options;
        options.environment = {{"TERM", term}, {"ZT_DOCS", driver.folder()}};
        driver.start_program({}, options);
        ASSERT_TRUE(driver.wait_for_text(menu_prompt)) << driver.screen_text();
        for (const Pick& pick : picks) {
            SCOPED_TRACE(pick.keypad_key);
            driver.send_keys({pick.keypad_key});
            ASSERT_TRUE(driver.wait_for_text(offer_prompt)) << driver.screen_text();
            driver.type("v");
            ASSERT_TRUE(driver.wait_for_text("Press any key to continue...")) << driver.screen_text();
            EXPECT_NE(driver.screen_text().find(std::string("Error - file ") + pick.document + " does not exist."),
                      std::string::npos)
                << driver.screen_text();
            driver.type(" ");
            ASSERT_TRUE(driver.wait_until([&] { return driver.screen()[13] == menu_prompt; }))
                << driver.screen_text();
        }
        driver.send_keys({"KP6"});
        ASSERT_EQ(driver.exit_status(), 0) << driver.screen_text();
    }
}

// 100 letters: a row and a fifth.
std::string long_prompt() {
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

TEST_F(Terminal, LongPromptGoesOnOnTheNextLineOfTheTerminal) {
    tmux->start_program({"/P", long_prompt(), "X"});
    ASSERT_TRUE(tmux->wait_for_text(long_prompt().substr(80))) << shown();
    tmux->type("x");
    ASSERT_EQ(tmux->exit_status(), 88);
    const auto rows = tmux->screen();
    EXPECT_EQ(rows[0], long_prompt().substr(0, 80));
    EXPECT_EQ(rows[1], long_prompt().substr(80) + "X");
}

// On a terminal narrower than the prompt, the prompt goes on over the lines below, as a
// shell's read -p does, and the key is echoed after it; a prompt past the screen's 80
// columns goes on at the console's next row. Resizing under it leaves it clean.
TEST_F(Terminal, PromptsWrapAtANarrowTerminalsWidth) {
    std::string question = "Do you want to keep the reminders of the last year before the new one starts? ";
    question.resize(75, ' ');
    struct Case {
        const char* name;
        int width;
        const char* before;
        std::string prompt;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"75 letters at 60 columns", 60, "", question, {question.substr(0, 60), question.substr(60) + "Y"}},
        {"after the shell's text at 40 columns", 40, "printf 'Go? '", question.substr(0, 70),
         {"Go? " + question.substr(0, 36), question.substr(36, 34) + "Y"}},
        {"100 letters at 60 columns", 60, "", long_prompt(),
         {long_prompt().substr(0, 60), long_prompt().substr(60, 20), long_prompt().substr(80) + "Y"}},
        {"100 letters at 40 columns", 40, "", long_prompt(),
         {long_prompt().substr(0, 40), long_prompt().substr(40, 40), long_prompt().substr(80) + "Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmuxDriver driver;
        PaneOptions options;
        options.columns = c.width;
        options.before = c.before;
        driver.start_program({"/P", c.prompt, "YN"}, options);
        std::vector<std::string> prompt_rows = c.rows;
        prompt_rows.back().pop_back();
        while (!prompt_rows.back().empty() && prompt_rows.back().back() == ' ') prompt_rows.back().pop_back();
        ASSERT_TRUE(driver.wait_until([&] {
            const auto rows = driver.screen();
            return std::vector<std::string>(rows.begin(), rows.begin() + static_cast<long>(prompt_rows.size())) ==
                   prompt_rows;
        })) << driver.screen_text();
        const PaneCursor at = driver.cursor();
        EXPECT_EQ(at.row, static_cast<int>(c.rows.size()) - 1);
        EXPECT_EQ(at.column, static_cast<int>(c.rows.back().size()) - 1);
        driver.type("y");
        ASSERT_EQ(driver.exit_status(), 'Y');
        const auto rows = driver.screen();
        for (std::size_t row = 0; row < c.rows.size(); ++row) EXPECT_EQ(rows[row], c.rows[row]) << row;
        EXPECT_EQ(rows[c.rows.size()], "") << driver.screen_text();
    }

    // Narrowed and widened under the wrapped prompt (tmux rewraps its lines with the text).
    TmuxDriver driver;
    PaneOptions options;
    options.columns = 60;
    driver.start_program({"/P", question, "YN"}, options);
    ASSERT_TRUE(driver.wait_for_text(question.substr(0, 60))) << driver.screen_text();
    for (const int width : {40, 70, 60}) {
        driver.resize(width, 25);
        // The line the cursor is on shows the prompt's end, the cursor after it.
        std::string tail = question.substr(75 / width * width);
        while (!tail.empty() && tail.back() == ' ') tail.pop_back();
        ASSERT_TRUE(driver.wait_until([&] {
            const PaneCursor at = driver.cursor();
            return at.column == 75 % width && driver.screen()[at.row] == tail;
        })) << width << "\n" << driver.screen_text();
    }
    driver.type("n");
    ASSERT_EQ(driver.exit_status(), 'N');
    std::string shown;
    for (const std::string& row : driver.screen()) shown += row;
    EXPECT_EQ(shown, question + "N") << driver.screen_text();
    EXPECT_EQ(driver.screen()[1], question.substr(60) + "N") << driver.screen_text();
}

TEST_F(Terminal, RedirectedOutputTakesTheScrollingCharacterAndTheScreenStays) {
    PaneOptions options;
    options.program = "sh";
    const std::string out = tmux->folder() + "/out.txt";
    tmux->start_program({"-c", shell_quote(program_path()) + " /P " + shell_quote(long_prompt()) +
                                   " X > " + shell_quote(out)},
                        options);
    ASSERT_TRUE(tmux->wait_for_text(long_prompt().substr(80, 20) + long_prompt().substr(20, 59)))
        << shown();
    tmux->type("x");
    ASSERT_EQ(tmux->exit_status(), 88);
    // The character at the last column went to standard output; the row was not moved up,
    // so the rest of the prompt was written over its start.
    EXPECT_EQ(tmux->read_file(out), "b");
    EXPECT_EQ(tmux->screen()[0],
              long_prompt().substr(80, 20) + "X" + long_prompt().substr(21, 58));
}

TEST_F(Terminal, ControlCodesInAPromptShowAsGlyphs) {
    // Esc [2J would clear the terminal if it reached it, 07h would ring its bell.
    tmux->start_program({"/P", "\x1b[2J\x07\x01\x1a ", "X"});
    ASSERT_TRUE(tmux->wait_for_text("[2J")) << shown();
    EXPECT_EQ(tmux->screen()[0], "\u2190[2J\u2022\u263A\u2192");
    tmux->type("x");
    ASSERT_EQ(tmux->exit_status(), 88);
}

TEST_F(Terminal, CtrlCAtTheMenuEndsWith130AndASaneTerminal) {
    PaneOptions options;
    // Written under another name first, so that the file is complete once it is there.
    options.after = "stty -a > stty.txt.new && mv stty.txt.new stty.txt";
    tmux->start_program({}, options);
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->send_keys({"C-c"});
    ASSERT_EQ(tmux->exit_status(), 130);
    const auto stty = tmux->wait_for_file(tmux->folder() + "/stty.txt");
    ASSERT_TRUE(stty.has_value());
    const std::string modes = " " + *stty + " ";
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(tmux->screen_text().find("Zandertoft"), std::string::npos) << shown();
}

TEST_F(Terminal, EndingSignalsAndCrashesRestoreAndPassTheSignalOn) {
    const struct {
        int signal_number;
        int status;
    } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}, {SIGSEGV, 139}, {SIGABRT, 134}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal_number);
        TmuxDriver driver;
        PaneOptions options;
        options.before = "ulimit -c 0";
        options.after = "stty -a > stty.txt.new && mv stty.txt.new stty.txt";
        driver.start_program({}, options);
        ASSERT_TRUE(driver.wait_for_text(menu_prompt)) << driver.screen_text();
        const auto pid = driver.program_pid();
        ASSERT_TRUE(pid);
        kill(*pid, c.signal_number);
        ASSERT_EQ(driver.exit_status(), c.status);
        ASSERT_TRUE(driver.wait_until(
            [&] { return driver.read_file(driver.folder() + "/stty.txt").has_value(); }));
        const std::string modes = " " + *driver.read_file(driver.folder() + "/stty.txt") + " ";
        EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
        EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
        EXPECT_EQ(driver.screen_text().find("Zandertoft"), std::string::npos)
            << driver.screen_text();
    }
}

TEST_F(Terminal, TooSmallATerminalShowsANoticeUntilItIsLargeEnough) {
    tmux->start_program({});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->resize(60, 20);
    ASSERT_TRUE(tmux->wait_for_text("80x16")) << shown();
    EXPECT_NE(tmux->screen()[0].find("60x20"), std::string::npos) << shown();
    EXPECT_NE(tmux->screen()[0].find("Ctrl-C quits"), std::string::npos) << shown();
    EXPECT_EQ(tmux->screen_text().find("Zandertoft"), std::string::npos) << shown();
    // A key typed while the screen cannot be seen waits for it.
    tmux->type("6");
    EXPECT_FALSE(tmux->exit_status(milliseconds(400))) << "the key acted on an unseen menu";
    EXPECT_NE(tmux->screen()[0].find("80x16"), std::string::npos) << shown();
    tmux->resize(80, 25);
    ASSERT_EQ(tmux->exit_status(), 0);
}

TEST_F(Terminal, CtrlCQuitsFromTheSizeNotice) {
    tmux->start_program({});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->resize(40, 10);
    ASSERT_TRUE(tmux->wait_for_text("Ctrl-C quits")) << shown();
    tmux->type("3");
    tmux->send_keys({"C-c"});
    ASSERT_EQ(tmux->exit_status(), 130);
}

TEST_F(Terminal, CtrlZGivesTheTerminalBackAndFgRedraws) {
    PaneOptions options;
    options.environment = {{"PS1", "job-shell$ "}};
    tmux->start({"bash", "--norc", "--noprofile", "-i"}, options);
    ASSERT_TRUE(tmux->wait_for_text("job-shell$")) << shown();
    tmux->type(shell_quote(program_path()));
    tmux->send_keys({"Enter"});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->send_keys({"C-z"});
    ASSERT_TRUE(tmux->wait_for_text("Stopped")) << shown();
    EXPECT_EQ(tmux->screen_text().find("Zandertoft"), std::string::npos) << shown();
    tmux->type("fg");
    tmux->send_keys({"Enter"});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    expect_menu(*tmux);
    tmux->type("6");
    ASSERT_TRUE(tmux->wait_until(
        [&] { return tmux->screen_text().find("Zandertoft") == std::string::npos; }))
        << shown();
    tmux->type("echo status=$?");
    tmux->send_keys({"Enter"});
    ASSERT_TRUE(tmux->wait_for_text("status=0")) << shown();
}

TEST_F(Terminal, EndOfRedirectedInputEndsWith255) {
    const std::string keys = tmux->folder() + "/keys";
    std::FILE* file = std::fopen(keys.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("9", file);  // ignored at the menu; then nothing more comes
    std::fclose(file);
    PaneOptions options;
    options.input_file = keys;
    tmux->start_program({}, options);
    ASSERT_EQ(tmux->exit_status(), 255);
    ASSERT_TRUE(tmux->wait_for_text("input ended")) << shown();
    EXPECT_EQ(tmux->screen_text().find("Zandertoft"), std::string::npos) << shown();
}

TEST_F(Terminal, NoColorShowsTheMonochromeScreen) {
    PaneOptions options;
    options.environment = {{"NO_COLOR", "1"}};
    tmux->start_program({}, options);
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    expect_menu(*tmux);
    const std::string coloured = tmux->screen_text(true);
    EXPECT_EQ(coloured.find("\x1b[3"), std::string::npos) << "no foreground colour is set";
    EXPECT_EQ(coloured.find("\x1b[4"), std::string::npos) << "no background colour is set";
}

TEST_F(Terminal, ViewerKeysArriveAsThePcsKeys) {
    std::filesystem::copy_file(std::string(ZTDOCS_SOURCE_SAMPLES) + "/README.DOC",
                               tmux->folder() + "/README.DOC");
    tmux->start_program({});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    tmux->type("2");
    tmux->type("v");
    // The status line is drawn before the page: the page is waited for as the viewer shows it.
    const std::vector<std::string> page =
        pane_page(test::ViewerModel(test::file_bytes(tmux->folder() + "/README.DOC"), 24, 80));
    ASSERT_TRUE(tmux->wait_until([&] {
        const std::vector<std::string> rows = tmux->screen();
        for (std::size_t row = 0; row < page.size(); ++row) {
            if (ascii_cells(rows[row]) != page[row]) return false;
        }
        return rows[24].find("Press the ESC key to Exit") != std::string::npos;
    })) << shown();
    const std::vector<std::string> first_page = tmux->screen();
    EXPECT_NE(first_page[24].find("\u2191, \u2193, \u2192, \u2190"), std::string::npos)
        << "the arrows of the status line are glyphs";
    tmux->send_keys({"NPage"});
    ASSERT_TRUE(tmux->wait_until([&] { return tmux->screen()[0] != first_page[0]; })) << shown();
    tmux->send_keys({"Home"});
    ASSERT_TRUE(tmux->wait_until([&] { return tmux->screen() == first_page; })) << shown();
    tmux->send_keys({"Escape"});
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    expect_menu(*tmux);
}

// Alt with a letter, and Ctrl or Alt with a navigation key, are the PC's extended keys of
// their own, which no screen acts on: the /PD prompt waits on for its own key, and the viewer
// neither leaves nor moves.
TEST_F(Terminal, KeysThePcWouldNotHaveGivenAreIgnored) {
    tmux->start_program({"/PD"});
    ASSERT_TRUE(tmux->wait_for_text("to exit:")) << shown();
    tmux->send_keys({"M-x", "M-X", "M-c", "C-Left"});
    tmux->type("c");
    ASSERT_EQ(tmux->exit_status(), 67) << "Alt-X is not X, Alt-C not C";
    EXPECT_EQ(tmux->screen()[0], std::string(pd_prompt) + "C") << shown();

    TmuxDriver viewing;
    std::filesystem::copy_file(std::string(ZTDOCS_SOURCE_SAMPLES) + "/README.DOC",
                               viewing.folder() + "/README.DOC");
    viewing.start_program({});
    ASSERT_TRUE(viewing.wait_for_text(menu_prompt)) << viewing.screen_text();
    viewing.type("2");
    viewing.type("v");
    const std::string document = test::file_bytes(viewing.folder() + "/README.DOC");
    test::ViewerModel model(document, 24, 80);
    const auto shows = [&] {
        const std::vector<std::string> page = pane_page(model);
        const std::vector<std::string> rows = viewing.screen();
        for (std::size_t row = 0; row < page.size(); ++row) {
            if (ascii_cells(rows[row]) != page[row]) return false;
        }
        return true;
    };
    ASSERT_TRUE(viewing.wait_until(shows)) << viewing.screen_text();
    viewing.send_keys({"M-v", "M-x", "C-NPage", "C-End", "C-Down", "C-Right", "M-Up", "M-NPage", "C-Home"});
    viewing.send_keys({"Down"});
    model.key({true, scan_down});
    ASSERT_TRUE(viewing.wait_until(shows)) << "only Down moved the page\n" << viewing.screen_text();
    // Shift with a navigation key is the key itself.
    viewing.send_keys({"S-NPage"});
    model.key({true, scan_page_down});
    ASSERT_TRUE(viewing.wait_until(shows)) << "Shift-PgDn pages down\n" << viewing.screen_text();
    viewing.send_keys({"Escape"});
    ASSERT_TRUE(viewing.wait_for_text(menu_prompt)) << viewing.screen_text();
}

}  // namespace
}  // namespace zt::e2e
