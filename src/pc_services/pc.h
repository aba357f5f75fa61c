// The PC services the system stands on: one method per BIOS or DOS service.
// The Linux PC (src/linux_host) and the simulated PC of the tests implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pc_services/bios.h"
#include "pc_services/byte_stream.h"
#include "pc_services/keys.h"
#include "pc_services/screen.h"

namespace zt {

// A look at bytes that lie somewhere else for the time of the call (dos_view_at): a reference
// to a callable, made from any callable that outlives the call, and cheap to pass.
class BytesLook {
public:
    template <typename F>
    BytesLook(const F& f)  // NOLINT(google-explicit-constructor): made where it is passed
        : callable_(&f), call_([](const void* c, std::span<const uint8_t> bytes) { (*static_cast<const F*>(c))(bytes); }) {}
    void operator()(std::span<const uint8_t> bytes) const { call_(callable_, bytes); }

private:
    const void* callable_;
    void (*call_)(const void*, std::span<const uint8_t>);
};

struct CursorPosition {
    uint8_t row = 0;
    uint8_t column = 0;
};

// What the file status of a name says.
struct FileStatus {
    bool directory = false;
};

// Free-space figures of a drive; wide enough for today's drives.
struct DiskFree {
    uint64_t available_clusters = 0;
    uint32_t sectors_per_cluster = 0;
    uint32_t bytes_per_sector = 0;
};

// How far a run of bytes sent to the printer got.
struct PrintRun {
    // How many bytes from the run's start the printer took.
    std::size_t taken = 0;
    // The run stopped short before the next byte: a key was waiting at its keyboard test.
    bool key_waiting = false;
    // Or the next byte was sent and its status has a fault bit (the byte was not taken).
    uint8_t fault_status = 0;
};

class Pc {
public:
    virtual ~Pc() = default;

