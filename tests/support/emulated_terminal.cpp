/*
 * Stands in for a terminal: a program runs on the near side of a pty, and a thread reads the far
 * side into a libvterm emulator whose screen, cursor and modes the tests look at. Bytes pass from
 * read_all() through take_program_bytes(), which rewrites what libvterm treats differently, and
 * libvterm's replies go back to the program through answer(). One mutex guards the emulator and
 * the state its bytes change. A test lets output settle with wait_until_waiting(), drain() or
 * catch_up() before it looks. ProgramOnTerminal forks the program onto the near side and reads
 * /proc to learn whether it is blocked for input.
 */
#include "support/emulated_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>
#include <stdexcept>
#include <vterm.h>

namespace zt::test {

namespace {

// Writes the bytes, waiting for room; a reader that takes none for timeout_ms (a program
// that hangs) is given up.
void write_fully(int fd, const char* bytes, std::size_t count, int timeout_ms = wait_limit_ms) {
    const std::int64_t patience_us = static_cast<std::int64_t>(timeout_ms) * 1000;
    // The limit runs from the last progress, not from the call: each write that gets bytes through
    // moves it on, so a slow reader of a long text is not given up.
    std::int64_t give_up = now_us() + patience_us;
    while (count > 0) {
        const ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EAGAIN) {
            if (now_us() >= give_up) return;
            pollfd watch{fd, POLLOUT, 0};
            // Waits in slices of 100 ms, so that the limit above is looked at again even when room
            // never comes.
            poll(&watch, 1, 100);
            continue;
        }
        if (done <= 0) return;
        give_up = now_us() + patience_us;
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

// A default colour in libvterm also carries an ordinary colour value, so the default is asked
// about before the index. That keeps -1 (default) apart from palette entry 0.
int colour_number(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return -1;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return 1000;  // a colour given as RGB: never what the program sends
}

// Six bits go into each continuation byte and the rest into the lead byte: U+2500 gives 0xE0 |
// 0x2, 0x80 | 0x14 and 0x80 | 0x00, which is E2 94 80.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// The mark that catch_up() writes after the bytes it waits for: a string sequence that no
// program sends, taken out before the emulator and the written bytes see it.
constexpr std::string_view catch_up_mark = "\x1b_zt-caught-up\x1b\\";

// Two things libvterm 0.1.4 does not do as the terminals it stands for: after a repeat (REP,
// CSI n b) it leaves the cursor as if the line had wrapped, so it is given the repeated
// characters instead; and it always defers the wrap at the last column, so for a terminal
// that wraps at once (auto margins without xenl) the wrap is made when that column is written.
// String sequences (OSC, APC, DCS) are gathered whole, so that their text is never taken as
// characters written.
void EmulatedTerminal::take_program_bytes(const char* bytes, std::size_t count, bool record) {
    // Gathers bytes so that libvterm gets them in batches; whatever asks libvterm for its state in
    // between has to flush first.
    std::string out;
    const auto flush = [&] {
        if (!out.empty()) vterm_input_write(vt_, out.data(), out.size());
        out.clear();
    };
    const auto print = [&](const std::string& character) {
        if (!wraps_at_once_ || !auto_wrap_) {
            out += character;
            return;
        }
        // The cursor asked for below is right only once all the earlier bytes have taken effect.
        flush();
        VTermPos at{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &at);
        vterm_input_write(vt_, character.data(), character.size());
        // The position is the one before the character was written: with 80 columns a character
        // put at column 79 is followed by the wrap, one at column 78 is not.
        if (at.col == columns_ - 1) vterm_input_write(vt_, "\r\n", 2);
    };
    // The parse state, the sequence and the unfinished character are members, since a read may end
    // in the middle of any of them and the next call has to go on from there.
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        const auto byte = static_cast<unsigned char>(c);
        // Recorded as it came, before any rewriting, so a repeat stays a repeat in the written
        // bytes.
        if (record) written_ += c;
        switch (parse_state_) {
            case ParseState::text:
                if (byte == 0x1B) {
                    parse_state_ = ParseState::escape;
                    sequence_ = c;
                } else if (byte >= 0x80 && byte < 0xC0 && !character_.empty()) {
                    character_ += c;
                    // The character goes out whole with its last byte, so that a repeat and the
                    // wrap deal with characters, not bytes.
                    if (--continuation_due_ == 0) {
                        last_character_ = character_;
                        print(character_);
                        character_.clear();
                    }
                } else if (byte >= 0xC0 && utf8_) {
                    character_.assign(1, c);
                    // The lead byte tells how many bytes follow: E2 in E2 94 80 sets 2, 94 lowers
                    // it to 1, and 80 brings it to 0 and prints.
                    continuation_due_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
                } else if (byte >= 0x20 && byte != 0x7F) {
                    // Bytes from 0x80 come here too when the terminal is not UTF-8, or when a
                    // continuation byte has no lead; each then counts as one character. A
                    // character left unfinished is dropped.
                    character_.clear();
                    last_character_.assign(1, c);
                    print(last_character_);
                } else {
                    // Control characters leave last_character_ alone, so a repeat after them still
                    // means the last character printed.
                    out += c;
                }
                break;
            case ParseState::escape:
                sequence_ += c;
                if (c == '[') {
                    parse_state_ = ParseState::csi;
                } else if (c == ']' || c == '_' || c == 'P' || c == '^' || c == 'X') {
                    parse_state_ = ParseState::string;
                } else if (byte < 0x20 || byte > 0x2F) {
                    // Bytes 0x20 to 0x2F are intermediates and keep the sequence open: in ESC ( B
                    // the parenthesis is gathered and the B ends it.
                    out += sequence_;
                    parse_state_ = ParseState::text;
                }
                break;
            case ParseState::csi:
                sequence_ += c;
                // Parameters and intermediates lie below 0x40, the final byte from 0x40 to 0x7E:
                // in CSI ? 7 l the question mark (0x3F) and the 7 go on, and the l ends it.
                if (byte < 0x40 || byte > 0x7E) break;
                parse_state_ = ParseState::text;
                // The search starts behind ESC and the bracket, and the first non-digit has to be
                // the final b itself. CSI 5 b prints five times, and CSI b, three bytes long,
                // once.
                if (c == 'b' && sequence_.find_first_not_of("0123456789", 2) == sequence_.size() - 1) {
                    const int times = sequence_.size() > 3 ? std::stoi(sequence_.substr(2)) : 1;
                    for (int n = 0; n < times; ++n) print(last_character_);
                } else {
                    // These modes are followed here because print() and the tests need them; the
                    // sequence still goes on to libvterm. Each is compared whole, so a mode set
                    // together with others in one sequence does not match.
                    if (sequence_ == "\x1b[?7l") auto_wrap_ = false;
                    if (sequence_ == "\x1b[?7h") auto_wrap_ = true;
                    if (sequence_ == "\x1b[?1007h") alternate_scroll_ = true;
                    if (sequence_ == "\x1b[?1007l") alternate_scroll_ = false;
                    // One saved value, not a stack: a second save replaces the first.
                    if (sequence_ == "\x1b[?1007s") alternate_scroll_saved_ = alternate_scroll_;
                    if (sequence_ == "\x1b[?1007r") alternate_scroll_ = alternate_scroll_saved_;
                    out += sequence_;
                }
                break;
            case ParseState::string:
                sequence_ += c;
                if (byte == 0x1B) {
                    parse_state_ = ParseState::string_escape;
                } else if (byte == 0x07) {
                    end_string_sequence(out, record);
                }
                break;
            case ParseState::string_escape:
                sequence_ += c;
                if (c == '\\') {
                    end_string_sequence(out, record);
                } else {
                    // An ESC without the backslash does not end the string, which goes on
                    // gathering.
                    parse_state_ = ParseState::string;
                }
                break;
        }
    }
    // A sequence or character still unfinished is not in this batch; it waits in the members for
    // the next call.
    flush();
}

void EmulatedTerminal::end_string_sequence(std::string& out, bool record) {
    parse_state_ = ParseState::text;
    if (sequence_ != catch_up_mark) {
        out += sequence_;
        return;
    }
    if (record) written_.resize(written_.size() - sequence_.size());
    // The count rises before the gathered bytes are flushed, but the callers hold the mutex
    // throughout, so whoever sees the count and then takes the lock finds the screen complete.
    ++marks_seen_;
}

// libvterm calls back through plain function pointers and hands the emulator in as user. The calls
// come from within vterm_input_write(), whose callers already hold the mutex, so the fields are
// set without locking; taking the lock again here would hang.
struct EmulatorCallbacks {
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<EmulatedTerminal*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORBLINK) self->cursor_blinks_ = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE) {
            self->cursor_shape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                                      ? EmulatedTerminal::CursorShape::underline
                                  : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                      ? EmulatedTerminal::CursorShape::bar
                                      : EmulatedTerminal::CursorShape::block;
        }
        // 1 accepts the change; on 0 libvterm would not keep the new value.
        return 1;
    }
};

