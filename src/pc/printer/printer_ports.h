// The printers that printer 0 of the Linux PC can stand for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc_services/pc.h"
#include "pc/glyphs.h"
#include "pc/printer/cups_library.h"
#include "pc/printer_port.h"

namespace zt {

// How long a device may take to accept one byte before the byte counts as not taken.
constexpr int device_write_timeout_ms = 3000;

// A file to print into: created when missing, appended to, closed at each document's end.
class FilePrinterPort : public PrinterPort {
public:
    explicit FilePrinterPort(std::string path) : path_(std::move(path)) {}
    ~FilePrinterPort() override;
    FilePrinterPort(const FilePrinterPort&) = delete;
    FilePrinterPort& operator=(const FilePrinterPort&) = delete;

    uint8_t print(uint8_t ch) override;
    uint8_t status() override;
    void end_document() override;
    std::string last_fault() const override { return last_fault_; }

private:
    bool open_file();
    uint8_t fault(int error);

    std::string path_;
    int fd_ = -1;
    std::string last_fault_;
};

// A printer device (a parallel port, a USB printer, or any character device or pipe).
// Each byte is written on its own; a write that cannot finish within timeout_ms is the
// time-out status and leaves the byte untaken. The wait hook is called while it waits.
class DevicePrinterPort : public PrinterPort {
public:
    explicit DevicePrinterPort(std::string path, int timeout_ms = device_write_timeout_ms,
                               PrinterWaitHook waiting = {})
        : path_(std::move(path)), timeout_ms_(timeout_ms), waiting_(std::move(waiting)) {}
    ~DevicePrinterPort() override;
    DevicePrinterPort(const DevicePrinterPort&) = delete;
    DevicePrinterPort& operator=(const DevicePrinterPort&) = delete;

    uint8_t print(uint8_t ch) override;
    uint8_t status() override;
    void end_document() override;
    std::string last_fault() const override { return last_fault_; }

private:
    bool open_device();
    // Notes why the device is not ready and gives the status.
    uint8_t fault(uint8_t status, const std::string& reason);
    // The device's own status lines as a printer BIOS byte, or the ready status when the
    // device has none to give.
    uint8_t line_status();
    // errno of a failed write as a printer BIOS status.
    uint8_t write_error_status(int error);

    std::string path_;
    int timeout_ms_;
    PrinterWaitHook waiting_;
    int fd_ = -1;
    // A parallel port or a USB printer, where a write refused with ENOSPC means paper out.
    bool printer_class_ = false;
    // A pipe, whose reader may go away.
    bool is_pipe_ = false;
    std::string last_fault_;
};

// How a document goes to CUPS.
enum class CupsJobFormat {
    // UTF-8 text, each byte as the glyph the screen shows for it (CR, LF, FF, TAB and BS
    // as they are), for a queue with a driver: the printout looks like the screen.
    text,
    // The bytes exactly as stored, for a code page 437 printer on a raw queue.
    raw,
};

// A CUPS queue (the default destination when queue is empty). libcups is loaded at the
// first call. The queue's state is the status: read before a document and, while sending,
// at most every status_interval_ms. A job is created at the document's first byte, the
// bytes are buffered into it, and it is finished at the end. Every request to the
// scheduler gives up after answer_timeout_ms, calling the wait hook meanwhile.
class CupsPrinterPort : public PrinterPort {
public:
    CupsPrinterPort(std::string queue, CupsJobFormat format, PrinterWaitHook waiting = {},
                    std::string library = cups_library_name);
    ~CupsPrinterPort() override;
    CupsPrinterPort(const CupsPrinterPort&) = delete;
    CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;

    void begin_document(const std::string& name) override;
    uint8_t print(uint8_t ch) override;
    uint8_t status() override;
    void end_document() override;
    std::string last_fault() const override { return last_fault_; }

    CupsJobFormat format() const { return format_; }
    // The job being written, 0 when none.
    int job_id() const { return job_id_; }

    static constexpr int64_t status_interval_ms = 250;
    static constexpr int64_t answer_timeout_ms = 3000;

private:
    bool load_library();
    http_t* connect();
    // The queue's state as a printer BIOS status, asked of the scheduler.
    uint8_t read_state();
    uint8_t ask_state();
    // The state, or the last ready answer while it is fresh.
    uint8_t current_status();
    bool start_job();
    bool flush();
    void abandon_job();
    void close_job_connection();
    // Notes why the printer is not ready and gives the status.
    uint8_t fault(uint8_t status, const std::string& reason);
    uint8_t no_answer();
    // The queue's name for the fault's account.
    std::string printer_name() const;
    std::string last_error_text() const;
    // The scheduler libcups talks to, as the user would name it.
    std::string server_name() const;
    void start_wait();
    static int keep_waiting(http_t* http, void* port);

    static constexpr std::size_t buffer_size = 16384;

    std::string queue_;
    CupsJobFormat format_;
    PrinterWaitHook waiting_;
    std::string library_name_;
    std::unique_ptr<CupsLibrary> cups_;
    std::string load_error_;
    bool load_tried_ = false;
    GlyphTable glyphs_;
    http_t* status_http_ = nullptr;
    http_t* job_http_ = nullptr;
    std::string destination_;
    std::string title_;
    int job_id_ = 0;
    std::string buffer_;
    bool ready_cached_ = false;
    int64_t ready_at_ms_ = 0;
    int64_t wait_deadline_ms_ = 0;
    bool wait_timed_out_ = false;
    std::string last_fault_;
};

// The parallel port's raw status register (LPGETSTATUS) as the printer BIOS byte:
// acknowledge and error are active low, busy, paper-out and selected copy across.
constexpr uint8_t bios_status_from_lines(int lines) {
    return static_cast<uint8_t>((lines & 0xF8) ^ (printer_acknowledge | printer_io_error));
}

}  // namespace zt
