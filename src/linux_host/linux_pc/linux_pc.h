// The PC on Linux: the screen on the controlling terminal, keys from standard input,
// files in the current directory (through the file services given), printer 0 as
// ZT_PRINTER says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pc_services/pc.h"
#include "machine/video_hardware.h"
#include "text/glyphs.h"
#include "keyboard/keyboard.h"
#include "linux_pc/look_pace.h"
#include "machine/posix_files.h"
#include "printer/printer_port.h"
#include "screen/drawing_pace.h"
#include "screen/link_gauge.h"
#include "screen/terminal.h"
#include "session/terminal_session.h"
#include "session/unanswered_question_note.h"

namespace zt {

class LinuxPc : public Pc, private SlowReadWait {
public:
    // files: the file services, whose slow reads wait in this machine's waits; a machine
    // without nameless files is tried with TemporaryFiles::always_named. draws_inline: the
    // run shows a prompt on the terminal's current line, so the first cursor read asks the
    // terminal where its cursor stands; any other run starts at once. start: the folder the
    // program was started in, from which a relative ZT_PRINTER path is taken.
    explicit LinuxPc(PosixFiles files = PosixFiles(), bool draws_inline = true,
                     StartFolder start = {});
    ~LinuxPc() override;
    LinuxPc(const LinuxPc&) = delete;
    LinuxPc& operator=(const LinuxPc&) = delete;

    void bios_set_mode(uint8_t mode) override;
    void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) override;
    void bios_set_cursor(uint8_t row, uint8_t column) override;
    CursorPosition bios_read_cursor() override;
    void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                        uint8_t right) override;
    uint8_t bios_get_mode() override;
    uint8_t bios_font_information(uint8_t dl) override;
    uint8_t bda_byte(uint16_t address) override;
    uint16_t bda_word(uint16_t address) override;
    std::span<uint8_t> video_memory(uint16_t segment) override;
    uint8_t port_in(uint16_t port) override;
    uint8_t dos_read_char() override;
    bool dos_key_waiting() override;
    void stdout_put(uint8_t ch) override;
    uint8_t printer_print(uint8_t ch) override;
    PrintRun printer_print_run(std::span<const uint8_t> bytes) override;
    uint8_t printer_read_status() override;
    void printer_begin_document(const std::string& name) override;
    uint8_t printer_end_document() override;
    void printer_abandon_document() override;
    std::optional<int> dos_open_read(const std::string& name) override;
    std::optional<std::size_t> dos_read(int handle, std::span<uint8_t> dest) override;
    bool dos_seek(int handle, uint64_t offset) override;
    std::optional<std::size_t> dos_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) override;
    std::optional<std::size_t> dos_view_at(int handle, uint64_t offset, std::size_t count,
                                           const BytesLook& look) override;
    void file_view_end(int handle) override;
    std::optional<uint64_t> dos_seek_end(int handle) override;
    unsigned file_readers() override;
    std::optional<std::size_t> file_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) override;
    void dos_close(int handle) override;
    std::optional<FileStatus> file_status(const std::string& name) override;
    int current_drive() override;
    std::optional<DiskFree> disk_free(int drive) override;
    bool delete_file(const std::string& name) override;
    std::unique_ptr<ByteStream> open_stream(const std::string& name, StreamMode mode) override;
    std::unique_ptr<ByteStream> create_temporary_beside(const std::string& name,
                                                        std::string& temp_name) override;
    bool rename_file(const std::string& from, const std::string& to) override;
    std::optional<std::string> made_file_folder(const std::string& name) override;
    int32_t milliseconds() override;
    [[noreturn]] void exit_process(int code) override;

    // Called again and again during file work (and while a printer port waits on its
    // printer): brings the terminal up to date at the work's start, then at most every few
    // milliseconds while it is under way; signals and a typed Ctrl-C are answered there as at
    // a key wait, other keys are kept for the next one.
    void keep_up_during_work(bool under_way);
    void keyboard_reports_resizes(bool on) override;