// The order matters: the callbacks are set before the reset, so that the properties it sets are
// reported, and the reader thread starts last, since it uses the pty, the wake pipe and the
// emulator at once.
EmulatedTerminal::EmulatedTerminal(int columns, int rows, bool utf8, bool wraps_at_once)
    : columns_(columns), rows_(rows), utf8_(utf8), wraps_at_once_(wraps_at_once) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&far_fd_, &terminal_fd_, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("no pty");
    }
    // Keeps the descriptor out of programs started later; they get the terminal through dup2()
    // copies, which do not carry this flag.
    fcntl(far_fd_, F_SETFD, FD_CLOEXEC);
    // read_all() reads until nothing is left, which on a blocking descriptor would hold the
    // thread.
    fcntl(far_fd_, F_SETFL, fcntl(far_fd_, F_GETFL) | O_NONBLOCK);
    fcntl(terminal_fd_, F_SETFD, FD_CLOEXEC);
    if (pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe");
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer, not a copy, so the table has to outlive every emulator; one
    // serves them all, as user tells them apart.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = &EmulatorCallbacks::settermprop;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Without this libvterm has no second buffer and refuses a program's switch to the alternate
    // screen.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    reader_ = std::thread([this] { run_reader(); });
}

EmulatedTerminal::~EmulatedTerminal() {
    // The reader uses the emulator and the descriptors, so it is joined before they are freed and
    // closed. When idle it looks at the flag every few milliseconds and needs no wake.
    stopping_ = true;
    reader_.join();
    vterm_free(vt_);
    close(terminal_fd_);
    close(far_fd_);
    close(wake_fds_[0]);
    close(wake_fds_[1]);
}