    // video BIOS 00h: set video mode
    virtual void bios_set_mode(uint8_t mode) = 0;
    // video BIOS 01h: set cursor shape (start line 20h hides it)
    virtual void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) = 0;
    // video BIOS 02h: set cursor position, page 0
    virtual void bios_set_cursor(uint8_t row, uint8_t column) = 0;
    // video BIOS 03h: read cursor position, page 0
    virtual CursorPosition bios_read_cursor() = 0;
    // video BIOS 06h: scroll window up (lines 0 blanks the window)
    virtual void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                                uint8_t bottom, uint8_t right) = 0;
    // video BIOS 0Fh: get video mode
    virtual uint8_t bios_get_mode() = 0;
    // video BIOS 11h/30h: font information; DL in, DL out
    virtual uint8_t bios_font_information(uint8_t dl) = 0;

    // BIOS data area: byte and word at an absolute address
    virtual uint8_t bda_byte(uint16_t address) = 0;
    virtual uint16_t bda_word(uint16_t address) = 0;

    // text-mode video memory: the 32 KB from segment:0000
    virtual std::span<uint8_t> video_memory(uint16_t segment) = 0;
    // I/O port input
    virtual uint8_t port_in(uint16_t port) = 0;

    // DOS 08h: keyboard input without echo; waits; Ctrl-C ends the program
    virtual uint8_t dos_read_char() = 0;
    // DOS 0Bh: input status, true when a key waits
    virtual bool dos_key_waiting() = 0;
    // keyboard: while on, each change of the screen's size (a terminal resized) is read as
    // the extended key scan_screen_resized, before the keys typed after it; off at start. A
    // machine whose screen never changes size gives none.
    virtual void keyboard_reports_resizes(bool on) { (void)on; }

    // DOS handle 1: one character to standard output (text mode)
    virtual void stdout_put(uint8_t ch) = 0;

    // printer BIOS 00h: print character on printer 0; returns the status
    virtual uint8_t printer_print(uint8_t ch) = 0;
    // printer BIOS 00h on a run of bytes, each after a DOS 0Bh keyboard test, as one byte
    // at a time would go: the run stops before the first byte at which a key waits, and at
    // the first whose status has a fault bit. A machine may send the run faster than byte
    // by byte; what the keyboard and the printer see is the same.
    virtual PrintRun printer_print_run(std::span<const uint8_t> bytes) {
        PrintRun run;
        for (const uint8_t ch : bytes) {
            if (dos_key_waiting()) {
                run.key_waiting = true;
                break;
            }
            const uint8_t status = printer_print(ch);
            if ((status & printer_fault_mask) != 0) {
                run.fault_status = status;
                break;
            }
            ++run.taken;
        }
        return run;
    }
    // printer BIOS 02h: read status of printer 0
    virtual uint8_t printer_read_status() = 0;
    // Start of one printed document, by its file name (a print server names the job after it).
    virtual void printer_begin_document(const std::string& name) { (void)name; }
    // End of one printed document: the status once the printer has the whole of it, as a
    // byte's status once the printer has the byte. A printer behind a print server shows only
    // then whether it took the document; while it is still taking it, the status has no fault
    // bit and not the not-busy bit. After a fault it is asked again, as a byte is sent again.
    virtual uint8_t printer_end_document() = 0;
    // The user gave up the document: nothing more of it is to be printed, where that can still
    // be stopped.
    virtual void printer_abandon_document() = 0;

    // DOS 3D00h: open for reading; no handle when DOS refuses (a directory too)
    virtual std::optional<int> dos_open_read(const std::string& name) = 0;
    // DOS 3Fh: read; the count read, or nothing when the read failed. As DOS does with BREAK
    // on, it is a point where a Ctrl-C typed meanwhile ends the program; long scans rely on it.
    virtual std::optional<std::size_t> dos_read(int handle, std::span<uint8_t> dest) = 0;
    // DOS 4200h: move the file pointer to an offset from the start
    virtual bool dos_seek(int handle, uint64_t offset) = 0;
    // DOS 4200h then 3Fh: a read at an offset, as a move of the file pointer there and a
    // read; like that read, a point where Ctrl-C acts. Where the file pointer stands after it
    // is not promised: a machine that can read at an offset in one call does so.
    virtual std::optional<std::size_t> dos_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) {
        if (!dos_seek(handle, offset)) return std::nullopt;
        return dos_read(handle, dest);
    }
    // dos_read_at without the copy, where the machine can show a file's bytes where they lie:
    // look is called once with the bytes that the read would give (fewer at the file's end),
    // which are there only for the call; the count given, or nothing when they could not be
    // shown so (then the bytes are to be read). Like the read, a point where Ctrl-C acts.
    // Only one thread at a time looks at a handle; file_view_end lets go of what the looks
    // kept (a look may keep the bytes around those it showed, for the looks that follow).
    // Since the file may change under it, look must hold nothing that needs undoing (no lock,
    // no allocation): a file made shorter meanwhile may end it part of the way through, and
    // then nothing is given.
    virtual std::optional<std::size_t> dos_view_at(int handle, uint64_t offset, std::size_t count,
                                                   const BytesLook& look) {
        (void)handle;
        (void)offset;
        (void)count;
        (void)look;
        return std::nullopt;
    }
    virtual void file_view_end(int handle) { (void)handle; }
    // DOS 3Eh: close a handle
    virtual void dos_close(int handle) = 0;
    // DOS 4202h: move the file pointer to the end; gives the file's length, or nothing when
    // DOS refuses. A machine that does not answer it leaves the viewer's End to walk the file.
    virtual std::optional<uint64_t> dos_seek_end(int handle) {
        (void)handle;
        return std::nullopt;
    }
    // How many reads of one file the machine serves at once: a long scan may spread its reads
    // over that many threads, one of them reading through DOS 3Fh and the others through
    // file_read_at. 1: there is no file_read_at, and everything goes through DOS 3Fh.
    virtual unsigned file_readers() { return 1; }
    // A read at an offset that leaves the file pointer where it is (no DOS counterpart): the
    // count read, or nothing when the read failed. It may be called from several threads at
    // once, and it is no point where Ctrl-C acts.
    virtual std::optional<std::size_t> file_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) {
        (void)handle;
        (void)offset;
        (void)dest;
        return std::nullopt;
    }

    // file status by name; nothing when no entry has that name
    virtual std::optional<FileStatus> file_status(const std::string& name) = 0;
    // current drive, 1 = A
    virtual int current_drive() = 0;
    // free-space figures of a drive
    virtual std::optional<DiskFree> disk_free(int drive) = 0;
    // delete by name
    virtual bool delete_file(const std::string& name) = 0;
    // buffered byte stream opened by name; nothing when the open fails
    virtual std::unique_ptr<ByteStream> open_stream(const std::string& name, StreamMode mode) = 0;
    // a new, empty file for writing in the folder of name; its name goes to temp_name
    virtual std::unique_ptr<ByteStream> create_temporary_beside(const std::string& name,
                                                                std::string& temp_name) = 0;
    // rename, replacing the target (never writing through it)
    virtual bool rename_file(const std::string& from, const std::string& to) = 0;
    // The folder, as messages name it, that holds the file of a name the program made, when
    // that is not the current directory (a machine that keeps such files elsewhere); nothing
    // when it is.
    virtual std::optional<std::string> made_file_folder(const std::string& name) {
        (void)name;
        return std::nullopt;
    }
    // milliseconds since the program started
    virtual int32_t milliseconds() = 0;
    // process exit with a code, of which the parent sees the low 8 bits
    [[noreturn]] virtual void exit_process(int code) = 0;
};

}  // namespace zt
