// The simulated PC of the tests: emulated video hardware, a scripted keyboard, a
// captured or on-screen standard output, a virtual clock, a scripted printer and
// real files in a scratch folder of its own, with faults to inject.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "pc_services/pc.h"
#include "machine/video_hardware.h"
#include "machine/posix_files.h"
#include "support/scratch_files.h"

namespace zt::test {

// Thrown when the program reads a Ctrl-C at a key wait: the break ends the run.
struct SimBreak {};
// Thrown when the program waits for a key that the script does not have.
struct SimEndOfInput {};
// Thrown by exit_process.
struct SimExit {
    int code;
};

// One keystroke as DOS function 08h delivers it.
struct SimKey {
    enum class Kind { byte, extended, ctrl_c } kind = Kind::byte;
    uint8_t code = 0;
};

SimKey key(char ch);
SimKey extended(uint8_t scan_code);
SimKey ctrl_c();

class SimPc : public Pc {
public:
    explicit SimPc(AdapterKind adapter = AdapterKind::vga, int text_rows = 25);
    ~SimPc() override;

    // --- set-up by the test ---
    VideoHardware& video() { return video_; }
    // The keyboard. Keys typed now go into the buffer at once, where a key check finds them;
    // a string types its bytes.
    void type(const std::string& text);
    void press(SimKey k);
    // Keys held back until the program waits for a key with the buffer empty: each call is
    // typed at a wait of its own, in order (typed sooner, they would be taken by key checks).
    void type_at_wait(const std::string& text);
    void press_at_wait(SimKey k);
    // A held key that a key check finds waiting once the program has made this many file
    // reads (DOS 3Fh) since it last took a key: a key typed during long work.
    void press_during_work(SimKey k, int after_reads);
    // The display's rows change, as a resized terminal's do: the screen's BIOS row count
    // follows, and the resize is typed as a key when the program asked for that. At once, at
    // a wait of its own (as a held key), or found by a key check during long work.
    void resize_screen(int rows);
    void resize_at_wait(int rows);
    void resize_during_work(int rows, int after_reads);
    // Whether the program asked for resizes as a key.
    bool reports_resizes() const { return reports_resizes_; }
    // Forgets every key not taken yet, typed or held.
    void drop_keys();
    // Keys typed or held that the program has not taken.
    std::size_t keys_left() const;
    // Keys the program has taken (an extended key counts once).
    std::size_t keys_taken() const { return keys_taken_; }
    // Called when the program waits for a key with the buffer empty, before a held key is
    // typed; it may type keys. Of the waits answered with key_when_out, only the first
    // after a key was taken, typed or held, or a file opened, calls it.
    std::function<void()> on_key_wait;
    // Called at every look at the keyboard status (DOS 0Bh).
    std::function<void()> on_key_poll;
    // What a key wait gets when no key is left; without one, the run ends (SimEndOfInput).
    std::optional<SimKey> key_when_out;
    // Standard output goes to the screen (teletype) unless redirected into captured_stdout().
    void redirect_stdout(bool redirected) { stdout_redirected_ = redirected; }
    const std::string& captured_stdout() const { return captured_stdout_; }
    // The virtual clock advances this many milliseconds at every reading.
    void set_clock_step(int32_t step) { clock_step_ = step; }
    // Sets the clock's next reading; the clock wraps as a 32-bit count does.
    void set_clock(int32_t now) { clock_ = now; }
    int32_t clock_now() const { return clock_; }
    // Printer: statuses answered in turn to print calls, to status reads and to the ends of
    // documents (then printer_ready_status).
    std::deque<uint8_t> print_statuses;
    std::deque<uint8_t> read_statuses;
    std::deque<uint8_t> end_statuses;
    // Called at each rename, before it is made (to change the files meanwhile).
    std::function<void(SimPc&)> on_rename;
    // Called at each print call, before its status is answered (to type keys mid-print),
    // and at each call at a document's end.
    std::function<void(SimPc&, uint8_t)> on_print;
    std::function<void(SimPc&)> on_end;
    // What the printer took (bytes whose print call answered no fault), and every call made.
    std::string printed;
    std::string print_calls;
    // Runs of bytes handed to the printer at once (each byte of one still goes through
    // dos_key_waiting and printer_print).
    int print_runs = 0;
    // Calls at the ends of documents (one for each time the end is asked), and documents
    // given up.
    int documents_ended = 0;
    int documents_abandoned = 0;
    // The names of the documents begun, in order.
    std::vector<std::string> documents_begun;
    // Free space of the current drive (drive 3, C:).
    std::optional<DiskFree> free_space = DiskFree{1000000, 8, 512};
    // Faults: names whose opens fail, and byte limits after which stream writes or reads fail.
    std::set<std::string> failing_opens;
    // Names whose DOS handle opens (the viewer's) fail while their streams still open.
    std::set<std::string> failing_handle_opens;
    std::optional<std::size_t> write_limit;
    std::optional<std::size_t> read_fault_after;