void EmulatedTerminal::set_link_rate(int bytes_per_second) { link_rate_ = bytes_per_second; }

// How many bytes the line may carry now: SIZE_MAX without a rate, 0 when the next byte is not due
// yet. It is called on the reader's thread alone, so the credit needs no lock.
std::size_t EmulatedTerminal::link_credit() {
    const int rate = link_rate_.load();
    if (rate <= 0) return SIZE_MAX;
    // A line idle for a while sends no faster afterwards: the credit is a few milliseconds'.
    const std::int64_t now = now_us();
    // At 9600 bytes a second, 1000 us add 9.6; the caller is given 9 and the fraction stays for
    // the next call.
    link_credit_ += static_cast<double>(rate) * static_cast<double>(now - link_credit_at_us_) / 1e6;
    // The cap is 5 ms of the rate, but at least 16 bytes: 48 at 9600 a second, and 16 at 960,
    // where 5 ms would be 4.8.
    link_credit_ = std::min(link_credit_, std::max(16.0, rate / 200.0));
    link_credit_at_us_ = now;
    return static_cast<std::size_t>(link_credit_);
}

void EmulatedTerminal::run_reader() {
    while (!stopping_) {
        const bool paced = link_rate_.load() > 0;
        // poll() ignores a descriptor of -1. While stalled or out of credit the pty may well be
        // readable, and watching it would make this loop spin.
        pollfd watch[2] = {{stalled_ || (paced && link_credit() == 0) ? -1 : far_fd_, POLLIN, 0},
                           {wake_fds_[0], POLLIN, 0}};
        // Credit returns with time and no event tells of it, so a paced line is looked at every
        // millisecond.
        poll(watch, 2, paced ? 1 : 5);
        if ((watch[1].revents & POLLIN) != 0) {
            char wake[64];
            while (read(wake_fds_[0], wake, sizeof wake) > 0) {
            }
        }
        // Taken before the reading: a drain asked for during read_all() is not marked as done by
        // this pass and gets one of its own.
        const std::size_t asked = drains_asked_.load();
        if (stalled_ || ((watch[0].revents & POLLIN) == 0 && asked == drains_done_.load())) continue;
        // When the credit ran out there may be bytes left, so the drain stays open for a later
        // pass.
        if (read_all()) drains_done_.store(asked);
    }
}

