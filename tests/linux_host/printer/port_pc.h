// A simulated PC whose printer 0 is a real Linux printer port, with the printer on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "console/console.h"
#include "printer/printer_port.h"
#include "print/printer.h"
#include "console/messages.h"
#include "support/scratch_files.h"
#include "support/print_screen.h"
#include "support/sim_pc.h"

namespace zt::test {

// How the PC's clock runs: the simulated PC's, which the printer's pauses pass in an
// instant, or the real one, for a printer behind a print server that takes real time.
enum class PortClock { simulated, real };

class PortPc : public SimPc {
public:
    explicit PortPc(std::unique_ptr<PrinterPort> port, PortClock clock = PortClock::simulated)
        : port_(std::move(port)), clock_(clock) {}

    PrinterPort& port() { return *port_; }
    // Called after each print call, and after each call at a document's end, with the status
    // the port gave.
    std::function<void(PortPc&, uint8_t status)> after_print;
    std::function<void(PortPc&, uint8_t status)> after_end;

    uint8_t printer_print(uint8_t ch) override {
        print_calls.push_back(static_cast<char>(ch));
        const uint8_t status = port_->print(ch);
        if (after_print) after_print(*this, status);
        return status;
    }
    // With sends_runs on, a run of bytes goes to the port's print_run, as the Linux PC sends
    // it: each piece the port takes at once after one key check (the keys change only
    // between pieces, in the callbacks), print_calls and after_print once for each piece.
    bool sends_runs = false;
    PrintRun printer_print_run(std::span<const uint8_t> bytes) override {
        if (!sends_runs) return SimPc::printer_print_run(bytes);
        ++print_runs;
        PrintRun run;
        while (run.taken < bytes.size()) {
            if (dos_key_waiting()) {
                run.key_waiting = true;
                break;
            }
            const PrintRun sent = port_->print_run(bytes.subspan(run.taken));
            const bool fault = (sent.fault_status & printer_fault_mask) != 0;
            print_calls.append(reinterpret_cast<const char*>(bytes.data() + run.taken),
                               sent.taken + (fault ? 1 : 0));
            run.taken += sent.taken;
            if (after_print) after_print(*this, fault ? sent.fault_status : printer_ready_status);
            if (fault) {
                run.fault_status = sent.fault_status;
                break;
            }
        }
        return run;
    }
    uint8_t printer_read_status() override { return port_->status(); }
    int32_t milliseconds() override {
        if (clock_ == PortClock::simulated) return SimPc::milliseconds();
        using namespace std::chrono;
        return static_cast<int32_t>(
            duration_cast<std::chrono::milliseconds>(steady_clock::now() - started_).count());
    }
    void printer_begin_document(const std::string& name) override {
        SimPc::printer_begin_document(name);
        port_->begin_document(name);
    }
    uint8_t printer_end_document() override {
        ++documents_ended;
        const uint8_t status = port_->end_document();
        if (after_end) after_end(*this, status);
        return status;
    }
    void printer_abandon_document() override {
        SimPc::printer_abandon_document();
        port_->abandon_document();
    }

private:
    std::unique_ptr<PrinterPort> port_;
    PortClock clock_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The printer on a PortPc, with the console started on a cleared screen.
struct PortRig {
    explicit PortRig(std::unique_ptr<PrinterPort> port, PortClock clock = PortClock::simulated)
        : pc(std::move(port), clock) {
        console.console_init();
        console.clear_screen();
    }
    PortPc pc;
    Console console{pc};
    MessageBuffer messages;
    Printer printer{pc, console, messages};
};

// README.DOC printed on a port that is not ready: the I/O error prompt, a retry that finds it
// no better, and Esc; nothing reaches the port and every key is taken.
inline void expect_not_ready_twice(PortRig& rig) {
    rig.pc.write_file("README.DOC", "text");
    rig.pc.press(key('r'));
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc),
              (Lines{"", "", readme_header, "", io_error_prompt, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.print_calls, "");
    EXPECT_EQ(rig.pc.keys_left(), 0u);
}

// Every byte value but Ctrl-Z, in lines, repeated up to about size bytes.
inline std::string sample_document(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "Page line\r\n\tindented\x0c";
        for (int value = 0; value < 256; ++value) {
            if (value != 26) text.push_back(static_cast<char>(value));
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace zt::test
