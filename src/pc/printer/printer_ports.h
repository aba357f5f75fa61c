// The printers that printer 0 of the Linux PC can stand for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/pc.h"
#include "pc/printer_port.h"

namespace zt {

class CupsLibrary;

// The status of a printer that has nothing to report: selected and not busy.
constexpr uint8_t printer_ready_status = printer_selected | printer_not_busy;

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
    std::string end_document() override;

private:
    bool open_file();

    std::string path_;
    int fd_ = -1;
};

// A printer device (a parallel port, a USB printer, or any character device or pipe).
// Each byte is written on its own; a write that cannot finish within timeout_ms is the
// time-out status and leaves the byte untaken.
class DevicePrinterPort : public PrinterPort {
public:
    explicit DevicePrinterPort(std::string path, int timeout_ms = device_write_timeout_ms)
        : path_(std::move(path)), timeout_ms_(timeout_ms) {}
    ~DevicePrinterPort() override;
    DevicePrinterPort(const DevicePrinterPort&) = delete;
    DevicePrinterPort& operator=(const DevicePrinterPort&) = delete;

    uint8_t print(uint8_t ch) override;
    uint8_t status() override;
    std::string end_document() override;

private:
    bool open_device();
    // The device's own status lines as a printer BIOS byte, or the ready status when the
    // device has none to give.
    uint8_t line_status();
    // errno of a failed write as a printer BIOS status.
    uint8_t write_error_status(int error) const;

    std::string path_;
    int timeout_ms_;
    int fd_ = -1;
    // A parallel port or a USB printer, where a write refused with ENOSPC means paper out.
    bool printer_class_ = false;
    // A pipe, whose reader may go away.
    bool is_pipe_ = false;
};

// A CUPS queue (the default destination when queue is empty). A job is created at the
// document's first byte, the bytes are buffered into it, and it is finished at the end.
class CupsPrinterPort : public PrinterPort {
public:
    explicit CupsPrinterPort(std::string queue);
    ~CupsPrinterPort() override;
    CupsPrinterPort(const CupsPrinterPort&) = delete;
    CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;

    uint8_t print(uint8_t ch) override;
    uint8_t status() override;
    std::string end_document() override;

    // The job being written, 0 when none.
    int job_id() const { return job_id_; }

private:
    bool start_job();
    bool flush();
    void abandon_job();

    static constexpr std::size_t buffer_size = 16384;

    std::string queue_;
    std::string destination_;
    int job_id_ = 0;
    std::vector<uint8_t> buffer_;
    std::string report_;
    // Opened with the port; nothing when libcups cannot be loaded.
    std::unique_ptr<CupsLibrary> cups_;
};

// The parallel port's raw status register (LPGETSTATUS) as the printer BIOS byte:
// acknowledge and error are active low, busy, paper-out and selected copy across.
constexpr uint8_t bios_status_from_lines(int lines) {
    return static_cast<uint8_t>((lines & 0xF8) ^ 0x48);
}

}  // namespace zt