bool EmulatedTerminal::read_all() {
    char buffer[8192];
    for (;;) {
        const std::size_t credit = link_credit();
        if (credit == 0) return false;
        // The pty is read without blocking: a read that finds nothing has waited for what the
        // kernel was still passing on from the terminal side.
        const ssize_t got = read(far_fd_, buffer, std::min(sizeof buffer, credit));
        if (got <= 0) return true;
        if (link_rate_.load() > 0) link_credit_ -= static_cast<double>(got);
        // Locked for each piece and not during the read, so the tests' looks at the screen get
        // their turn in a long output.
        std::lock_guard lock(mutex_);
        const std::size_t before = written_.size();
        take_program_bytes(buffer, static_cast<std::size_t>(got), true);
        // The growth is counted rather than the bytes read, since a catch-up mark is taken out of
        // written_ again.
        written_total_ += written_.size() - before;
        answer();
    }
}

void EmulatedTerminal::answer() {
    char reply[256];
    // Replies are read out even when the terminal is not to answer; left in libvterm's buffer they
    // would come before the key that cursor_keys_application() reads there.
    while (const std::size_t count = vterm_output_read(vt_, reply, sizeof reply)) {
        if (answering_) write_fully(far_fd_, reply, count);
    }
}

// Each call takes a number and waits until the reader has finished a pass begun at that number or
// a later one, so several callers may wait at once. While the terminal is stalled no pass is
// finished, and the wait ends with false at its limit.
bool EmulatedTerminal::drain(int timeout_ms) {
    const std::size_t asked = ++drains_asked_;
    const char wake = 'w';
    write_fully(wake_fds_[1], &wake, 1);
    return wait_until([&] { return drains_done_.load() >= asked; }, timeout_ms);
}

// The mark goes in on the program's side of the pty, behind all that was written there before, so
// seeing it come out proves that those bytes have been taken.
bool EmulatedTerminal::catch_up(int timeout_ms) {
    const std::size_t mark = ++marks_sent_;
    write_fully(terminal_fd_, catch_up_mark.data(), catch_up_mark.size());
    return wait_until([&] { return marks_seen_.load() >= mark; }, timeout_ms);
}

void EmulatedTerminal::resume() {
    // Cleared before the wake, so that the woken reader already finds it cleared.
    stalled_ = false;
    const char wake = 'w';
    write_fully(wake_fds_[1], &wake, 1);
}

// Treats the bytes as if the program had sent them, but leaves them out of written_ and of the
// link's pace. They share the parse state with the program's own bytes.
void EmulatedTerminal::feed(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    take_program_bytes(bytes.data(), bytes.size(), false);
    answer();
}

// Does not take the mutex: while the write waits for room, the reader has to go on taking the
// program's output.
void EmulatedTerminal::type(const std::string& bytes, int timeout_ms) {
    write_fully(far_fd_, bytes.data(), bytes.size(), timeout_ms);
}

void EmulatedTerminal::resize(int columns, int rows) {
    std::lock_guard lock(mutex_);
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // Last, because the kernel signals the change of size to the program, whose redraw should meet
    // an emulator that already has the new size.
    ioctl(far_fd_, TIOCSWINSZ, &size);
}

EmulatedTerminal::Cell EmulatedTerminal::cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &raw);
    Cell cell;
    // A cell never written holds 0 and counts as a blank. Combining characters, which follow in
    // chars, are left out.
    cell.character = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    cell.bold = raw.attrs.bold != 0;
    cell.blink = raw.attrs.blink != 0;
    cell.underline = raw.attrs.underline != 0;
    cell.reverse = raw.attrs.reverse != 0;
    cell.foreground = colour_number(raw.fg, true);
    cell.background = colour_number(raw.bg, false);
    return cell;
}

