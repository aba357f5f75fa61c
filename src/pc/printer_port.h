// Printer 0 of the Linux PC: where the printer BIOS calls go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zt {

class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    // Sends one byte; the printer BIOS status byte after it.
    virtual uint8_t print(uint8_t ch) = 0;
    // The printer BIOS status byte, sending nothing.
    virtual uint8_t status() = 0;
    // Ends the document; empty, or a one-line account of what went wrong.
    virtual std::string end_document() = 0;
};

// The printer that ZT_PRINTER names (nullptr or "" for the default CUPS destination).
std::unique_ptr<PrinterPort> make_printer_port(const char* setting);

}  // namespace zt
