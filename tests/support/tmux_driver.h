// Runs the real program in a real terminal: a private tmux server with one 80x25 pane,
// keys sent to it, its screen read back. Each driver has its own server and scratch folder.
// Nothing it starts outlives it: when it goes it kills the pane's processes and the server
// (by their process ids), and should the test itself die, the server dies with it and the
// pane's processes with the server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_files.h"

namespace zt::e2e {

using std::chrono::milliseconds;

// The program under test, as the build names it.
std::string program_path();

// How a pane is started.
struct PaneOptions {
    // Where the program runs; empty: the driver's scratch folder.
    std::string working_dir;
    // Variables set in the pane besides the pinned ones (a UTF-8 locale, NO_COLOR empty,
    // printer 0 into a file in the scratch folder); an entry here replaces a pinned one.
    std::vector<std::pair<std::string, std::string>> environment;
    int columns = 80;
    int rows = 25;
    // Shell commands run before the program, and after it once its exit status is kept.
    std::string before;
    std::string after;
    // Standard input from this file instead of the terminal, when not empty.
    std::string input_file;
    // What start_program runs; empty: the program under test.
    std::string program;
};

struct PaneCursor {
    int column = 0;
    int row = 0;
};

// The SGR attributes of a cell. Colours are the terminal's palette numbers (0 to 255), a
// direct colour as 0x1000000 + 0xRRGGBB, or -1 for the default.
struct CellAttributes {
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool hidden = false;
    bool strikethrough = false;
    int foreground = -1;
    int background = -1;

    bool operator==(const CellAttributes&) const = default;
};

// One character cell of the pane: its character (UTF-8) and attributes.
struct PaneCell {
    std::string glyph = " ";
    CellAttributes attributes;
};
using PaneRow = std::vector<PaneCell>;

// Whether a process still runs (a zombie that is not reaped yet does not).
bool process_running(pid_t pid);

// A word for the shell, in single quotes.
std::string shell_quote(const std::string& word);
// capture-pane's text as rows: exactly rows of them, missing ones empty.
std::vector<std::string> split_rows(const std::string& captured, int rows);
// capture-pane -e's text as rows of cells: exactly rows by columns, a character a cell, the
// SGR sequences read into each cell's attributes; other sequences are passed over, cells
// past a row's end are blanks of default attributes.
std::vector<PaneRow> parse_cells(const std::string& captured, int rows, int columns);
// A row of cells back to its text, trailing blanks kept.
std::string row_text(const PaneRow& row);
// A row of the pane's text with every character outside ASCII as "?": one byte a cell, so
// that a layout is compared exactly while the glyph table stays the terminal's business.
std::string ascii_cells(const std::string& row);

class TmuxDriver {
public:
    // Why the tests cannot run here, or nothing when tmux and setpriv are there.
    static std::optional<std::string> unavailable();

    TmuxDriver();
    ~TmuxDriver();
    TmuxDriver(const TmuxDriver&) = delete;
    TmuxDriver& operator=(const TmuxDriver&) = delete;

    // The scratch folder, removed with the driver.
    const std::string& folder() const { return folder_; }

    // Starts the pane with a command (argument vector, no shell); once for a driver.
    void start(const std::vector<std::string>& command, const PaneOptions& options = {});
    // Starts the program with these arguments from sh, which keeps its exit status for
    // exit_status() and then stays, so that the shell's screen can be seen after it.
    void start_program(const std::vector<std::string>& arguments, const PaneOptions& options = {});

    // tmux key names ("Enter", "Escape", "C-c", "NPage", "6" ...), sent in order.
    void send_keys(const std::vector<std::string>& keys);
    // Text typed as it is.
    void type(const std::string& text);
    void resize(int columns, int rows);

    // The pane's rows, trailing blanks trimmed; with_attributes adds the SGR sequences.
    std::vector<std::string> screen(bool with_attributes = false);
    std::string screen_text(bool with_attributes = false);
    PaneCursor cursor();
    // The pane as cells, with their attributes.
    std::vector<PaneRow> cells();

    // Polls (every few milliseconds, up to timeout) until the condition holds.
    bool wait_until(const std::function<bool()>& condition, milliseconds timeout = default_wait);
    // Until some row of the pane holds the text.
    bool wait_for_text(const std::string& text, milliseconds timeout = default_wait);
    // The file's bytes once it is there and complete (up to timeout), or nothing. A file
    // written under another name and then renamed is complete once it is there; else
    // complete says whether the bytes read so far are the whole file.
    std::optional<std::string> wait_for_file(
        const std::string& path,
        const std::function<bool(const std::string&)>& complete = nullptr,
        milliseconds timeout = default_wait);
    // The program's exit status once the shell has kept it.
    std::optional<int> exit_status(milliseconds timeout = default_wait);
    // The pane's terminal device, to which others can write as a wall message would.
    std::string pane_tty();
    // The process id of the program started by start_program, while it runs.
    std::optional<pid_t> program_pid(milliseconds timeout = default_wait);
    // A file of the scratch folder (or any path), if it is there.
    std::optional<std::string> read_file(const std::string& path) const;

    static constexpr milliseconds default_wait{10000};

private:
    std::string tmux(const std::vector<std::string>& arguments, int* status = nullptr);
    void start_server();

    test::ScratchFolder scratch_;
    std::string folder_;
    std::string socket_name_;
    std::string config_;
    pid_t server_pid_ = -1;
    pid_t pane_pid_ = -1;
    std::string program_started_;
    int rows_ = 25;
    int columns_ = 80;
};

}  // namespace zt::e2e