std::string EmulatedTerminal::row_text(int row) const {
    std::u32string characters;
    // The lock is taken anew for each cell, so a row read while the program is writing can mix old
    // and new; let the output settle first.
    for (int column = 0; column < columns_; ++column) characters += cell(row, column).character;
    while (!characters.empty() && characters.back() == U' ') characters.pop_back();
    std::string out;
    for (const char32_t c : characters) append_utf8(out, c);
    return out;
}

int EmulatedTerminal::cursor_row() const {
    std::lock_guard lock(mutex_);
    VTermPos at{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &at);
    return at.row;
}

int EmulatedTerminal::cursor_column() const {
    std::lock_guard lock(mutex_);
    VTermPos at{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &at);
    return at.col;
}

bool EmulatedTerminal::cursor_visible() const {
    std::lock_guard lock(mutex_);
    return cursor_visible_;
}

// The attributes that the next character written would get, taken from the parser's state and not
// from a cell; the character itself is not set.
EmulatedTerminal::Cell EmulatedTerminal::pen() const {
    std::lock_guard lock(mutex_);
    const VTermState* state = vterm_obtain_state(vt_);
    const auto attribute = [&](VTermAttr attr) {
        VTermValue value{};
        vterm_state_get_penattr(state, attr, &value);
        return value;
    };
    Cell cell;
    cell.bold = attribute(VTERM_ATTR_BOLD).boolean != 0;
    cell.blink = attribute(VTERM_ATTR_BLINK).boolean != 0;
    // libvterm gives the underline as a kind (none, single, double...), so it is read as a number,
    // unlike its neighbours.
    cell.underline = attribute(VTERM_ATTR_UNDERLINE).number != 0;
    cell.reverse = attribute(VTERM_ATTR_REVERSE).boolean != 0;
    cell.foreground = colour_number(attribute(VTERM_ATTR_FOREGROUND).color, true);
    cell.background = colour_number(attribute(VTERM_ATTR_BACKGROUND).color, false);
    return cell;
}

bool EmulatedTerminal::alternate_screen() const {
    std::lock_guard lock(mutex_);
    return alternate_screen_;
}

EmulatedTerminal::CursorShape EmulatedTerminal::cursor_shape() const {
    std::lock_guard lock(mutex_);
    return cursor_shape_;
}

bool EmulatedTerminal::cursor_blinks() const {
    std::lock_guard lock(mutex_);
    return cursor_blinks_;
}

bool EmulatedTerminal::alternate_scroll() const {
    std::lock_guard lock(mutex_);
    return alternate_scroll_;
}

void EmulatedTerminal::set_alternate_scroll(bool on) {
    std::lock_guard lock(mutex_);
    alternate_scroll_ = on;
}

bool EmulatedTerminal::cursor_keys_application() const {
    std::lock_guard lock(mutex_);
    // What the Up key would send, read here and not passed on to the program.
    vterm_keyboard_key(vt_, VTERM_KEY_UP, VTERM_MOD_NONE);
    char sent[16];
    // The buffer holds nothing but this key, as answer() empties it after every feeding under the
    // same lock. Up is ESC O A in application mode and ESC [ A otherwise.
    const std::size_t count = vterm_output_read(vt_, sent, sizeof sent);
    return std::string_view(sent, count) == "\x1bOA";
}

std::string EmulatedTerminal::take_written() {
    std::lock_guard lock(mutex_);
    std::string out;
    // Leaves written_ empty, so each call gives what came since the last; written_count() goes on
    // counting over all of it.
    out.swap(written_);
    return out;
}

std::size_t EmulatedTerminal::written_count() const {
    std::lock_guard lock(mutex_);
    return written_total_;
}


