// Printer 0 of the Linux PC: where the printer BIOS calls go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "pc_services/pc.h"

namespace zt {

class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    // A document is about to be printed; name is its file name.
    virtual void begin_document(const std::string& name) { (void)name; }
    // Sends one byte; the printer BIOS status byte after it.
    virtual uint8_t print(uint8_t ch) = 0;
    // Sends bytes from the run's start, each as print sends it, and stops at the first that
    // is not taken (with its status) and after one at which the port waited on its printer,
    // so that what came meanwhile is seen before the next byte; one byte at least is sent.
    virtual PrintRun print_run(std::span<const uint8_t> bytes) {
        PrintRun run;
        const uint8_t status = print(bytes.front());
        if ((status & printer_fault_mask) != 0) {
            run.fault_status = status;
        } else {
            run.taken = 1;
        }
        return run;
    }
    // The printer BIOS status byte, sending nothing.
    virtual uint8_t status() = 0;
    // Ends the document: the printer BIOS status once the printer has the whole of it; while
    // it is still taking it, no fault bit and not the not-busy bit. After a fault status it is
    // called again, as a byte is sent again.
    virtual uint8_t end_document() = 0;
    // The user gave up the document: what the printer has not printed of it is dropped where
    // it still can be.
    virtual void abandon_document() = 0;
    // The program is ending (of a signal) in the middle of a document: what would print of
    // it later, in part, is dropped, waiting on the printer no more than a moment.
    virtual void program_ending() {}
    // What lay behind the port's last fault, as "PRINTER: REASON" (the queue or the path,
    // then why); empty while there has been none.
    virtual std::string last_fault() const = 0;
};

// Called again and again while a port waits on its printer (a request to a print server),
// so that the program's signals and Ctrl-C act meanwhile.
using PrinterWaitHook = std::function<void()>;

// The folder the program was started in, from which a relative ZT_PRINTER path is taken.
struct StartFolder {
    // Its absolute path; empty for the current directory as it is when the printer is made.
    std::string path;
    // Why it could not be named, when it could not.
    std::string unknown_because;

    // The current directory, read before the program goes to its documents folder.
    static StartFolder current();
};

// Whether the program is to end now (an ending signal is pending), for a wait that the wait
// hook cannot reach (a print server's bytes that trickle in keep the library reading); safe
// to call from any thread.
using PrinterStopCheck = std::function<bool()>;

// The printer that ZT_PRINTER names (nullptr or "" for the default CUPS destination). A
// relative path is taken from the start folder; one that could not be named refuses it.
std::unique_ptr<PrinterPort> make_printer_port(const char* setting, PrinterWaitHook waiting = {},
                                               const StartFolder& start = {},
                                               PrinterStopCheck stopping = {});

}  // namespace zt