private:
    // A slow file's read waits here, answering signals and Ctrl-C meanwhile.
    bool wait_readable(int fd, bool keys_too) override;
    using Drawing = DrawingPace::Drawing;
    // Every wait: the signals that came are answered, and the terminal brought up to date.
    void answer_signals_and_update_screen(Drawing drawing = Drawing::now);
    // Whether the terminal is behind with the output, so that the drawing waits until it
    // has taken it; the answers it gave meanwhile are counted.
    bool link_behind();
    // After a drawing: the terminal is asked to answer once it has taken it, when that is due.
    void ask_link_status();
    // Before the way out: a status request not yet answered is waited for a moment, so
    // that its answer goes to this program rather than to the next reader of the terminal.
    void await_link_answer();
    // Whether a key is there to be read without a wait: queued in the keyboard, typed ahead
    // in the input, or the key that reports a resize; none while the notice stands (the keys
    // wait then).
    bool key_queued();
    // What the key check finds when it does not look at the input: the key that reports a
    // resize, or a key already read (none while the notice stands).
    bool key_already_read() const;
    // Whether the key that reports a resize is the next to be read.
    bool resize_key_next() const;
    void answer_signal(int signal_number);
    // Keys typed while the terminal was asked where its cursor stands go to the keyboard,
    // which is told when the answer may still come.
    void hand_over_typed_ahead(const std::string& typed);
    // The full screen's rows follow the terminal's; a change is reported as a key when asked.
    void follow_terminal_rows();
    // The key that reports a resize, when one is due at a key's start: its next byte.
    std::optional<uint8_t> resize_key_byte();
    // Reads the next key typed meanwhile, without waiting; a Ctrl-C breaks the program,
    // another key stays for the next key wait.
    void take_typed_keys();
    // Reads, without waiting, the bytes of the next key that the input already holds, when
    // none is queued, and no more: the keys behind it stay in the input.
    void read_ready_key_bytes();
    // An ending signal: nothing half-written is left, the terminal is put back, and the
    // program dies of the signal.
    [[noreturn]] void end_by_signal(int signal_number);
    // Waits until input or a signal comes, or the pending key sequence's deadline.
    // more_keys: whether bytes of redirected input are wanted now.
    void wait_for_input(bool more_keys = true);
    // Ctrl-C at a key wait: the program ends at once, as a break does.
    [[noreturn]] void break_program();
    [[noreturn]] void end_of_input();
    PrinterPort* printer();
    // Gives the terminal back, then writes why the printer last failed and why the cache
    // folder could not be made, once.
    void give_back_terminal();
    int64_t clock_now() const;
    // A wait is under way or over: the calls made for each byte look again at their next.
    void waited();

    bool draws_inline_;
    TerminalSession session_;
    GlyphTable glyphs_;
    Terminal terminal_;
    VideoHardware video_;
    Keyboard keyboard_;
    PosixFiles files_;
    StartFolder start_folder_;
    std::unique_ptr<PrinterPort> printer_;
    bool printer_made_ = false;
    bool faults_written_ = false;
    // The cursor column is asked of the terminal once, at the first cursor read; not at all
    // when the terminal did not answer earlier in its session.
    bool cursor_column_asked_ = false;
    std::optional<UnansweredQuestionNote> question_note_;
    bool retrace_bit_ = false;
    // Whether resizes come as a key, and the bytes of that key still to be read.
    bool reports_resizes_ = false;
    enum class ResizeKey { none, prefix_due, scan_code_due };
    ResizeKey resize_key_ = ResizeKey::none;
    int64_t clock_start_ms_ = 0;
    DrawingPace pace_;
    // How often the key check, the byte sent to the printer and the file work's calls look
    // at the signals and the input (and the file work's at the terminal).
    LookPace key_pace_;
    LookPace print_pace_;
    LookPace work_pace_;
    // The terminal's answers come with the keys: it is gauged only when they come from it.
    std::optional<LinkGauge> link_;
};

}  // namespace zt