ProgramOnTerminal::ProgramOnTerminal(EmulatedTerminal& terminal, std::vector<std::string> argv,
                                     std::vector<std::string> environment,
                                     const std::string& folder, int input)
    : terminal_(terminal) {
    // Everything the child needs is made before the fork: the emulator's thread may hold
    // the allocator's lock at that moment.
    std::vector<char*> args;
    // The pointers lead into the strings of argv and environment, which are this call's own and
    // live until the child has called execve(). argv needs at least the program's path, as PATH is
    // not searched.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    const int tty = terminal.terminal_fd();
    pid_ = fork();
    if (pid_ == 0) {
        // Only a session leader without a terminal can take one as its controlling terminal, so
        // this comes before TIOCSCTTY; without it keys such as Ctrl-C would raise no signal in the
        // program.
        setsid();
        ioctl(tty, TIOCSCTTY, 0);
        dup2(input >= 0 ? input : tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        // _exit() leaves without running the exit handlers or flushing the buffers copied from the
        // test process. wait_for_end() then gives 126 for a folder that cannot be entered and 127
        // for a program that cannot be started.
        if (chdir(folder.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
}

ProgramOnTerminal::~ProgramOnTerminal() {
    if (pid_ <= 0) return;
    // A program that does not end on SIGTERM is killed by wait_for_child() at the limit.
    kill(pid_, SIGTERM);
    wait_for_end();
}

namespace {

// The process's state as the kernel gives it (S asleep, R running, T stopped...), or 0.
char process_state(pid_t pid) {
    // The state is the field after the command's name, which is in parentheses.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last parenthesis, because the name may hold some itself: in "42 (a) b) S 1" the state is
    // two places behind the second closing one. A process that is gone gives no text and so 0.
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '\0';
}

}  // namespace

bool ProgramOnTerminal::waiting_for_input() const { return blocked_waiting(pid_); }

bool blocked_waiting(pid_t pid) {
    // Asleep: a read or poll that finds data at once (a look at the keys typed ahead, a file
    // read) runs on and is no wait.
    if (process_state(pid) != 'S') return false;
    // The system call the process is blocked in, "running" when it is not blocked.
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    // The word "running" is no number, so the reading fails and the process counts as not waiting.
    if (!(in >> number)) return false;
    // Some architectures lack the older calls and have just the p variants, hence the conditions.
    static const std::set<long> input_waits = {
        SYS_read, SYS_ppoll, SYS_pselect6, SYS_epoll_pwait,
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
    };
    return input_waits.count(number) != 0;
}

bool blocked_polling_for_ever(pid_t pid) {
    // The system call's number and its arguments as the registers hold them.
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fds, count, timeout;
    // The arguments follow the number in hexadecimal, and the timeout is the third of both poll
    // and ppoll.
    if (!(in >> number >> fds >> count >> timeout)) return false;
    const unsigned long long limit = std::stoull(timeout, nullptr, 16);
#ifdef SYS_poll
    // An int of -1, whether the register holds it widened or not.
    if (number == SYS_poll) return static_cast<int>(limit & 0xFFFFFFFFu) == -1;
#endif
    // No timespec at all.
    return number == SYS_ppoll && limit == 0;
}

bool ProgramOnTerminal::wait_until_waiting(int timeout_ms) const {
    if (pid_ <= 0) return false;
    // Blocked for input, so every write it made is done; then all of it taken; and still
    // blocked, so nothing came after.
    return wait_until([&] { return waiting_for_input() && terminal_.drain() && waiting_for_input(); },
                      timeout_ms);
}

uint64_t ProgramOnTerminal::bytes_read() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/io");
    std::string name;
    uint64_t value = 0;
    while (in >> name >> value) {
        // rchar counts what all read calls returned, from files as well as the terminal, so it is
        // the growth between two looks that tells something.
        if (name == "rchar:") return value;
    }
    return 0;
}

bool ProgramOnTerminal::stopped() const { return process_state(pid_) == 'T'; }

void ProgramOnTerminal::signal(int signal_number) const {
    // Without the check a pid_ of -1, as after a failed fork or a finished wait, would send the
    // signal to every process the user may signal.
    if (pid_ > 0) kill(pid_, signal_number);
}

int ProgramOnTerminal::wait_for_end(int timeout_ms) {
    if (pid_ <= 0) return -1;
    // pid_ is given up before the wait, so that neither a later call nor the destructor signals a
    // number that the kernel may have handed to another process.
    const std::optional<int> status = wait_for_child(std::exchange(pid_, -1), 0, timeout_ms);
    if (!status) return -1;
    // As shells do it: an end by SIGTERM (15) gives 143, while an ordinary exit gives its own
    // code.
    return WIFSIGNALED(*status) ? 128 + WTERMSIG(*status) : WEXITSTATUS(*status);
}

}  // namespace zt::test
