#include "linux_pc/linux_pc.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>

#include "machine/clock.h"

namespace zt {

namespace {

// The drive the current directory stands for: C:.
constexpr int current_drive_number = 3;
// How often a wait looks again into redirected input that it does not read.
constexpr int64_t lookahead_interval_ms = 100;
constexpr const char end_of_input_message[] = "ztdocs: the input ended while a key was awaited\n";

// A poll's timeout (-1: none) cut to end within ms from now at the latest.
int cut_to(int timeout, int64_t ms) {
    const int limit = static_cast<int>(std::max<int64_t>(ms, 0));
    return timeout < 0 ? limit : std::min(timeout, limit);
}

// Whether fd has bytes to read now.
bool input_waiting(int fd) {
    pollfd watch{fd, POLLIN, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0;
}

// Whether standard input is the controlling terminal, which shows the screen.
bool stdin_is_controlling_terminal() { return tcgetsid(STDIN_FILENO) != -1; }

// Output a terminal may have left to take before the drawing waits for it: a quarter of the
// screen's cells, less than a page's bytes, so that the page the keys end on follows at once
// what little is left.
std::size_t link_allowance(int rows) { return static_cast<std::size_t>(text_columns * rows / 4); }

// How long the way out waits for the answer to a status request: from a terminal that has
// answered before, and from one that never did (most do, at once).
constexpr int64_t answer_wait_ms = 500;
constexpr int64_t first_answer_wait_ms = 100;

// The start mode: colour text when the terminal shows colours and the user wants them.
uint8_t start_mode(const Terminal& terminal) {
    return terminal.present() && terminal.colour_depth() != ColourDepth::none ? mode_colour_text
                                                                                : mode_mono_text;
}

// A file stream whose reads and writes let the terminal catch up now and then, so that what
// the program wrote before a long piece of file work (the unpacking message) is on the screen
// while the work runs, and an ending signal is answered during it.
class ResponsiveStream : public ByteStream {
public:
    ResponsiveStream(std::unique_ptr<ByteStream> inner, LinuxPc& pc)
        : inner_(std::move(inner)), pc_(pc) {}

    int get() override {
        keep_up_at_byte();
        return inner_->get();
    }
    std::size_t read(std::span<uint8_t> dest) override {
        keep_up();
        return inner_->read(dest);
    }
    std::span<const uint8_t> buffered() override { return inner_->buffered(); }
    void consume_buffered(std::size_t count) override {
        // A run of bytes taken from the buffer is a point of the work, as a block read is.
        keep_up();
        inner_->consume_buffered(count);
    }
    bool put(uint8_t byte) override {
        keep_up_at_byte();
        return inner_->put(byte);
    }
    bool write(std::span<const uint8_t> bytes) override {
        keep_up();
        return inner_->write(bytes);
    }
    bool read_failed() const override { return inner_->read_failed(); }
    bool await_data_or_key() override {
        keep_up_at_byte();
        return inner_->await_data_or_key();
    }
    bool close() override { return inner_->close(); }

private:
    // Each call is a point of the stream's work: the first one its start.
    void keep_up() {
        pc_.keep_up_during_work(started_);
        started_ = true;
    }
    // A byte's call takes nanoseconds: the machine hears of only every so many of them.
    void keep_up_at_byte() {
        if (started_ && ++calls_untold_ < calls_per_keep_up) return;
        calls_untold_ = 0;
        keep_up();
    }

    static constexpr int calls_per_keep_up = 64;

    std::unique_ptr<ByteStream> inner_;
    LinuxPc& pc_;
    bool started_ = false;
    int calls_untold_ = 0;
};

}  // namespace

LinuxPc::LinuxPc(PosixFiles files, bool draws_inline, StartFolder start)
    : draws_inline_(draws_inline),
      glyphs_(GlyphTable::for_current_locale()),
      terminal_(session_, glyphs_),
      // The prompt modes show the bottom row alone, on the terminal's current line; a full
      // screen has the terminal's rows (25 until the terminal has enough).
      video_(AdapterKind::vga, draws_inline ? text_rows : terminal_.screen_rows().value_or(text_rows)),
      keyboard_(session_.stdin_is_terminal(), terminal_.key_sequences(),
                Keyboard::escape_delay_from(std::getenv("ESCDELAY"))),
      files_(std::move(files)),
      start_folder_(std::move(start)),
      clock_start_ms_(monotonic_milliseconds()) {
    files_.wait_in(this);
    if (keyboard_.from_terminal() && session_.tty() >= 0 && stdin_is_controlling_terminal()) {
        link_.emplace(link_allowance(video_.text_rows()));
    }
    if (draws_inline_) {
        question_note_ = UnansweredQuestionNote::of_terminal(session_.tty(), std::getenv("XDG_RUNTIME_DIR"));
        if (question_note_ && question_note_->noted()) terminal_.question_unanswered();
    }
    if (start_mode(terminal_) != video_.mode()) video_.set_mode(start_mode(terminal_));
    // The prompt modes go on from the terminal's current line, the screen's bottom row.
    video_.set_cursor(static_cast<uint8_t>(video_.text_rows() - 1), 0);
}

LinuxPc::~LinuxPc() = default;

void LinuxPc::keep_up_during_work(bool under_way) {
    // Work under way calls this for every byte it reads: the clock is read now and then.
    if (under_way && !work_pace_.due([this] { return clock_now(); })) return;
    if (!under_way) waited();
    if (!pace_.keeps_up_at_work_point(under_way, clock_now())) return;
    // The work's start is shown at once (what was written before it, a message); the work
    // under way is a key's, drawn after the keys queued behind it like the key itself.
    answer_signals_and_update_screen(under_way ? Drawing::after_queued_keys : Drawing::now);
    take_typed_keys();
}

void LinuxPc::read_ready_key_bytes() {
    while (keyboard_.wants_bytes(clock_now())) {
        pollfd watch{keyboard_.fd(), POLLIN, 0};
        if (poll(&watch, 1, 0) <= 0 || !keyboard_.read_one_byte(clock_now())) return;
    }
}

void LinuxPc::take_typed_keys() {
    read_ready_key_bytes();
    if (keyboard_.break_waiting(clock_now())) break_program();
}

bool LinuxPc::wait_readable(int fd, bool keys_too) {
    waited();
    for (;;) {
        answer_signals_and_update_screen();
        take_typed_keys();
        if (keys_too && keyboard_.peek(clock_now())) return false;
        const bool wants_bytes = keyboard_.wants_bytes(clock_now());
        pollfd watch[3] = {{fd, POLLIN, 0},
                           {session_.signal_fd(), POLLIN, 0},
                           {wants_bytes ? keyboard_.fd() : -1, POLLIN, 0}};
        int timeout = -1;
        if (const auto deadline = keyboard_.deadline()) timeout = cut_to(timeout, *deadline - clock_now());
        // Input that is not read now is looked into again now and then: a Ctrl-C may come
        // behind the keys already there.
        if (!wants_bytes && keyboard_.looks_ahead()) timeout = cut_to(timeout, lookahead_interval_ms);
        if (poll(watch, 3, timeout) > 0 && watch[0].revents != 0) return true;
    }
}

void LinuxPc::end_by_signal(int signal_number) {
    files_.remove_unfinished();
    give_back_terminal();
    // A document cut off is not to print in part later.
    if (printer_) printer_->program_ending();
    session_.end_by_signal(signal_number);
}

int64_t LinuxPc::clock_now() const { return monotonic_milliseconds() - clock_start_ms_; }

void LinuxPc::answer_signal(int signal_number) {
    switch (signal_number) {
        case SIGWINCH:
            terminal_.resized();
            follow_terminal_rows();
            // The terminal may have been asked where its cursor stands meanwhile.
            hand_over_typed_ahead(terminal_.take_typed_ahead());
            break;
        case SIGTSTP:
            terminal_.stop();
            follow_terminal_rows();
            break;
        case SIGCONT:
            terminal_.continued();
            follow_terminal_rows();
            break;
        default:
            end_by_signal(signal_number);
    }
}

void LinuxPc::hand_over_typed_ahead(const std::string& typed) {
    keyboard_.typed_ahead(typed, clock_now());
    if (terminal_.cursor_answer_late()) keyboard_.expect_late_cursor_report();
}

void LinuxPc::follow_terminal_rows() {
    // Too few rows leave the screen as it was under the size notice, so that it comes back
    // as it was.
    const std::optional<int> rows = terminal_.screen_rows();
    if (draws_inline_ || !rows || *rows == video_.text_rows()) return;
    video_.set_text_rows(*rows);
    if (link_) link_->set_allowance(link_allowance(*rows));
    if (reports_resizes_ && resize_key_ == ResizeKey::none) resize_key_ = ResizeKey::prefix_due;
}

void LinuxPc::keyboard_reports_resizes(bool on) {
    reports_resizes_ = on;
    if (!on) resize_key_ = ResizeKey::none;
}

bool LinuxPc::resize_key_next() const {
    // Its scan code follows its prefix at once; like the keys, it waits while the notice
    // stands in the screen's place.
    return resize_key_ == ResizeKey::scan_code_due ||
           (resize_key_ == ResizeKey::prefix_due && keyboard_.at_key_start() && !terminal_.showing_notice());
}

std::optional<uint8_t> LinuxPc::resize_key_byte() {
    if (!resize_key_next()) return std::nullopt;
    if (resize_key_ == ResizeKey::scan_code_due) {
        resize_key_ = ResizeKey::none;
        return scan_screen_resized;
    }
    resize_key_ = ResizeKey::scan_code_due;
    return key_extended_prefix;
}

bool LinuxPc::key_queued() {
    if (resize_key_next()) return true;
    if (terminal_.showing_notice()) return false;
    // Bytes still in the input are taken for a key without reading them: from a pipe or a
    // file, what a key did not use must stay there for the next program.
    return keyboard_.peek(clock_now()).has_value() || keyboard_.input_waiting();
}

void LinuxPc::answer_signals_and_update_screen(Drawing drawing) {
    while (const auto signal_number = session_.next_signal()) answer_signal(*signal_number);
    if (keyboard_.take_redraw_request()) terminal_.redraw();
    // Skipping the screens between queued keys is exact: the terminal is brought from what
    // it shows to what the screen is at the time, whatever came between.
    // On a slow link, the screen is drawn when the terminal has taken what came before,
    // and then as it is by then: the newest page only.
    const bool put_off = pace_.puts_off(drawing, clock_now(), [this] { return key_queued(); }) || link_behind();
    // A screen about to be laid out again for a resize is drawn once it is.
    if (!put_off && (resize_key_ != ResizeKey::prefix_due || terminal_.showing_notice())) {
        terminal_.update(video_);
        pace_.drawn(clock_now());
        ask_link_status();
    }
    pace_.waited(clock_now());
}

bool LinuxPc::link_behind() {
    if (!link_ || !terminal_.full_screen()) return false;
    const int64_t now = clock_now();
    // The answer may stand behind keys typed ahead: they are read ahead of it.
    if (link_->awaiting()) keyboard_.read_ahead(now);
    link_->answered(keyboard_.take_status_reports());
    return link_->behind(session_.screen_bytes_sent(), session_.screen_bytes_queued(), now);
}

void LinuxPc::ask_link_status() {
    if (!link_ || !link_->request_due(session_.screen_bytes_sent())) return;
    if (terminal_.request_status()) link_->requested(session_.screen_bytes_sent(), clock_now());
}

void LinuxPc::await_link_answer() {
    if (!link_ || !link_->awaiting()) return;
    const int64_t until = clock_now() + (link_->answers() ? answer_wait_ms : first_answer_wait_ms);
    while (link_->awaiting() && !keyboard_.at_end()) {
        const int64_t left = until - clock_now();
        pollfd watch{keyboard_.fd(), POLLIN, 0};
        if (left <= 0 || poll(&watch, 1, static_cast<int>(left)) <= 0) return;
        keyboard_.read_ahead(clock_now());
        link_->answered(keyboard_.take_status_reports());
    }
}

void LinuxPc::wait_for_input(bool more_keys) {
    waited();
    // An input that ended, or redirected input while a key already waits, is not watched.
    const bool watch_keys =
        !keyboard_.at_end() && (more_keys || keyboard_.from_terminal());
    pollfd watch[2] = {{watch_keys ? keyboard_.fd() : -1, POLLIN, 0},
                       {session_.signal_fd(), POLLIN, 0}};
    int timeout = -1;
    if (const auto deadline = keyboard_.deadline()) timeout = cut_to(timeout, *deadline - clock_now());
    if (const auto draw_by = pace_.put_off_until()) {
        // The keys that put the drawing off are read without a wait; should they be gone
        // (another reader of the terminal), the screen is still drawn within the interval.
        timeout = cut_to(timeout, *draw_by - clock_now());
    }
    // A terminal that does not answer is given up waiting for.
    if (const auto give_up = link_ ? link_->give_up_at() : std::nullopt) timeout = cut_to(timeout, *give_up - clock_now());
    const int ready = poll(watch, 2, timeout);
    if (ready <= 0) return;
    if ((watch[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        keyboard_.read_one_byte(clock_now());
    }
}

void LinuxPc::break_program() {
    terminal_.update(video_);
    end_by_signal(SIGINT);
}

void LinuxPc::give_back_terminal() {
    session_.restore();
    if (faults_written_) return;
    faults_written_ = true;
    // Asked where its cursor stands, the terminal never answered: the prompts after this
    // one in its session do not wait for it.
    if (question_note_ && keyboard_.cursor_report_due()) question_note_->note();
    std::string lines;
    if (printer_ && !printer_->last_fault().empty()) {
        lines += "ztdocs: printer: " + printer_->last_fault() + "\n";
    }
    if (!files_.kept_folder_fault().empty()) {
        lines += "ztdocs: cache: " + files_.kept_folder_fault() + "\n";
    }
    session_.write_out(TerminalSession::Output::standard_error, lines);
}

void LinuxPc::end_of_input() {
    terminal_.update(video_);
    if (keyboard_.from_terminal()) {
        // The terminal went away: as when it hangs up.
        end_by_signal(SIGHUP);
    }
    give_back_terminal();
    session_.write_out(TerminalSession::Output::standard_error, end_of_input_message);
    std::exit(255);
}

uint8_t LinuxPc::dos_read_char() {
    pace_.service_asked();
    for (;;) {
        answer_signals_and_update_screen(Drawing::after_queued_keys);
        if (const auto byte = resize_key_byte()) return *byte;
        const int64_t now = clock_now();
        // While the notice stands in place of the screen, keys wait until the screen can be
        // seen again; only Ctrl-C acts (Ctrl-Z and Ctrl-L act at every wait).
        if (keyboard_.break_next(now)) break_program();
        if (keyboard_.looks_ahead() && pace_.looks_behind_keys(now)) take_typed_keys();
        const auto byte = keyboard_.peek(now);
        if (byte && !terminal_.showing_notice()) {
            keyboard_.take(now);
            return *byte;
        }
        if (!byte && keyboard_.at_end()) end_of_input();
        wait_for_input(!byte);
    }
}

bool LinuxPc::dos_key_waiting() {
    pace_.service_asked();
    // Asked before every byte printed and between the blocks of a search: the input and the
    // signals are looked at once a millisecond at most; in between, only the keys already
    // read count, and what came meanwhile is seen at the next look.
    const bool look = key_pace_.due([this] { return clock_now(); });
    if (!look) return key_already_read();
    answer_signals_and_update_screen(Drawing::after_queued_keys);
    if (resize_key_next()) return true;
    if (terminal_.showing_notice()) return false;
    read_ready_key_bytes();
    const bool waiting = keyboard_.peek(clock_now()).has_value();
    // Keys typed ahead are each seen at the next check, as they were there to be read.
    if (waiting) key_pace_.look_next();
    return waiting;
}

bool LinuxPc::key_already_read() const {
    return resize_key_next() || (!terminal_.showing_notice() && keyboard_.queued() > 0);
}

void LinuxPc::waited() {
    key_pace_.waited();
    print_pace_.waited();
    work_pace_.waited();
}

void LinuxPc::bios_set_mode(uint8_t mode) {
    video_.set_mode(mode);
    terminal_.enter_full_screen();
}

void LinuxPc::bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    video_.set_cursor_shape(start_line, end_line);
}

void LinuxPc::bios_set_cursor(uint8_t row, uint8_t column) { video_.set_cursor(row, column); }

CursorPosition LinuxPc::bios_read_cursor() {
    // Keys typed ahead on the terminal come before its answer, which could be read only
    // behind them: they stay there for the prompt and the programs after it, and the prompt
    // starts at the line's first column.
    if (draws_inline_ && !cursor_column_asked_ && terminal_.showing_inline() &&
        !input_waiting(session_.tty())) {
        cursor_column_asked_ = true;
        std::string typed;
        const auto column = terminal_.ask_cursor_column(typed);
        hand_over_typed_ahead(typed);
        if (column && *column > last_text_column) {
            // Past the screen's width: the prompt starts on a line of its own.
            terminal_.line_feed();
        } else if (column) {
            video_.set_cursor(static_cast<uint8_t>(video_.text_rows() - 1), static_cast<uint8_t>(*column));
        }
    }
    return video_.cursor();
}

void LinuxPc::bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                             uint8_t bottom, uint8_t right) {
    video_.scroll_up(lines, attr, top, left, bottom, right);
    terminal_.enter_full_screen();
}

uint8_t LinuxPc::bios_get_mode() { return video_.mode(); }

uint8_t LinuxPc::bios_font_information(uint8_t dl) { return video_.font_information(dl); }

uint8_t LinuxPc::bda_byte(uint16_t address) { return video_.bda_byte(address); }

uint16_t LinuxPc::bda_word(uint16_t address) { return video_.bda_word(address); }

std::span<uint8_t> LinuxPc::video_memory(uint16_t segment) { return video_.memory(segment); }

uint8_t LinuxPc::port_in(uint16_t) {
    // No real retrace: the status bit alternates, so every wait for it ends at once.
    retrace_bit_ = !retrace_bit_;
    return retrace_bit_ ? status_in_retrace : 0;
}

void LinuxPc::stdout_put(uint8_t ch) {
    if (session_.stdout_is_screen()) {
        const CursorPosition at = video_.cursor();
        const int last_row = video_.text_rows() - 1;
        const bool scrolls = at.row >= last_row &&
                             (ch == '\n' || (ch != '\r' && at.column >= last_text_column));
        // Text mode: a line feed goes out as carriage return and line feed.
        if (ch == '\n') video_.teletype('\r');
        if (scrolls && terminal_.showing_inline()) {
            // The bottom row is shown as it stands, with the character in its last cell,
            // before the terminal's own line feed moves it up.
            if (ch != '\n') {
                video_.memory(video_.active_segment())[last_row * row_bytes + last_text_column * 2] = ch;
            }
            terminal_.update(video_);
            video_.teletype(ch);
            terminal_.line_feed();
        } else {
            video_.teletype(ch);
        }
        return;
    }
    if (session_.stdout_is_other_terminal() && ch != '\n' && ch != '\r') {
        // Another terminal shows the byte's glyph, never a control code.
        session_.write_out(TerminalSession::Output::standard_output, glyphs_.bytes(ch));
        return;
    }
    const char byte = static_cast<char>(ch);
    session_.write_out(TerminalSession::Output::standard_output, std::string_view(&byte, 1));
}

PrinterPort* LinuxPc::printer() {
    if (!printer_made_) {
        printer_made_ = true;
        // While the port waits on its printer (a request to the print server), every call of
        // its hook keeps up, without the interval of file work.
        printer_ =
            make_printer_port(std::getenv("ZT_PRINTER"), [this] { keep_up_during_work(false); },
                              start_folder_, [this] { return session_.ending_signal_pending(); });
    }
    return printer_.get();
}

void LinuxPc::printer_begin_document(const std::string& name) {
    answer_signals_and_update_screen();
    if (PrinterPort* port = printer()) port->begin_document(name);
}

uint8_t LinuxPc::printer_print(uint8_t ch) {
    // Sent byte after byte: the signals are answered once a millisecond at most.
    if (print_pace_.due([this] { return clock_now(); })) answer_signals_and_update_screen();
    PrinterPort* port = printer_made_ ? printer_.get() : printer();
    return port != nullptr ? port->print(ch) : printer_io_error;
}

PrintRun LinuxPc::printer_print_run(std::span<const uint8_t> bytes) {
    PrintRun run;
    while (run.taken < bytes.size()) {
        // The next byte goes as a byte alone: its key check, and the signals when due.
        if (dos_key_waiting()) {
            run.key_waiting = true;
            break;
        }
        if (print_pace_.due([this] { return clock_now(); })) answer_signals_and_update_screen();
        PrinterPort* port = printer_made_ ? printer_.get() : printer();
        if (port == nullptr) {
            run.fault_status = printer_io_error;
            break;
        }
        // The bytes behind it, up to the next call that looks, go with it: their key checks
        // look at nothing and find what this one left (no key, or the check of the next byte
        // would find it), and the port stops after a byte at which it waited on its printer,
        // when keys may have been read.
        std::size_t more = std::min<std::size_t>(
            {bytes.size() - run.taken - 1, static_cast<std::size_t>(key_pace_.quiet_calls()),
             static_cast<std::size_t>(print_pace_.quiet_calls())});
        if (more > 0 && key_already_read()) more = 0;
        const PrintRun sent = port->print_run(bytes.subspan(run.taken, 1 + more));
        run.taken += sent.taken;
        const bool fault = (sent.fault_status & printer_fault_mask) != 0;
        const int checked_behind = static_cast<int>(sent.taken + (fault ? 1 : 0)) - 1;
        if (checked_behind > 0) {
            key_pace_.skip(checked_behind);
            print_pace_.skip(checked_behind);
        }
        if (fault) {
            run.fault_status = sent.fault_status;
            break;
        }
    }
    return run;
}

uint8_t LinuxPc::printer_read_status() {
    answer_signals_and_update_screen();
    PrinterPort* port = printer();
    return port != nullptr ? port->status() : printer_io_error;
}

uint8_t LinuxPc::printer_end_document() {
    answer_signals_and_update_screen();
    PrinterPort* port = printer();
    return port != nullptr ? port->end_document() : printer_io_error;
}

void LinuxPc::printer_abandon_document() {
    answer_signals_and_update_screen();
    if (PrinterPort* port = printer()) port->abandon_document();
}

std::optional<int> LinuxPc::dos_open_read(const std::string& name) { return files_.open_read(name); }

std::optional<std::size_t> LinuxPc::dos_read(int handle, std::span<uint8_t> dest) {
    // Long scans of the viewer read block after block: each read is a point of that work.
    pace_.service_asked();
    keep_up_during_work(true);
    return files_.read(handle, dest);
}

bool LinuxPc::dos_seek(int handle, uint64_t offset) { return files_.seek(handle, offset); }

std::optional<std::size_t> LinuxPc::dos_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) {
    // One system call for the seek and the read; the file pointer stays where it was.
    pace_.service_asked();
    keep_up_during_work(true);
    return files_.read_at(handle, offset, dest);
}

std::optional<std::size_t> LinuxPc::dos_view_at(int handle, uint64_t offset, std::size_t count,
                                                const BytesLook& look) {
    keep_up_during_work(true);
    return files_.view_at(handle, offset, count, look);
}

void LinuxPc::file_view_end(int handle) { files_.end_view(handle); }

std::optional<uint64_t> LinuxPc::dos_seek_end(int handle) { return files_.seek_end(handle); }

unsigned LinuxPc::file_readers() {
    // One per processor that this process may run on, which a container may hold to fewer
    // than the machine has.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<std::size_t> LinuxPc::file_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) {
    return files_.read_at(handle, offset, dest);
}

void LinuxPc::dos_close(int handle) { files_.close(handle); }

std::optional<FileStatus> LinuxPc::file_status(const std::string& name) {
    return files_.status(name);
}

int LinuxPc::current_drive() { return current_drive_number; }

std::optional<DiskFree> LinuxPc::disk_free(int drive) {
    if (drive != current_drive_number) return std::nullopt;
    return files_.free_space();
}

bool LinuxPc::delete_file(const std::string& name) { return files_.remove(name); }

std::unique_ptr<ByteStream> LinuxPc::open_stream(const std::string& name, StreamMode mode) {
    auto stream = files_.open_stream(name, mode);
    if (!stream) return nullptr;
    return std::make_unique<ResponsiveStream>(std::move(stream), *this);
}

std::unique_ptr<ByteStream> LinuxPc::create_temporary_beside(const std::string& name,
                                                            std::string& temp_name) {
    auto stream = files_.create_temporary_beside(name, temp_name);
    if (!stream) return nullptr;
    return std::make_unique<ResponsiveStream>(std::move(stream), *this);
}

bool LinuxPc::rename_file(const std::string& from, const std::string& to) {
    return files_.rename(from, to);
}

std::optional<std::string> LinuxPc::made_file_folder(const std::string& name) {
    return files_.kept_folder_of(name);
}

int32_t LinuxPc::milliseconds() {
    // Read in a loop, the clock is a wait.
    waited();
    int64_t now = clock_now();
    if (pace_.clock_read_waits(now)) {
        using namespace std::chrono;
        const auto into_millisecond =
            duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() % 1000000;
        const timespec rest{0, static_cast<long>(1000000 - into_millisecond)};
        nanosleep(&rest, nullptr);
        now = clock_now();
    }
    if (pace_.clock_read(now)) answer_signals_and_update_screen(Drawing::after_queued_keys);
    return static_cast<int32_t>(now);
}

void LinuxPc::exit_process(int code) {
    terminal_.update(video_);
    await_link_answer();
    give_back_terminal();
    // A terminal that took no output held the program until an ending signal came: the
    // program dies of it, as it would have at a wait.
    if (session_.output_dropped()) {
        if (const auto signal_number = session_.take_ending_signal()) end_by_signal(*signal_number);
    }
    std::exit(code & 0xFF);
}

}  // namespace zt
