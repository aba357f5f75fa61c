// Printer output on printer 0: one byte at a time with status handling, time-out
// resends, abort by Esc, and the printing of plain text files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "console/console.h"
#include "pc_services/pc.h"
#include "console/messages.h"
#include "console/path_kind.h"

namespace zt {

// Ctrl-Z ends a text and is never sent.
constexpr int text_end_byte = 26;

// Printer 0 as a sink of bytes, so that the decoder can print without knowing the printer.
class Printer : public ByteSink {
public:
    Printer(Pc& pc, Console& console, MessageBuffer& message_buffer)
        : pc_(pc), console_(console), message_buffer_(message_buffer) {}

    // 0 when the printer has taken the byte; 1 when printing is to stop.
    int printer_put(int byte);
    // 0 when the printer shows no fault; 1 when the user gave up with Esc.
    int wait_printer_ready();
    // Prints a plain text file byte for byte, with its own messages.
    void print_text_file(const std::string& name);
    // Busy-waits n seconds on the millisecond clock.
    void delay_seconds(int16_t seconds);
    // Tells the printer that a document of that name begins, and that it ends: printed to
    // its end (the printer is then asked until it has the whole document, as for a byte) or
    // abandoned by the user.
    void begin_document(const std::string& name);
    void end_document();

    // The printer-ready wait and printer_put, as a sink's calls.
    bool sink_ready() override { return wait_printer_ready() == 0; }
    bool sink_put(uint8_t byte) override { return printer_put(byte) == 0; }
    // Esc, confirmed, gives up the document, as it does while the printer takes it.
    bool sink_key_typed() override { return !user_abandons(); }

private:
    // What came of a fault status.
    enum class FaultOutcome {
        // A resend after a time-out had no fault.
        taken,
        // The user asked for another try.
        retry,
        abandoned,
    };

    // How far put_run got.
    struct PutRun {
        // How many of the bytes were passed to printer_put, the one that stopped it included.
        std::size_t passed = 0;
        // Whether printing is to stop.
        bool stopped = false;
    };
    // Passes bytes to printer_put in turn, as long as it answers 0; the bytes up to each
    // Ctrl-Z go to the printer as one run, each with its key check and its status.
    PutRun put_run(std::span<const uint8_t> bytes);
    // Esc typed and confirmed with a second Esc; any other key is taken and printing goes on.
    bool user_abandons();
    // The same once a key is known to be waiting: it is read, and Esc asks for confirmation.
    bool key_abandons();
    // The rest of printer_put once ch has been sent and answered status: the fault handling
    // and the attempts after it, until the byte is taken (0) or printing is to stop (1).
    int after_send(uint8_t ch, uint8_t status);
    // Acts on a fault status of send's: the two resends of a time-out, the prompt, the key.
    // taken_status gets the status of a resend that had no fault.
    template <typename Send>
    FaultOutcome act_on_fault(uint8_t status, Send send, uint8_t& taken_status);
    // Asks the printer for the document's end until it has all of it, as a byte is sent.
    void finish_document();

    Pc& pc_;
    Console& console_;
    MessageBuffer& message_buffer_;
    // The user has given up the document that is being printed.
    bool abandoned_ = false;
};

}  // namespace zt
