// Printer 0 of the Linux PC: where the printer BIOS calls go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zt {

class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    // A document is about to be printed; name is its file name.
    virtual void begin_document(const std::string& name) { (void)name; }
    // Sends one byte; the printer BIOS status byte after it.
    virtual uint8_t print(uint8_t ch) = 0;
    // The printer BIOS status byte, sending nothing.
    virtual uint8_t status() = 0;
    // Ends the document: the printer BIOS status once the printer has the whole of it; while
    // it is still taking it, no fault bit and not the not-busy bit. After a fault status it is
    // called again, as a byte is sent again.
    virtual uint8_t end_document() = 0;
    // The user gave up the document: what the printer has not printed of it is dropped where
    // it still can be.
    virtual void abandon_document() = 0;
    // What lay behind the port's last fault, as "PRINTER: REASON" (the queue or the path,
    // then why); empty while there has been none.
    virtual std::string last_fault() const = 0;
};

// Called again and again while a port waits on its printer (a request to a print server),
// so that the program's signals and Ctrl-C act meanwhile.
using PrinterWaitHook = std::function<void()>;

// The printer that ZT_PRINTER names (nullptr or "" for the default CUPS destination).
std::unique_ptr<PrinterPort> make_printer_port(const char* setting, PrinterWaitHook waiting = {});

}  // namespace zt