    // The folder that the program's file names are taken from, and the services on it.
    const std::string& folder() const { return folder_.path(); }
    PosixFiles& file_services() { return files_; }
    // The file services from now on make their fallible system calls through calls, which
    // must outlive the PC (set before any file is opened).
    void use_file_system_calls(const FileSystemCalls& calls) {
        files_ = PosixFiles(folder(), TemporaryFiles::nameless_when_possible, nullptr, calls);
    }
    std::string path(const std::string& name) const { return folder_ / name; }
    void write_file(const std::string& name, const std::string& bytes) const;
    std::optional<std::string> read_file(const std::string& name) const;
    void make_directory(const std::string& name) const;
    std::vector<std::string> files() const;

    // Retrace waits seen on a status port: each 0-to-1 change of its bit 0.
    int retrace_waits(uint16_t port) const;
    int font_information_calls = 0;
    int mode_sets = 0;
    int dos_opens = 0;
    int dos_reads = 0;
    std::vector<uint64_t> seeks;
    // How many reads of a file it serves at once (file_readers), and the reads made at an
    // offset from any thread (file_read_at).
    unsigned readers = 1;
    std::atomic<int> reads_at{0};

    // The screen's rows as text (code page 437 bytes, trailing blanks kept).
    std::vector<std::string> screen_rows() const;
    std::string row_text(int row) const;
    uint8_t attr_at(int row, int column) const { return video_.attr_at(row, column); }

    // --- the PC services ---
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
    void keyboard_reports_resizes(bool on) override { reports_resizes_ = on; }
    void stdout_put(uint8_t ch) override;
    uint8_t printer_print(uint8_t ch) override;
    PrintRun printer_print_run(std::span<const uint8_t> bytes) override {
        ++print_runs;
        return Pc::printer_print_run(bytes);
    }
    uint8_t printer_read_status() override;
    void printer_begin_document(const std::string& name) override;
    uint8_t printer_end_document() override;
    void printer_abandon_document() override;
    std::optional<int> dos_open_read(const std::string& name) override;
    std::optional<std::size_t> dos_read(int handle, std::span<uint8_t> dest) override;
    bool dos_seek(int handle, uint64_t offset) override;
    void dos_close(int handle) override;
    std::optional<uint64_t> dos_seek_end(int handle) override;
    unsigned file_readers() override { return readers; }
    std::optional<std::size_t> file_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) override;
    std::optional<FileStatus> file_status(const std::string& name) override;
    int current_drive() override { return 3; }
    std::optional<DiskFree> disk_free(int drive) override;
    bool delete_file(const std::string& name) override;
    std::unique_ptr<ByteStream> open_stream(const std::string& name, StreamMode mode) override;
    std::unique_ptr<ByteStream> create_temporary_beside(const std::string& name,
                                                        std::string& temp_name) override;
    bool rename_file(const std::string& from, const std::string& to) override;
    std::optional<std::string> made_file_folder(const std::string& name) override;
    int32_t milliseconds() override;
    [[noreturn]] void exit_process(int code) override;

    // Handles the program holds open.
    int open_handles() const { return static_cast<int>(handles_.size()); }

private:
    VideoHardware video_;
    // Keys held for later waits; after_reads marks a key typed during long work, rows a
    // resize of the screen before the keys.
    struct HeldKeys {
        std::vector<SimKey> keys;
        std::optional<int> after_reads;
        std::optional<int> rows;
    };
    std::deque<SimKey> keys_;
    std::deque<HeldKeys> held_;
    std::size_t keys_taken_ = 0;
    int reads_since_key_ = 0;
    bool out_of_keys_ = false;
    bool pending_scan_ = false;
    uint8_t pending_scan_code_ = 0;
    bool reports_resizes_ = false;
    bool stdout_redirected_ = false;
    std::string captured_stdout_;
    int32_t clock_ = 0;
    int32_t clock_step_ = 1;
    std::map<uint16_t, bool> port_bit_;
    std::map<uint16_t, int> port_waits_;
    ScratchFolder folder_;
    PosixFiles files_;
    std::set<int> handles_;
};

}  // namespace zt::test
